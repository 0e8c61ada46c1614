/*
 * Runs Job end to end against an in-memory store and checks the returned status, the nodes left on
 * the records, the report counts and the progress. Checksum, commit and bag tests work on real
 * files in a temporary directory; identification tests pass a factory for a fake action, so that
 * failures, delays and changing answers can be staged per path. The schema record serves as the
 * witness that a refused job changed nothing. The thread tests build the same store several times
 * and compare text dumps, with the result of one thread as the reference.
 */
#include "jobs/job.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "checksum/digest.h"
#include "checksum/hash_file.h"
#include "store/mem_store.h"
#include "platform/file_write.h"
#include "platform/test_temp_dir.h"
#include "store/store_fixture.h"

namespace orvane {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

constexpr auto kOutput = v1::GRAPH_TYPE_OUTPUT;

// Gives the record the size really written, so that record and disk agree. A failed write is
// reported with EXPECT because ASSERT works only in functions returning void, and this one returns
// the new record's id.
int32_t addFileWith(MemStore& store, const platform::TestTempDir& dir, const std::string& name,
                    const std::string& contents) {
  const std::string path = dir.Join(name);
  EXPECT_TRUE(platform::WriteFile(path, contents).ok());
  return testing::addFile(store, -1, path, static_cast<int64_t>(contents.size()));
}

// The id has to be one the store knows, as the result of Get is dereferenced directly. Tests use
// the count to tell "hashed once" (1) from "left alone" (0).
size_t checksums(MemStore& store, int32_t id) {
  return getFieldValues(store.Get(id)->metadata, makePath({{"orvane", "checksum"}})).size();
}

// Serializes the whole schema record, so comparing the text from before and after a job catches an
// appended template as well as any edit to an existing node.
std::string schemaText(MemStore& store) {
  v1::GetRecordResponse proto;
  recordToProto(*store.Get(kSchemaId), &proto);
  return proto.SerializeAsString();
}

// The keywords are near misses: wrong case, empty, a trailing space, a shortened or differently
// spelled name. The one record points at a path that does not exist, so a job that went on to read
// files would end with another message than the one expected.
TEST(Job, RefusesKeywordsOutsideTheTable) {
  for (const char* keyword : {"SHA256", "", "Commit", "md5 ", "uuid", "xxh64", "blake2b-256"}) {
    SCOPED_TRACE(keyword);
    MemStore store;
    testing::addFile(store, -1, "/nowhere");
    const std::string before = schemaText(store);
    const Status s = Job(keyword, "", store);
    EXPECT_FALSE(s.ok());
    EXPECT_EQ(s.message(), std::string("invalid action ") + keyword);
    EXPECT_EQ(schemaText(store), before);
  }
}

// The store has no file records here, so the one node the schema gains can only come from the
// job's start, not from work on a record.
TEST(Job, AppendsTheTemplateEvenWhenNothingIsSelected) {
  MemStore store;
  const size_t before = store.Get(kSchemaId)->metadata.size();
  ASSERT_TRUE(Job("sha256", "", store).ok());
  const MetaList schema = store.Get(kSchemaId)->metadata;
  ASSERT_EQ(schema.size(), before + 1);
  EXPECT_EQ(schema.back().field.nameText(), "checksum");
}

// Two runs leave two templates but a single checksum on the file: the schema grows with each run,
// while a record that already has the digest does not get it twice.
TEST(Job, EveryRunAppendsAnotherTemplate) {
  platform::TestTempDir dir;
  MemStore store;
  const int32_t id = addFileWith(store, dir, "a", "a");
  const size_t before = store.Get(kSchemaId)->metadata.size();
  ASSERT_TRUE(Job("md5", "", store).ok());
  ASSERT_TRUE(Job("md5", "*", store).ok());
  EXPECT_EQ(store.Get(kSchemaId)->metadata.size(), before + 2);
  EXPECT_EQ(checksums(store, id), 1u);
}

TEST(Job, FilterChoosesTheRecords) {
  platform::TestTempDir dir;
  MemStore store;
  const int32_t pdf = addFileWith(store, dir, "a.pdf", "a");
  const int32_t txt = addFileWith(store, dir, "b.txt", "b");
  // Gives only the first file a puid, which is what the filter below selects by; the second file
  // differs in nothing else the filter looks at.
  store.AppendMetadata(pdf, MetaNode{Field::make("pronom", "puid", "fmt/18"), {}});

  ASSERT_TRUE(Job("sha1", "puid:fmt/18", store).ok());
  EXPECT_EQ(checksums(store, pdf), 1u);
  EXPECT_EQ(checksums(store, txt), 0u);

  ASSERT_TRUE(Job("sha1", "Extension:txt", store).ok()) << "query syntax selects nothing";
  EXPECT_EQ(checksums(store, txt), 0u);
}

// The file is removed after its record was made, so the record is selected and opening it fails.
// With ids rising a, b, c on one thread, a was finished before the error and keeps its checksum,
// while c is never reached.
TEST(Job, StopsAtTheFirstFileThatCannotBeRead) {
  platform::TestTempDir dir;
  MemStore store;
  const int32_t a = addFileWith(store, dir, "a", "a");
  const int32_t b = addFileWith(store, dir, "b", "b");
  const int32_t c = addFileWith(store, dir, "c", "c");
  std::filesystem::remove(dir.Join("b"));
  const Status s = Job("sha512", "", store);
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.message(), "open " + dir.Join("b") + ": No such file or directory");
  EXPECT_EQ(checksums(store, a), 1u);
  EXPECT_EQ(checksums(store, b), 0u);
  EXPECT_EQ(checksums(store, c), 0u);
}

// Covers both ways to have no engine: an empty factory and a factory that returns an error, whose
// text must come through unaltered. The schema comparison at the end requires that the action is
// obtained before any template is appended.
TEST(Job, IdentificationNeedsAnEngine) {
  MemStore store;
  testing::addFile(store, -1, "/nowhere");
  const std::string before = schemaText(store);
  Status s = Job("sondrel", "", store);
  EXPECT_EQ(s.message(), "format identification is not available in this build");
  EXPECT_FALSE(s.ok());
  s = Job("sondrel", "", store,
          []() -> Result<std::unique_ptr<Action>> { return Status::Error("signature set damaged"); });
  EXPECT_EQ(s.message(), "signature set damaged");
  EXPECT_EQ(schemaText(store), before);
}

// Stands in for the identification engine.
// Stands in for the identification engine: a record whose path starts with
// "/broken" fails, every other gets a node and counts "fmt/1" and its own
// path under "id".
class FakeIdentification : public Action {
 public:
  // `during` is called at the start of Do, before the path is looked at, so it also sees the
  // records that then fail. Tests use it to sleep, cancel or probe the store in the middle of a
  // job.
  explicit FakeIdentification(std::function<void(const Record&)> during = nullptr)
      : during_(std::move(during)) {}
  Status Do(Record& record, ReportValues& reports) override {
    if (during_) during_(record);
    // Returns before touching the metadata or the reports, so that whatever a failed record shows
    // afterwards was put there by the job and not by this action.
    if (record.path.rfind("/broken", 0) == 0) return Status::Error("cannot identify " + record.path);
    record.metadata.push_back(MetaNode{Field::make("orvane", "format_identification", ""), {}});
    reports.emplace_back("id", "fmt/1");
    reports.emplace_back("id", record.path);
    return Status();
  }
  std::vector<MetaNode> Schema() const override {
    // The value "template" tells the schema's node from the ones Do adds, whose value is empty.
    return {MetaNode{Field::make("orvane", "format_identification", "template"), {}}};
  }

 private:
  std::function<void(const Record&)> during_;
};

// Each call builds a new action around its own copy of `during`. What the callable captured by
// reference is still shared by all the copies, so with several threads it must be fit for
// concurrent calls.
ActionFactory fakeFactory(std::function<void(const Record&)> during = nullptr) {
  return [during]() -> Result<std::unique_ptr<Action>> {
    return std::unique_ptr<Action>(std::make_unique<FakeIdentification>(during));
  };
}

TEST(Job, IdentificationRunsTheRegisteredAction) {
  MemStore store;
  const int32_t a = testing::addFile(store, -1, "/a");
  const int32_t b = testing::addFile(store, -1, "/b");
  ASSERT_TRUE(Job("sondrel", "", store, fakeFactory()).ok());
  EXPECT_EQ(store.Get(kSchemaId)->metadata.back().field.value, "template");
  for (int32_t id : {a, b}) {
    EXPECT_EQ(store.Get(id)->metadata.back().field.nameText(), "format_identification");
  }
  EXPECT_EQ(store.reports()["id"]["fmt/1"], 2);
}

// A fresh record starts with one node, its input name. Size 2 therefore means identified and size
// 1 untouched, which holds both for the record that failed and for the one after it.
TEST(Job, ActionErrorStopsTheJobAndAppendsNothingToThatRecord) {
  MemStore store;
  const int32_t a = testing::addFile(store, -1, "/a");
  const int32_t broken = testing::addFile(store, -1, "/broken");
  const int32_t c = testing::addFile(store, -1, "/c");
  const Status s = Job("sondrel", "", store, fakeFactory());
  EXPECT_EQ(s.message(), "cannot identify /broken");
  EXPECT_THAT(store.Get(a)->metadata, SizeIs(2));
  EXPECT_THAT(store.Get(broken)->metadata, SizeIs(1));
  EXPECT_THAT(store.Get(c)->metadata, SizeIs(1));
}

TEST(Job, ActionsWorkWithoutHoldingTheStoreLock) {
  MemStore store;
  testing::addFile(store, -1, "/a");
  bool answered = false;
  // Another thread must get the store while the action works; were the lock
  // held, it would wait for the job, which waits for it.
  auto during = [&answered, &store](const Record&) {
    auto other = std::async(std::launch::async, [&store] { return store.Get(kSchemaId).has_value(); });
    answered = other.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // Failing an expectation would not be enough: the future from std::async waits for its thread
    // when destroyed, and that thread would wait for a lock this job holds. Ending the process
    // turns a hang into a visible failure.
    if (!answered) std::terminate();
  };
  ASSERT_TRUE(Job("sondrel", "", store, fakeFactory(during)).ok());
  EXPECT_TRUE(answered);
}

// Walks through a whole cycle: an empty output graph is refused even with a location set, a linked
// file is written out and unlinked, and the second commit finds the graph empty again. The record
// itself must survive, since only the output graph is emptied.
TEST(Job, CommitNeedsSomethingToCommit) {
  platform::TestTempDir dir;
  MemStore store;
  store.UpdateField(kOutputRootId, nullptr, true,
                    Field::make("orvane", "output_location", dir.Join("out")));
  EXPECT_EQ(Job("commit", "", store).message(), "nothing to commit");

  const int32_t file = addFileWith(store, dir, "a", "a");
  store.LinkRecords(kOutput, v1::GRAPH_TYPE_INPUT, -1, {file}, false);
  ASSERT_TRUE(Job("commit", "", store).ok());
  EXPECT_TRUE(std::filesystem::exists(dir.Join("out/a")));
  EXPECT_TRUE(store.Empty(kOutput));
  EXPECT_TRUE(store.Get(file).has_value());
  EXPECT_EQ(Job("commit", "", store).message(), "nothing to commit");
}

// No output location is set here, so the commit fails on a graph that does have content. The link
// must remain, so that the user can set the location and commit again.
TEST(Job, FailedCommitKeepsTheOutputGraph) {
  platform::TestTempDir dir;
  MemStore store;
  const int32_t file = addFileWith(store, dir, "a", "a");
  store.LinkRecords(kOutput, v1::GRAPH_TYPE_INPUT, -1, {file}, false);
  EXPECT_EQ(Job("commit", "", store).message(), "output location has not been set");
  EXPECT_FALSE(store.Empty(kOutput));
}

// The checksum job runs first, and the expected bag has a manifest for that same algorithm. Each
// entry reads name@depth: the file moves from depth 1 to depth 2, below the new data folder. The
// filter text "ignored" has no effect on this job.
TEST(Job, BagitArrangesTheOutputGraph) {
  platform::TestTempDir dir;
  MemStore store;
  const int32_t file = addFileWith(store, dir, "a", "a");
  ASSERT_TRUE(Job("sha256", "", store).ok());
  store.LinkRecords(kOutput, v1::GRAPH_TYPE_INPUT, -1, {file}, false);
  ASSERT_TRUE(Job("bagit", "ignored", store).ok());
  EXPECT_THAT(testing::shape(store, kOutput),
              ElementsAre("Output@0", "bagit.txt@1", "data@1", "a@2", "manifest-sha256.txt@1"));
}

// The two files have 5 and 3 MiB, so the total is 5 + 3145728 = 3145733 bytes. The folder adds no
// bytes but is a selected record: it comes last and is therefore the current path at the end, and
// it is the third of the records the UUID job counts.
TEST(JobProgress, ChecksumsCountBytesUuidsCountRecords) {
  platform::TestTempDir dir;
  MemStore store;
  addFileWith(store, dir, "a", "12345");
  addFileWith(store, dir, "b", std::string(3 << 20, 'b'));
  testing::addDir(store, -1, dir.Join("folder"));

  TaskProgress hashing;
  ASSERT_TRUE(Job("sha256", "", store, nullptr, nullptr, &hashing).ok());
  TaskProgress::Snapshot seen = hashing.Read();
  EXPECT_EQ(seen.unit, "bytes");
  EXPECT_EQ(seen.total, int64_t{5 + (3 << 20)});
  EXPECT_EQ(seen.done, int64_t{5 + (3 << 20)});
  EXPECT_EQ(seen.current, dir.Join("folder"));

  // Files that already carry the checksum are skipped, yet counted.
  TaskProgress again;
  ASSERT_TRUE(Job("sha256", "", store, nullptr, nullptr, &again).ok());
  EXPECT_EQ(again.Read().done, int64_t{5 + (3 << 20)});

  TaskProgress uuids;
  ASSERT_TRUE(Job("uuid4", "", store, nullptr, nullptr, &uuids).ok());
  seen = uuids.Read();
  EXPECT_EQ(seen.unit, "records");
  EXPECT_EQ(seen.total, 3);
  EXPECT_EQ(seen.done, 3);
}

// The cancel arrives while the first record is being worked on. That record is still finished and
// kept, and the check before the next one ends the job, so the action runs exactly once. The plain
// int counter suffices because the job uses its default of one thread.
TEST(JobProgress, ACancelStopsBetweenRecordsAndKeepsWhatIsDone) {
  MemStore store;
  const int32_t a = testing::addFile(store, -1, "/a");
  const int32_t b = testing::addFile(store, -1, "/b");
  TaskProgress progress;
  int calls = 0;
  const Status s = Job("sondrel", "", store, fakeFactory([&](const Record&) {
                         ++calls;
                         progress.Cancel();
                       }),
                       nullptr, &progress);
  EXPECT_EQ(s.message(), "cancelled");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(store.Get(a)->metadata.back().field.nameText(), "format_identification");
  EXPECT_NE(store.Get(b)->metadata.back().field.nameText(), "format_identification");
}

// Both progresses are cancelled before the work starts. The job must leave no checksum, and
// HashFile, called directly, must return before it has counted the full 8 MiB.
TEST(JobProgress, ACancelStopsALargeFileBetweenBlocks) {
  platform::TestTempDir dir;
  MemStore store;
  const int32_t big = addFileWith(store, dir, "big", std::string(8 << 20, 'x'));
  TaskProgress progress;
  progress.Cancel();
  EXPECT_EQ(Job("md5", "", store, nullptr, nullptr, &progress).message(), "cancelled");
  EXPECT_EQ(checksums(store, big), 0u);

  std::unique_ptr<checksum::Digest> digest = checksum::NewDigest("MD5");
  TaskProgress during;
  during.Cancel();
  EXPECT_EQ(checksum::HashFile(*digest, dir.Join("big"), &during).message(), "cancelled");
  EXPECT_LT(during.Read().done, int64_t{8 << 20});
}

// The file is 200 MiB so that there is time between the first counted bytes and the end of the
// copy for the cancel to land. Afterwards the output folder exists but is empty, so neither a
// finished nor a partial file may remain.
TEST(JobProgress, ACancelledCommitKeepsTheOutputGraphAndWritesNoFile) {
  platform::TestTempDir dir;
  MemStore store;
  const std::string source = dir.Join("big");
  ASSERT_TRUE(platform::WriteFile(source, std::string(200 << 20, 'c')).ok());
  Record file = testing::namedRecord(v1::RECORD_TYPE_FILE, source, 200 << 20);
  store.PutChild(kOutputRootId, file, kOutput);
  store.UpdateField(kOutputRootId, nullptr, true,
                    Field::make("orvane", "output_location", dir.Join("out")));
  TaskProgress progress;
  // Waits until the commit has counted its first bytes, which puts the cancel in the middle of the
  // writing rather than before it. The loop depends on the commit reporting progress as it goes.
  std::thread canceller([&] {
    while (progress.Read().done == 0) std::this_thread::yield();
    progress.Cancel();
  });
  const Status s = Job("commit", "", store, nullptr, nullptr, &progress);
  canceller.join();
  EXPECT_EQ(s.message(), "cancelled");
  EXPECT_FALSE(store.Empty(kOutput));
  EXPECT_TRUE(std::filesystem::is_empty(dir.Join("out")));
  EXPECT_EQ(progress.Read().unit, "bytes");
  EXPECT_EQ(progress.Read().total, int64_t{200 << 20});
}


// Dumps the records in the order of `ids`, so two stores can be compared only if their lists were
// built alike, as Collection does.
std::string recordsText(MemStore& store, const std::vector<int32_t>& ids) {
  std::string out;
  for (int32_t id : ids) {
    out += std::to_string(id) + ":";
    // The times a run stamps are left out: the rest must not depend on how
    // many threads ran the job.
    testing::appendMetadataText(store.Get(id)->metadata, &out, "calculated_at");
    out += "\n";
  }
  return out;
}

// A store with files of many sizes, some past one read block, in the same
// ids every time it is built.
struct Collection {
  MemStore store;
  std::vector<int32_t> ids;
  Collection(const platform::TestTempDir& dir, int files) {
    // The schema record goes first, so the dumps compare the appended templates too, and file fN
    // is at ids[N + 1].
    ids.push_back(kSchemaId);
    for (int i = 0; i < files; ++i) {
      const std::string name = "f" + std::to_string(i);
      // Files 3, 10, 17 and so on are just over 2.5 MiB (f3 has 2621443 bytes); the others are i *
      // 97 bytes long, starting with the empty f0.
      const size_t size = i % 7 == 3 ? (size_t{5} << 19) + static_cast<size_t>(i) : static_cast<size_t>(i * 97);
      // Every fifth file a duplicate of the one before: the report counts show it.
      const char fill = static_cast<char>('a' + (i % 5 == 4 ? i - 1 : i) % 26);
      const std::string path = dir.Join(name);
      // A second Collection over the same directory reuses the files, so all stores describe the
      // same contents under the same paths.
      if (!std::filesystem::exists(path)) {
        EXPECT_TRUE(platform::WriteFile(path, std::string(i % 5 == 4 ? size - 97 : size, fill)).ok());
      }
      ids.push_back(testing::addFile(store, -1, path, static_cast<int64_t>(std::filesystem::file_size(path))));
    }
  }
};

TEST(JobThreads, ChecksumsKeepTheRecordsNodesAndCountsOfOneThread) {
  platform::TestTempDir dir;
  for (const char* keyword : {"sha256", "md5,sha256", "crc,xx64,blake512"}) {
    SCOPED_TRACE(keyword);
    Collection one(dir, 40);
    ASSERT_TRUE(Job(keyword, "", one.store, nullptr, nullptr, nullptr, 1).ok());
    const std::string expected = recordsText(one.store, one.ids);
    // Guards against two empty results passing as equal: the reference must really hold hashes.
    EXPECT_NE(expected.find(":hash="), std::string::npos);
    for (unsigned threads : {2u, 5u}) {
      SCOPED_TRACE(threads);
      Collection many(dir, 40);
      TaskProgress progress;
      ASSERT_TRUE(Job(keyword, "", many.store, nullptr, nullptr, &progress, threads).ok());
      EXPECT_EQ(recordsText(many.store, many.ids), expected);
      EXPECT_EQ(many.store.reports(), one.store.reports());
      EXPECT_EQ(progress.Read().done, progress.Read().total);
    }
  }
}

// Records 17 and 30 fail. Records 0 to 16 must be kept, hence the count of 17 for "fmt/1", and the
// error must be that of 17 even when 30 failed earlier in time.
TEST(JobThreads, TheFirstFailureInRecordOrderStopsTheJobWhateverRanAhead) {
  for (unsigned threads : {1u, 2u, 5u}) {
    SCOPED_TRACE(threads);
    MemStore store;
    std::vector<int32_t> ids;
    for (int i = 0; i < 40; ++i) {
      const std::string path = (i == 17 || i == 30 ? "/broken-" : "/r") + std::to_string(i);
      ids.push_back(testing::addFile(store, -1, path));
    }
    // Early records take longest, so later ones (the second failure among
    // them) finish first on several threads.
    auto slow_early = [](const Record& record) {
      const int i = std::stoi(record.path.substr(record.path.find_first_of("0123456789")));
      // Record 0 sleeps 8 ms, record 17 sleeps 4.6 ms and record 30 only 2 ms, so on several
      // threads later records overtake earlier ones.
      std::this_thread::sleep_for(std::chrono::microseconds((40 - i) * 200));
    };
    const Status s = Job("sondrel", "", store, fakeFactory(slow_early), nullptr, nullptr, threads);
    EXPECT_EQ(s.message(), "cannot identify /broken-17");
    const ReportCounts reports = store.reports();
    ASSERT_EQ(reports.count("id"), 1u);
    EXPECT_EQ(reports.at("id").at("fmt/1"), 17);
    for (int i = 0; i < 40; ++i) {
      const bool kept = i < 17;
      EXPECT_EQ(store.Get(ids[i])->metadata.back().field.nameText() == "format_identification", kept) << i;
      // Each record counts its own path, so a result computed ahead and then dropped would show up
      // here by name if its counts had leaked into the reports.
      EXPECT_EQ(reports.at("id").count(store.Get(ids[i])->path), kept ? 1u : 0u) << i;
    }
  }
}

// Actions need not be thread-safe if no two threads share one. Every action enters itself in
// `busy` for the length of Do, so finding itself there already means a second thread is inside.
// With 3 threads the factory must be called exactly 3 times for the 30 records.
TEST(JobThreads, IdentificationActionsAreOnePerThread) {
  MemStore store;
  for (int i = 0; i < 30; ++i) testing::addFile(store, -1, "/r" + std::to_string(i));
  std::atomic<int> built{0};
  std::mutex mu;
  std::set<const Action*> busy;
  bool shared = false;
  class Exclusive : public FakeIdentification {
   public:
    Exclusive(std::mutex& mu, std::set<const Action*>& busy, bool& shared)
        : mu_(mu), busy_(busy), shared_(shared) {}
    Status Do(Record& record, ReportValues& reports) override {
      {
        std::lock_guard<std::mutex> lock(mu_);
        if (!busy_.insert(this).second) shared_ = true;
      }
      // Sleeps outside the mutex; holding it here would line the calls up one after another and
      // hide any sharing.
      std::this_thread::sleep_for(std::chrono::microseconds(300));
      const Status s = FakeIdentification::Do(record, reports);
      std::lock_guard<std::mutex> lock(mu_);
      busy_.erase(this);
      return s;
    }

   private:
    std::mutex& mu_;
    std::set<const Action*>& busy_;
    bool& shared_;
  };
  const ActionFactory factory = [&]() -> Result<std::unique_ptr<Action>> {
    ++built;
    return std::unique_ptr<Action>(std::make_unique<Exclusive>(mu, busy, shared));
  };
  ASSERT_TRUE(Job("sondrel", "", store, factory, nullptr, nullptr, 3).ok());
  EXPECT_EQ(built.load(), 3);
  EXPECT_FALSE(shared) << "one action was used by two threads at once";
  EXPECT_EQ(store.reports()["id"]["fmt/1"], 30);
}

// Answers each record with the text `answers` holds for its path, counted
// under "id"; a new answer takes the place of the record's earlier one.
class Answering : public Action {
 public:
  // Keeps a reference, not a copy, so the map must outlive the job. Tests edit the map between two
  // jobs to play a newer signature set; during a job it is only read, also from several threads.
  explicit Answering(const std::map<std::string, std::string>& answers) : answers_(answers) {}
  Status Do(Record& record, ReportValues& reports) override {
    auto answer = answers_.find(record.path);
    if (answer == answers_.end()) return Status::Error("no answer for " + record.path);
    record.metadata.push_back(MetaNode{Field::make("orvane", "answer", answer->second), {}});
    reports.emplace_back("id", answer->second);
    return Status();
  }
  std::vector<MetaNode> Schema() const override {
    return {MetaNode{Field::make("orvane", "answer", ""), {}}};
  }
  // Goes by the node's name alone, so other nodes on the record, such as a UUID, stay where they
  // are.
  bool Replaces(const MetaNode& node) const override { return node.field.nameText() == "answer"; }
  // Must mirror what Do reported for the node, as the job takes exactly these counts back when the
  // node is replaced.
  void CountedBy(const MetaNode& node, ReportValues& reports) const override {
    reports.emplace_back("id", node.field.value);
  }
  bool SameAnswer(const MetaNode& earlier, const MetaNode& later) const override {
    return earlier.field.value == later.field.value;
  }

 private:
  const std::map<std::string, std::string>& answers_;
};

ActionFactory answering(const std::map<std::string, std::string>& answers) {
  return [&answers]() -> Result<std::unique_ptr<Action>> {
    return std::unique_ptr<Action>(std::make_unique<Answering>(answers));
  };
}

std::string summaryOf(Store& store, const std::map<std::string, std::string>& answers, unsigned threads) {
  TaskProgress progress;
  const Status s = Job("sondrel", "", store, answering(answers), nullptr, &progress, threads);
  EXPECT_TRUE(s.ok()) << s.message();
  return progress.Read().summary;
}

// The UUID is appended after the first answer, so the expected text shows that the new answer
// lands in the old one's position, not at the end. The counts go from old 3 to new 1 and old 2,
// then to new 3, where "old" has vanished instead of staying with 0.
TEST(JobAgain, ANewAnswerTakesThePlaceOfTheEarlierOneAndItsCounts) {
  MemStore store;
  std::map<std::string, std::string> answers;
  std::vector<int32_t> ids;
  for (int i = 0; i < 3; ++i) {
    const std::string path = "/r" + std::to_string(i);
    ids.push_back(testing::addFile(store, -1, path));
    answers[path] = "old";
  }
  ASSERT_TRUE(Job("sondrel", "", store, answering(answers)).ok());
  store.AppendMetadata(ids[0], MetaNode{Field::make("orvane", "uuidv4", "u"), {}});
  answers["/r0"] = "new";
  ASSERT_TRUE(Job("sondrel", "", store, answering(answers)).ok());
  EXPECT_EQ(testing::metadataText(store.Get(ids[0])->metadata),
            "orvane:input_name=r0{}orvane:answer=new{}orvane:uuidv4=u{}");
  EXPECT_EQ(testing::metadataText(store.Get(ids[1])->metadata), "orvane:input_name=r1{}orvane:answer=old{}");
  EXPECT_EQ(store.reports(), (ReportCounts{{"id", {{"new", 1}, {"old", 2}}}}));

  answers["/r1"] = answers["/r2"] = "new";
  ASSERT_TRUE(Job("sondrel", "", store, answering(answers)).ok());
  EXPECT_EQ(store.reports(), (ReportCounts{{"id", {{"new", 3}}}}));
}

// Of 25 records 22 change, so the summary names r0 to r19 and ends with "and 2 more". The later
// runs cover none changed, exactly one changed, and the singular wording for a single file.
TEST(JobAgain, TheSummaryNamesTheFirstTwentyRecordsThatChangedTheirAnswer) {
  for (unsigned threads : {1u, 3u}) {
    SCOPED_TRACE(threads);
    MemStore store;
    std::map<std::string, std::string> answers;
    std::string first_twenty;
    for (int i = 0; i < 25; ++i) {
      const std::string path = "/r" + std::to_string(i);
      testing::addFile(store, -1, path);
      answers[path] = "a";
      if (i < 20) first_twenty += (i == 0 ? "" : ", ") + path;
    }
    EXPECT_EQ(summaryOf(store, answers, threads), "") << "a first answer is no news";
    for (int i = 0; i < 22; ++i) answers["/r" + std::to_string(i)] = "b";
    EXPECT_EQ(summaryOf(store, answers, threads),
              "25 files identified again; 22 changed their answer: " + first_twenty + " and 2 more");
    EXPECT_EQ(summaryOf(store, answers, threads), "25 files identified again; none changed its answer");
    answers["/r24"] = "c";
    EXPECT_EQ(summaryOf(store, answers, threads), "25 files identified again; 1 changed its answer: /r24");
  }
  MemStore one;
  const std::map<std::string, std::string> answers{{"/only", "a"}};
  testing::addFile(one, -1, "/only");
  summaryOf(one, answers, 1);
  EXPECT_EQ(summaryOf(one, answers, 1), "1 file identified again; none changed its answer");
}

// Record /a is answered again before /b fails, so there is something the summary could have told;
// it must stay empty all the same.
TEST(JobAgain, AFailedJobSaysNothingOfWhatItAnsweredAgain) {
  MemStore store;
  std::map<std::string, std::string> answers{{"/a", "x"}};
  testing::addFile(store, -1, "/a");
  ASSERT_TRUE(Job("sondrel", "", store, answering(answers)).ok());
  testing::addFile(store, -1, "/b");
  TaskProgress progress;
  EXPECT_EQ(Job("sondrel", "", store, answering(answers), nullptr, &progress).message(), "no answer for /b");
  EXPECT_EQ(progress.Read().summary, "");
}

// One store gets a combined job on two threads, the other three separate jobs in the same order.
// The dumps include the schema record, so the templates must match as well as the files' nodes.
TEST(JobDigests, SeveralInOneReadWriteWhatSeparateJobsWould) {
  platform::TestTempDir dir;
  Collection together(dir, 12);
  Collection apart(dir, 12);
  // One file already carries a SHA-256: both ways skip that algorithm there.
  ASSERT_TRUE(Job("sha256", "", together.store, nullptr, nullptr, nullptr, 1).ok());
  ASSERT_TRUE(Job("sha256", "", apart.store).ok());
  ASSERT_TRUE(Job("md5,sha256,sha512", "", together.store, nullptr, nullptr, nullptr, 2).ok());
  for (const char* keyword : {"md5", "sha256", "sha512"}) ASSERT_TRUE(Job(keyword, "", apart.store).ok());
  EXPECT_EQ(recordsText(together.store, together.ids), recordsText(apart.store, apart.ids));
  EXPECT_EQ(together.store.reports(), apart.store.reports());
  // Each file holds its SHA-256, then MD5, then SHA-512: the order listed.
  const std::vector<std::string> algorithms =
      getFieldValues(together.store.Get(together.ids[3])->metadata, makePath({{"orvane", "algorithm"}}));
  EXPECT_THAT(algorithms, ElementsAre("SHA256", "MD5", "SHA512"));
}

// The lists cover a trailing, leading and doubled comma, a repeat, wrong case, a space after the
// comma, a keyword that is no checksum, and a wrong separator. Each has a valid first or last
// part, so accepting just that part would be noticed.
TEST(JobDigests, AListWithAnUnknownEmptyOrRepeatedKeywordReadsNothing) {
  for (const char* keyword : {"md5,", ",md5", "md5,,sha256", "md5,md5", "md5,SHA256", "md5, sha256",
                              "md5,commit", "md5;sha256"}) {
    SCOPED_TRACE(keyword);
    MemStore store;
    testing::addFile(store, -1, "/nowhere");
    const std::string before = schemaText(store);
    const Status s = Job(keyword, "", store);
    // A read of /nowhere would have failed with "open /nowhere: ...".
    EXPECT_EQ(s.message(), std::string("invalid action ") + keyword);
    EXPECT_EQ(schemaText(store), before);
  }
}

}  // namespace
}  // namespace orvane
