/*
 * Runs both ways of reading an entry's times over the same file, directory, link and dangling
 * link, and checks times, messages and permissions. SetUp gives each entry access and write times
 * moved by its own offset, so a result shows which entry it was taken from. Creation and change
 * times cannot be set this way, so they are only checked against start_, taken before the entries
 * were made. Tests that concern both readers loop over kReaders.
 */
#include "platform/file_times.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/file_write.h"
#include "platform/test_temp_dir.h"
#include "platform/unprivileged.h"
#include "gtest/gtest.h"

namespace orvane::platform {
namespace {

// Both lie years in the past (2001 and 2008), so neither can be mistaken for the creation or
// change time, which are those of the test run.
constexpr int64_t kAccess = 1000000000;
constexpr int64_t kWrite = 1200000000;

// Sets the times of a link itself, which also makes it work for a dangling one. A failed ASSERT
// leaves only this helper; the calling test goes on.
void SetTimes(const std::string& path, int64_t access, int64_t write) {
  const struct timespec times[2] = {{access, 0}, {write, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

struct Reader {
  const char* name;
  std::function<Result<FileTimes>(const std::string&)> read;
};

// The name goes into failure messages, to tell which of the two failed inside a shared loop.
const Reader kReaders[] = {
    {"ReadFileTimes", ReadFileTimes},
    {"OpenAndReadFileTimes", OpenAndReadFileTimes},
};

// Fixture: a file, a directory, a link to the file and a dangling link, each
// with its own access and write times.
class FileTimesTest : public testing::Test {
 protected:
  void SetUp() override {
    // One second of slack, so that a file system clock slightly behind time() does not fail the
    // checks against start_.
    start_ = time(nullptr) - 1;
    ASSERT_TRUE(WriteFile(dir_.Join("file"), "contents").ok());
    ASSERT_EQ(mkdir(dir_.Join("dir").c_str(), 0777), 0);
    ASSERT_EQ(symlink("file", dir_.Join("link").c_str()), 0);
    ASSERT_EQ(symlink("missing", dir_.Join("dangling").c_str()), 0);
    SetTimes(dir_.Join("file"), kAccess, kWrite);
    SetTimes(dir_.Join("dir"), kAccess + 1, kWrite + 1);
    SetTimes(dir_.Join("link"), kAccess + 2, kWrite + 2);
    SetTimes(dir_.Join("dangling"), kAccess + 3, kWrite + 3);
  }

  // Root opens every file: without root, the open fails and the times,
  // which need no open, are still read.
  void ExpectAnUnreadableFileFailsTheOpenButNotTheTimes() {
    // With no permission bits left, opening for reading is refused, while statx by path needs only
    // search permission on the folders above.
    ASSERT_EQ(chmod(dir_.Join("file").c_str(), 0), 0);
    EXPECT_TRUE(ReadFileTimes(dir_.Join("file")).ok());
    const Result<FileTimes> times = OpenAndReadFileTimes(dir_.Join("file"));
    ASSERT_FALSE(times.ok());
    EXPECT_EQ(times.message(), "open " + dir_.Join("file") + ": Permission denied");
  }

  TestTempDir dir_;
  int64_t start_ = 0;
};

TEST_F(FileTimesTest, ReportsTheEntrysOwnTimes) {
  // The offsets repeat those of SetUp. For "link" an access time of 1000000002 is expected; a
  // reader that followed it would return the file's 1000000000, and on "dangling" it would fail.
  const struct {
    const char* name;
    int64_t offset;
  } entries[] = {{"file", 0}, {"dir", 1}, {"link", 2}, {"dangling", 3}};
  for (const Reader& reader : kReaders) {
    for (const auto& entry : entries) {
      SCOPED_TRACE(std::string(reader.name) + " " + entry.name);
      const Result<FileTimes> times = reader.read(dir_.Join(entry.name));
      ASSERT_TRUE(times.ok()) << times.message();
      // This holds for the second reader too, as it opens the entry but reads none of it, which
      // leaves the access time alone.
      EXPECT_EQ(times.value().last_access, kAccess + entry.offset);
      EXPECT_EQ(times.value().last_write, kWrite + entry.offset);
      // Setting the times changed the entry's status just now.
      EXPECT_GE(times.value().change, start_);
      if (times.value().creation_known) {
        EXPECT_GE(times.value().creation, start_);
      } else {
        EXPECT_EQ(times.value().creation, 0);
      }
    }
  }
}

TEST_F(FileTimesTest, KeepsTimesBeforeTheEpoch) {
  // These are 23:58:20 and 23:56:40 UTC on 1969-12-31. Negative seconds must come through with
  // their sign, neither clamped to 0 nor wrapped.
  SetTimes(dir_.Join("file"), -100, -200);
  for (const Reader& reader : kReaders) {
    const Result<FileTimes> times = reader.read(dir_.Join("file"));
    ASSERT_TRUE(times.ok()) << reader.name << ": " << times.message();
    EXPECT_EQ(times.value().last_access, -100) << reader.name;
    EXPECT_EQ(times.value().last_write, -200) << reader.name;
  }
}

TEST_F(FileTimesTest, BothReadersAgree) {
  const Result<FileTimes> by_path = ReadFileTimes(dir_.Join("file"));
  const Result<FileTimes> by_open = OpenAndReadFileTimes(dir_.Join("file"));
  ASSERT_TRUE(by_path.ok() && by_open.ok());
  EXPECT_EQ(by_path.value().creation_known, by_open.value().creation_known);
  EXPECT_EQ(by_path.value().creation, by_open.value().creation);
  EXPECT_EQ(by_path.value().change, by_open.value().change);
}

TEST_F(FileTimesTest, MissingEntryNamesOperationAndPath) {
  const std::string missing = dir_.Join("missing");
  // The first word of each message tells which call failed: this reader never opens the entry, the
  // other one opens it before it asks for times.
  const Result<FileTimes> by_path = ReadFileTimes(missing);
  ASSERT_FALSE(by_path.ok());
  EXPECT_EQ(by_path.message(), "statx " + missing + ": No such file or directory");
  const Result<FileTimes> by_open = OpenAndReadFileTimes(missing);
  ASSERT_FALSE(by_open.ok());
  EXPECT_EQ(by_open.message(), "open " + missing + ": No such file or directory");
}

TEST_F(FileTimesTest, OpeningAFifoDoesNotWaitForAWriter) {
  // A blocking open for reading would wait here until a writer came, so a regression shows as a
  // hanging test and not as a failed check.
  ASSERT_EQ(mkfifo(dir_.Join("fifo").c_str(), 0666), 0);
  const Result<FileTimes> times = OpenAndReadFileTimes(dir_.Join("fifo"));
  EXPECT_TRUE(times.ok()) << times.message();
}

TEST_F(FileTimesTest, UnreadableFileFailsTheOpenButNotTheTimes) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  ExpectAnUnreadableFileFailsTheOpenButNotTheTimes();
}

// Runs the same checks through RunUnprivileged, so they are not lost where the test above skips
// itself.
TEST_F(FileTimesTest, UnreadableFileFailsTheOpenButNotTheTimesWithoutRoot) {
  RunUnprivileged(dir_.path(), [&] { ExpectAnUnreadableFileFailsTheOpenButNotTheTimes(); });
}

}  // namespace
}  // namespace orvane::platform
