/*
 * Runs checksum and UUID jobs over an in-memory store and checks the metadata nodes and report
 * counts they leave. The usual path is that a temporary directory gets real files, records
 * pointing at them go into a MemStore, a Job chosen by keyword works through the store, and the
 * record is fetched again and compared as text. Two tests bypass Job and drive an action object
 * directly, one for its schema and one with a generator made to fail. The directory must outlive
 * the jobs that read its files, and a ZoneGuard must stand before a job writes times.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "checksum/uuid_generator.h"
#include "jobs/hash_action.h"
#include "jobs/job.h"
#include "store/mem_store.h"
#include "platform/file_write.h"
#include "platform/test_temp_dir.h"
#include "store/store_fixture.h"
#include "jobs/uuid_action.h"

namespace orvane {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::SizeIs;

// Times are compared as text, so the zone must be fixed.
class ZoneGuard {
 public:
  // The zone belongs to the whole process. The old value is copied before setenv, which may
  // invalidate the pointer getenv returned.
  explicit ZoneGuard(const char* zone) {
    const char* old = getenv("TZ");
    if (old != nullptr) old_ = old;
    had_ = old != nullptr;
    setenv("TZ", zone, 1);
    // The C library takes TZ over at tzset; without the call, conversions to local time could go
    // on using the earlier zone.
    tzset();
  }
  ~ZoneGuard() {
    // An absent TZ is not the same as an empty one, so a variable that was not there is removed
    // again.
    if (had_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::string old_;
  bool had_ = false;
};

// The contents must be on disk because the checksum action opens the record's path. A failed write
// is an EXPECT, since ASSERT macros need a function returning void.
int32_t addFileWith(MemStore& store, const platform::TestTempDir& dir, const std::string& name,
                    const std::string& contents) {
  const std::string path = dir.Join(name);
  EXPECT_TRUE(platform::WriteFile(path, contents).ok());
  return testing::addFile(store, -1, path, static_cast<int64_t>(contents.size()));
}

// Every node named ("orvane", name), at any depth.
std::vector<const MetaNode*> nodesNamed(const MetaList& list, std::string_view name) {
  // Made anew on each call: a path resolves its names to symbols when made, and a job run in
  // between may have interned one of them.
  const Path path = makePath({{"orvane", name}});
  return getMetas(list, &path);
}

// Flattens a field to "namespace:name=value". A group node has an empty value, so a checksum node
// reads "orvane:checksum=".
std::string text(const Field& f) {
  return std::string(f.nsText()) + ":" + std::string(f.nameText()) + "=" + f.value;
}

// The keyword selects the job, the label is what the "algorithm" child must hold, and the hex is
// both the "hash" child and the key in the duplicates report.
struct Vector {
  const char* keyword;
  const char* label;
  const char* hex;
};

// "abc" digested by Python's hashlib and zlib; XXH64 is the published value.
const Vector kAbcVectors[] = {
    {"crc", "CRC", "352441c2"},
    {"md5", "MD5", "900150983cd24fb0d6963f7d28e17f72"},
    {"sha1", "SHA1", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"xx64", "XXH64", "44bc2cf5ad770999"},
    {"sha256", "SHA256", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"sha512", "SHA512",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
     "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
    {"blake256", "blake2b-256", "bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319"},
    {"blake512", "blake2b-512",
     "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d1"
     "7d87c5392aab792dc252d5de4533cc9518d38aa8dbf1925ab92386edd4009923"},
};

TEST(HashAction, WritesEachAlgorithmsDigestOfAbc) {
  ZoneGuard zone("UTC0");
  for (const Vector& v : kAbcVectors) {
    SCOPED_TRACE(v.keyword);
    platform::TestTempDir dir;
    // A fresh store per algorithm keeps the earlier digests out of the node and report counts.
    MemStore store;
    const int32_t id = addFileWith(store, dir, "abc.txt", "abc");
    ASSERT_TRUE(Job(v.keyword, "", store).ok());

    const MetaList metadata = store.Get(id)->metadata;
    // The node the record began with, plus the one checksum node the job appends at the end.
    ASSERT_THAT(metadata, SizeIs(2));
    const MetaNode& node = metadata.back();
    EXPECT_EQ(text(node.field), "orvane:checksum=");
    ASSERT_THAT(node.children, SizeIs(3));
    EXPECT_EQ(text(node.children[0].field), std::string("orvane:algorithm=") + v.label);
    EXPECT_EQ(text(node.children[1].field), std::string("orvane:hash=") + v.hex);
    // "orvane:calculated_at=" is 7 + 13 + 1 = 21 characters. The time itself varies, so its form
    // alone is matched, with "Z" for the zero offset of UTC0.
    EXPECT_EQ(text(node.children[2].field).substr(0, 21), "orvane:calculated_at=");
    EXPECT_THAT(node.children[2].field.value,
                MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z"));
    EXPECT_EQ(store.reports()["duplicates"][v.hex], 1);
  }
}

// The inputs are picked for digests that begin with a zero digit. Hex written without padding
// would give "6b9df6f" for the CRC of "c", seven digits instead of eight.
TEST(HashAction, KeepsLeadingZeros) {
  platform::TestTempDir dir;
  MemStore store;
  const int32_t c = addFileWith(store, dir, "c.txt", "c");
  const int32_t g = addFileWith(store, dir, "g.txt", "g");
  ASSERT_TRUE(Job("crc", "", store).ok());
  ASSERT_TRUE(Job("xx64", "", store).ok());
  // Both jobs run over both files, so index 0 is the CRC and index 1 the XXH64, in the order the
  // jobs ran.
  auto hashes = [&](int32_t id) {
    return getFieldValues(store.Get(id)->metadata, makePath({{"orvane", "hash"}}));
  };
  EXPECT_EQ(hashes(c)[0], "06b9df6f");
  EXPECT_EQ(hashes(g)[1], "03f41204e12e26ae");
}

TEST(HashAction, WritesTheLocalOffset) {
  // POSIX zone strings count hours west of Greenwich as positive, so "-5:30" is a zone east of it
  // and is written as "+05:30".
  ZoneGuard zone("XST-5:30");
  platform::TestTempDir dir;
  MemStore store;
  const int32_t id = addFileWith(store, dir, "a", "a");
  ASSERT_TRUE(Job("md5", "", store).ok());
  const auto times =
      getFieldValues(store.Get(id)->metadata, makePath({{"orvane", "calculated_at"}}));
  ASSERT_THAT(times, SizeIs(1));
  EXPECT_THAT(times[0], MatchesRegex(".*T[0-9]{2}:[0-9]{2}:[0-9]{2}\\+05:30"));
}

TEST(HashAction, SkipsFilesAlreadyCarryingTheAlgorithm) {
  platform::TestTempDir dir;
  MemStore store;
  const int32_t id = addFileWith(store, dir, "a", "abc");
  // The action looks at the label and not at the hash, so a made-up "00" is enough to mark SHA256
  // as done.
  MetaNode old{Field::make("orvane", "checksum", ""), {}};
  old.children.push_back(MetaNode{Field::make("orvane", "algorithm", "SHA256"), {}});
  old.children.push_back(MetaNode{Field::make("orvane", "hash", "00"), {}});
  store.AppendMetadata(id, old);

  ASSERT_TRUE(Job("sha256", "", store).ok());
  EXPECT_THAT(nodesNamed(store.Get(id)->metadata, "checksum"), SizeIs(1));
  // A skipped algorithm is not counted either: Do returns before it reaches the reports.
  EXPECT_THAT(store.reports()["duplicates"], IsEmpty());

  ASSERT_TRUE(Job("md5", "", store).ok());
  EXPECT_THAT(getFieldValues(store.Get(id)->metadata, makePath({{"orvane", "algorithm"}})),
              ElementsAre("SHA256", "MD5"));
  // The second md5 job finds the label the first one wrote, so the count stays at two.
  ASSERT_TRUE(Job("md5", "", store).ok());
  EXPECT_THAT(nodesNamed(store.Get(id)->metadata, "checksum"), SizeIs(2));
}

TEST(HashAction, LeavesEverythingButFilesAlone) {
  platform::TestTempDir dir;
  MemStore store;
  const int32_t folder = testing::addDir(store, -1, dir.path());
  // Compared with the count before the job, so the test does not depend on what a new folder
  // record holds.
  const size_t before = store.Get(folder)->metadata.size();
  ASSERT_TRUE(Job("sha1", "", store).ok());
  EXPECT_EQ(store.Get(folder)->metadata.size(), before);
}

TEST(HashAction, CountsIdenticalContentsUnderOneValue) {
  platform::TestTempDir dir;
  MemStore store;
  addFileWith(store, dir, "a", "same");
  addFileWith(store, dir, "b", "same");
  ASSERT_TRUE(Job("crc", "", store).ok());
  const auto duplicates = store.reports()["duplicates"];
  ASSERT_THAT(duplicates, SizeIs(1));
  // Two files with one digest make a single key counted twice; the digest itself does not matter
  // here.
  EXPECT_EQ(duplicates.begin()->second, 2);
}

TEST(HashAction, TemplateNamesItsAlgorithmAndNoValues) {
  // An Algorithm owns its digest through a unique_ptr and cannot be copied, which rules out an
  // initializer list: it is pushed, then the vector is moved into the action.
  std::vector<hashAction::Algorithm> algorithms;
  algorithms.push_back({"SHA1", checksum::NewDigest("SHA1")});
  hashAction action(std::move(algorithms));
  const std::vector<MetaNode> schemas = action.Schema();
  ASSERT_THAT(schemas, SizeIs(1));
  const MetaNode& schema = schemas[0];
  EXPECT_EQ(text(schema.field), "orvane:checksum=");
  ASSERT_THAT(schema.children, SizeIs(3));
  EXPECT_EQ(text(schema.children[0].field), "orvane:algorithm=SHA1");
  EXPECT_EQ(text(schema.children[1].field), "orvane:hash=");
  EXPECT_EQ(text(schema.children[2].field), "orvane:calculated_at=");
}

// Unlike the checksum action, this one does not pass over folders, nor over records that already
// hold a value: a second job appends a second UUID.
TEST(UuidAction, WritesIntoEveryRecordWhateverItsType) {
  platform::TestTempDir dir;
  MemStore store;
  const int32_t folder = testing::addDir(store, -1, dir.path());
  const int32_t file = addFileWith(store, dir, "a", "a");
  ASSERT_TRUE(Job("uuid4", "", store).ok());
  for (int32_t id : {folder, file}) {
    const auto values = getFieldValues(store.Get(id)->metadata, makePath({{"orvane", "uuidv4"}}));
    ASSERT_THAT(values, SizeIs(1));
    // The third group starts with the version digit, 4. The fourth starts with 8, 9, a or b, the
    // hex digits whose top two bits are the variant 10.
    EXPECT_THAT(values[0], MatchesRegex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
                                        "[0-9a-f]{12}"));
  }
  ASSERT_TRUE(Job("uuid4", "", store).ok());
  EXPECT_THAT(getFieldValues(store.Get(file)->metadata, makePath({{"orvane", "uuidv4"}})),
              SizeIs(2));
}

TEST(UuidAction, TimeOrderedVersionsAscendAcrossAJob) {
  for (const auto& [keyword, field, digit] :
       {std::tuple{"uuid6", "uuidv6", '6'}, std::tuple{"uuid7", "uuidv7", '7'}}) {
    SCOPED_TRACE(keyword);
    MemStore store;
    std::vector<int32_t> ids;
    for (int i = 0; i < 200; ++i) {
      // These paths are never created on disk; the UUID jobs get by without reading contents.
      ids.push_back(testing::addFile(store, -1, "/f" + std::to_string(i)));
    }
    ASSERT_TRUE(Job(keyword, "", store).ok());
    std::vector<std::string> uuids;
    for (int32_t id : ids) {
      const auto values = getFieldValues(store.Get(id)->metadata, makePath({{"orvane", field}}));
      ASSERT_THAT(values, SizeIs(1));
      // Eight digits, a hyphen, four digits and another hyphen come first, 8 + 1 + 4 + 1 = 14, so
      // index 14 is the version digit.
      ASSERT_EQ(values[0][14], digit);
      uuids.push_back(values[0]);
    }
    // The ids are in the order the records were added. Hex of fixed width sorts as text the way it
    // sorts as a number, so plain string comparison is enough.
    EXPECT_TRUE(std::is_sorted(uuids.begin(), uuids.end()));
    // is_sorted lets equal neighbours pass, and in a sorted list duplicates are neighbours, so
    // this makes the order strict.
    EXPECT_EQ(std::adjacent_find(uuids.begin(), uuids.end()), uuids.end());
    // The job also leaves a template of its field, without a value, as the last node of the schema
    // record.
    EXPECT_EQ(text(store.Get(kSchemaId)->metadata.back().field),
              std::string("orvane:") + field + "=");
  }
}

// The random source is replaced by one that fails. Its message must come back from Do unchanged,
// and the record must keep just the node it was made with.
TEST(UuidAction, GeneratorFailureIsTheErrorAndWritesNothing) {
  auto generator = std::make_unique<checksum::UuidGenerator>(
      [] { return std::chrono::system_clock::now(); },
      [](std::span<uint8_t>) -> Status {
        return Status::Error("getrandom: Function not implemented");
      });
  uuidAction action(uuidAction::Version::kV4, std::move(generator));
  Record record = testing::namedRecord(v1::RECORD_TYPE_FILE, "/a");
  ReportValues reports;
  const Status s = action.Do(record, reports);
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.message(), "getrandom: Function not implemented");
  EXPECT_THAT(record.metadata, SizeIs(1));
}

}  // namespace
}  // namespace orvane
