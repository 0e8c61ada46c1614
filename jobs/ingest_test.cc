/*
 * Builds small trees on disk in a temporary folder, runs AddPath over them and compares the
 * records, ids and report counts it leaves in a MemStore. The fixture fixes the time zone and
 * supplies helpers that create entries with known sizes and times, then read counts and fields
 * back as plain strings. The expected values depend on the byte order of names, since that order
 * decides both the listing and the ids. Failure cases check the message and also what the store
 * still holds after the walk stops.
 */
#include "jobs/ingest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/local_time.h"
#include "platform/test_temp_dir.h"
#include "platform/unprivileged.h"
#include "store/store_fixture.h"

namespace orvane {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class IngestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // POSIX zone strings count hours west of Greenwich as positive, so "UTC-10" is ten hours ahead
    // and times end in "+10:00". tzset() must follow, or the C library may go on using the old
    // zone.
    setenv("TZ", "UTC-10", 1);
    tzset();
  }
  void TearDown() override {
    unsetenv("TZ");
    tzset();
  }

  std::string mkdir(const std::string& relative) {
    std::string path = dir_.Join(relative);
    EXPECT_EQ(::mkdir(path.c_str(), 0755), 0) << path;
    return path;
  }
  std::string write(const std::string& relative, size_t size, time_t mtime = 1700000000) {
    std::string path = dir_.Join(relative);
    // The stream is a temporary, closed at the end of this statement. The times have to be set
    // after that, because flushing the content would move the modification time again.
    std::ofstream(path) << std::string(size, 'x');
    timespec times[2] = {{mtime, 0}, {mtime, 0}};
    EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    return path;
  }
  std::vector<std::string> counts(const std::string& key) {
    std::vector<std::string> out;
    ReportCounts all = store_.reports();
    // A key that nothing has fed gives an empty list, not an error, which the empty folder test
    // relies on.
    for (const auto& [value, count] : all[key]) {
      out.push_back(value + "=" + std::to_string(count));
    }
    return out;
  }
  std::string field(int32_t id, std::string_view name) {
    auto values = getFieldValues(store_.Get(id)->metadata, makePath({{"", name}}));
    return values.empty() ? "<none>" : values.front();
  }

  // Root reads every folder: without root, the walk stops at the locked one.
  void ExpectAnUnreadableFolderStopsTheWalkKeepingWhatCameBefore() {
    const std::string root = mkdir("r");
    write("r/a.txt", 1);
    const std::string locked = mkdir("r/locked");
    write("r/z.txt", 1);
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    Status s = AddPath(root, store_);
    // The mode is put back before the checks, so that a failed one does not leave a folder that
    // cannot be listed. The locked folder still gets its own record below, because it is examined
    // before it is opened; z.txt sorts after it and is never reached.
    chmod(locked.c_str(), 0755);
    EXPECT_EQ(s.message(), "open " + locked + ": Permission denied");
    EXPECT_THAT(testing::shape(store_, v1::GRAPH_TYPE_INPUT),
                ElementsAre("Input@0", "r@1", "a.txt@2", "locked@2"));
  }

  platform::TestTempDir dir_;
  // GoogleTest builds a new fixture for each test, so counts start empty and the first record
  // added gets id 3.
  MemStore store_;
};

TEST_F(IngestTest, AddsAFolderInTheShapeOfTheFileSystem) {
  const std::string root = mkdir("photos");
  mkdir("photos/sub");
  mkdir("photos/sub/empty");
  write("photos/README", 0);
  write("photos/archive.tar.gz", 1024);
  write("photos/.profile", 1023);
  write("photos/Photo.JPG", 5);
  write("photos/b", 1);
  write("photos/B", 1);
  write("photos/sub/inner.txt", 102400);

  ASSERT_TRUE(AddPath(root, store_).ok());
  EXPECT_THAT(testing::shape(store_, v1::GRAPH_TYPE_INPUT),
              ElementsAre("Input@0", "photos@1", ".profile@2", "B@2", "Photo.JPG@2", "README@2",
                          "archive.tar.gz@2", "b@2", "sub@2", "empty@3", "inner.txt@3"));
  // README, b and B have no dot and share the empty extension, while the leading dot of .profile
  // counts as an extension separator.
  EXPECT_THAT(counts("extension"),
              ElementsAre("=3", "JPG=1", "gz=1", "profile=1", "txt=1"));
  // The upper limits are exclusive: 1023 bytes is "<1KB" but 1024 is already "<100KB", and 102400
  // (100 * 1024) falls into "<1MB".
  EXPECT_THAT(counts("sizes"), ElementsAre("0=1", "<100KB=1", "<1KB=4", "<1MB=1"));
  // The seven files carry the fixed time that write() sets. The three folders keep the time of
  // their creation, so they count under the current month.
  EXPECT_THAT(counts("modtime"),
              ElementsAre("2023-11=7", platform::FormatYearMonthLocal(time(nullptr)) + "=3"));

  auto listing =
      store_.ListRecords(-1, v1::GRAPH_TYPE_INPUT, ListingMode::kWhole, 0, false, "", {}, {});
  const auto& photos = listing->children(0);
  EXPECT_EQ(photos.name(), root);
  EXPECT_EQ(photos.typ(), v1::RECORD_TYPE_DIRECTORY);
  EXPECT_EQ(photos.children(5).name(), root + "/b");
  EXPECT_EQ(photos.children(6).typ(), v1::RECORD_TYPE_DIRECTORY);
  // Children follow byte order, capitals before small letters: .profile, B, Photo.JPG, README,
  // archive.tar.gz, b, sub. Index 4 is therefore the archive.
  EXPECT_EQ(store_.Get(photos.children(4).id())->size, 1024);
}

TEST_F(IngestTest, OneThreadAndTwoGiveTheSameRecordsAndIds) {
  const std::string root = mkdir("tree");
  for (const char* folder : {"tree/a", "tree/a/deep", "tree/b", "tree/c"}) mkdir(folder);
  for (int i = 0; i < 40; ++i) {
    // Spreads the files over a, b and c in turn, with sizes from 0 to 39 * 37 = 1443, so the size
    // counts compared at the end span several labels: 27 * 37 = 999 is below 1KB, 28 * 37 = 1036
    // above it.
    write(std::string("tree/") + "abc"[i % 3] + "/f" + std::to_string(i), static_cast<size_t>(i * 37));
  }
  write("tree/a/deep/last", 5);
  MemStore one, two;
  ASSERT_TRUE(AddPath(root, one, nullptr, 1).ok());
  ASSERT_TRUE(AddPath(root, two, nullptr, 2).ok());
  EXPECT_EQ(testing::shape(one, v1::GRAPH_TYPE_INPUT), testing::shape(two, v1::GRAPH_TYPE_INPUT));
  const std::vector<int32_t> ids = one.Ids("");
  ASSERT_EQ(ids, two.Ids(""));
  ASSERT_GE(ids.size(), 46u);  // the five folders and 41 files at least
  for (int32_t id : ids) {
    const std::optional<Record> a = one.Get(id), b = two.Get(id);
    ASSERT_TRUE(a && b) << id;
    EXPECT_EQ(a->path, b->path);
    EXPECT_EQ(a->typ, b->typ);
    EXPECT_EQ(a->size, b->size);
  }
  EXPECT_EQ(one.reports(), two.reports());
}

TEST_F(IngestTest, CountsTheRecordsFoundAndStopsWhenCancelled) {
  const std::string root = mkdir("r");
  write("r/a.txt", 1);
  mkdir("r/sub");
  write("r/sub/b.txt", 2);
  TaskProgress progress;
  ASSERT_TRUE(AddPath(root, store_, &progress).ok());
  const TaskProgress::Snapshot seen = progress.Read();
  EXPECT_EQ(seen.unit, "records");
  EXPECT_EQ(seen.total, std::nullopt);
  // The four are r, a.txt, sub and b.txt. Only folders set the current path, so it still names sub
  // after b.txt has been counted.
  EXPECT_EQ(seen.done, 4);
  EXPECT_EQ(seen.current, root + "/sub");

  MemStore other;
  TaskProgress cancelled;
  cancelled.Cancel();
  EXPECT_EQ(AddPath(root, other, &cancelled).message(), "cancelled");
  // The input root is named before the walk starts, and the cancel is noticed at the first entry
  // before its record is made, so the root stands alone.
  EXPECT_THAT(testing::shape(other, v1::GRAPH_TYPE_INPUT), ElementsAre("Input@0"));
}

TEST_F(IngestTest, WritesTheFourTimesInLocalTime) {
  const std::string file = write("a.txt", 3, 1700000000);
  ASSERT_TRUE(AddPath(file, store_).ok());
  // Ids 0 to 2 are taken in a new store, so the single file added gets 3.
  const int32_t id = 3;
  EXPECT_EQ(field(id, "LastWriteTime"), "2023-11-15T08:13:20+10:00");
  EXPECT_EQ(field(id, "LastAccessTime"), "2023-11-15T08:13:20+10:00");
  const std::string created = field(id, "CreationTime");
  // Not every file system reports a birth time. When known, it has the 25 characters of a form
  // like "2023-11-15T08:13:20+10:00".
  EXPECT_TRUE(created.empty() || created.size() == 25) << created;
  Record r = *store_.Get(id);
  ASSERT_EQ(r.metadata.size(), 2u);
  // Entry 0 is the input name; the times come second, as children in the fixed order creation,
  // access, write, change.
  EXPECT_EQ(r.metadata[1].field.nsText(), "orvane_windows");
  EXPECT_EQ(r.metadata[1].field.nameText(), "file_information_basic");
  ASSERT_EQ(r.metadata[1].children.size(), 4u);
  EXPECT_EQ(r.metadata[1].children[0].field.nameText(), "CreationTime");
  EXPECT_EQ(r.metadata[1].children[3].field.nameText(), "ChangeTime");
  EXPECT_THAT(counts("modtime"), ElementsAre("2023-11=1"));
  EXPECT_THAT(counts("sizes"), ElementsAre("<1KB=1"));
}

TEST_F(IngestTest, TimesBefore1970ShowAs1970) {
  const std::string file = write("old.txt", 3, -86400 * 365);
  ASSERT_TRUE(AddPath(file, store_).ok());
  EXPECT_EQ(field(3, "LastWriteTime"), "1970-01-01T10:00:00+10:00");
  // The same file is read again in another zone: the epoch is 10:00 at +10:00 but midnight in UTC,
  // which is written "Z" and not "+00:00". TearDown clears the zone afterwards.
  setenv("TZ", "UTC", 1);
  tzset();
  MemStore other;
  ASSERT_TRUE(AddPath(file, other).ok());
  EXPECT_EQ(getFieldValues(other.Get(3)->metadata, makePath({{"", "LastWriteTime"}})).front(),
            "1970-01-01T00:00:00Z");
}

TEST_F(IngestTest, AnEmptyFolderFeedsOnlyTheMonth) {
  const std::string empty = mkdir("empty");
  ASSERT_TRUE(AddPath(empty, store_).ok());
  EXPECT_EQ(store_.Get(3)->typ, v1::RECORD_TYPE_DIRECTORY);
  // Sizes and extensions are counted for entries that are not folders, whereas the month is
  // counted for folders too.
  EXPECT_THAT(counts("sizes"), IsEmpty());
  EXPECT_THAT(counts("extension"), IsEmpty());
  EXPECT_EQ(counts("modtime").size(), 1u);
}

TEST_F(IngestTest, AMissingPathFailsAfterNamingTheRoot) {
  Status s = AddPath(dir_.Join("nothing-here"), store_);
  EXPECT_EQ(s.message(), "lstat " + dir_.Join("nothing-here") + ": No such file or directory");
  EXPECT_EQ(store_.Name(v1::GRAPH_TYPE_INPUT, kInputRootId), "Input");
  // Three is the size of a store with nothing added, so the failed walk left no record behind.
  EXPECT_EQ(store_.size(), 3);
}

// A folder sent with a trailing separator, or in a form a path library cleans
// differently, failed with "couldn't find a parent" though it was readable.
TEST_F(IngestTest, UncleanFolderPathsIngestLikeTheirCleanTwins) {
  mkdir("photos");
  mkdir("photos/sub");
  write("photos/sub/a.jpg", 1);
  // Each form cleans to the same folder. For "photos/sub/.." the top record keeps that text, but
  // the parent list holds the path ending in "photos", which is what the directory part of
  // "photos/sub" is matched against.
  for (const std::string& sent : {dir_.Join("photos/"), dir_.Join("photos//"),
                                 dir_.Join("./photos"), dir_.Join("photos/sub/..")}) {
    MemStore store;
    ASSERT_TRUE(AddPath(sent, store).ok()) << sent;
    auto listing =
        store.ListRecords(-1, v1::GRAPH_TYPE_INPUT, ListingMode::kWhole, 0, false, "", {}, {});
    ASSERT_EQ(listing->children_size(), 1) << sent;
    const auto& top = listing->children(0);
    EXPECT_EQ(top.name(), sent) << "the first record keeps the path as sent";
    ASSERT_EQ(top.children_size(), 1) << sent;
    EXPECT_EQ(top.children(0).name(), dir_.Join("photos/sub"));
    EXPECT_EQ(top.children(0).children(0).name(), dir_.Join("photos/sub/a.jpg"));
  }
}

TEST_F(IngestTest, LinksAreRecordedNotFollowed) {
  const std::string target = mkdir("target");
  write("target/inside.txt", 1);
  const std::string folder = mkdir("folder");
  ASSERT_EQ(symlink(target.c_str(), (folder + "/link").c_str()), 0);
  ASSERT_TRUE(AddPath(folder, store_).ok());
  EXPECT_THAT(testing::shape(store_, v1::GRAPH_TYPE_INPUT),
              ElementsAre("Input@0", "folder@1", "link@2"));
  // The folder is 3 and the link 4. The link points to a folder, yet it is recorded as a file
  // because the link itself is examined, not its target.
  EXPECT_EQ(store_.Get(4)->typ, v1::RECORD_TYPE_FILE);
}

TEST_F(IngestTest, AddingTwiceGivesTwoCopies) {
  const std::string file = write("a.txt", 3);
  ASSERT_TRUE(AddPath(file, store_).ok());
  ASSERT_TRUE(AddPath(file, store_).ok());
  // The parent list lives for one AddPath call and the store is not searched for an equal path, so
  // the second call adds a new record: the root plus two copies make 3. The counts double as well.
  EXPECT_EQ(RecordCount(store_, -1, v1::GRAPH_TYPE_INPUT, "", {}), 3);
  EXPECT_THAT(counts("extension"), ElementsAre("txt=2"));
}

TEST_F(IngestTest, AnUnreadableFolderStopsTheWalkKeepingWhatCameBefore) {
  // Mode 0 does not keep root out, so the walk would succeed and the expected error would not
  // appear.
  if (geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  ExpectAnUnreadableFolderStopsTheWalkKeepingWhatCameBefore();
}

TEST_F(IngestTest, AnUnreadableFolderStopsTheWalkKeepingWhatCameBeforeWithoutRoot) {
  platform::RunUnprivileged(dir_.path(),
                            [&] { ExpectAnUnreadableFolderStopsTheWalkKeepingWhatCameBefore(); });
}

TEST(FileInfo, UnreadableTimesGiveNoNode) {
  EXPECT_FALSE(fileinfo("/no/such/path/at/all", nullptr).has_value());
  platform::FileTimes times;
  times.last_write = 0;
  // With times passed in, the path is not read, so it need not exist. Creation is left unknown
  // here, which gives an empty value but keeps the child in its place.
  auto info = fileinfo("/whatever", &times);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->node.children[0].field.value, "") << "an unknown birth time is empty";
}

}  // namespace
}  // namespace orvane
