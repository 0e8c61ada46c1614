/*
 * Runs CopyFile on real files and checks the contents, the times, the exact error messages and
 * what remains on disk. Sources are mostly written into a temporary folder of the test's own,
 * copied, and read back in full for comparison. Paths under /proc and /dev bring in cases that
 * ordinary files do not give, and a lowered resource limit makes a copy fail half way.
 */
#include "platform/file_copy.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/file_write.h"
#include "platform/test_temp_dir.h"
#include "gtest/gtest.h"

namespace orvane::platform {
namespace {

// A file that cannot be opened reads as an empty string, so absence is checked with Exists
// instead.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

std::string Pattern(size_t size) {
  std::string text(size, '\0');
  // Without i / 251 the bytes would repeat every 256: index 0 gives 0, index 256 gives 1792 + 1,
  // which is 1 as a byte. Data shifted by a whole 1 MiB buffer differs too, by 81 or 82.
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>(i * 7 + i / 251);
  return text;
}

bool Exists(const std::string& path) {
  struct stat st;
  // lstat, so that a dangling symbolic link counts as something left behind.
  return lstat(path.c_str(), &st) == 0;
}

TEST(CopyFile, CopiesContentsOfAnySize) {
  TestTempDir dir;
  // Size 0 passes through each copying method, since a first answer of 0 from the kernel is not
  // taken as the end. The largest, 3145733 bytes, is not a multiple of the 1 MiB buffer.
  for (size_t size : {size_t{0}, size_t{1}, size_t{4096}, (size_t{3} << 20) + 5}) {
    const std::string contents = Pattern(size);
    ASSERT_TRUE(WriteFile(dir.Join("source"), contents).ok());
    const auto error = CopyFile(dir.Join("source"), dir.Join("copy"));
    ASSERT_TRUE(error.ok()) << error.message();
    EXPECT_EQ(ReadAll(dir.Join("copy")), contents) << size;
  }
}

TEST(CopyFile, ReplacesALongerDestination) {
  TestTempDir dir;
  ASSERT_TRUE(WriteFile(dir.Join("source"), "short").ok());
  // Without truncation, the old bytes would still follow the five new ones.
  ASSERT_TRUE(WriteFile(dir.Join("copy"), Pattern(100000)).ok());
  ASSERT_TRUE(CopyFile(dir.Join("source"), dir.Join("copy")).ok());
  EXPECT_EQ(ReadAll(dir.Join("copy")), "short");
}

TEST(CopyFile, KeepsAccessAndModificationTimes) {
  TestTempDir dir;
  ASSERT_TRUE(WriteFile(dir.Join("source"), "contents").ok());
  // Access time comes first. Distinct values show a swap of the two, and the full nanoseconds show
  // any rounding.
  const struct timespec times[2] = {{1000000000, 123456789}, {1200000000, 987654321}};
  ASSERT_EQ(utimensat(AT_FDCWD, dir.Join("source").c_str(), times, 0), 0);
  ASSERT_TRUE(CopyFile(dir.Join("source"), dir.Join("copy")).ok());
  struct stat st;
  ASSERT_EQ(stat(dir.Join("copy").c_str(), &st), 0);
  EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
  EXPECT_EQ(st.st_atim.tv_nsec, 123456789);
  EXPECT_EQ(st.st_mtim.tv_sec, 1200000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 987654321);
}

TEST(CopyFile, CopiesFilesTheKernelReportsAsEmpty) {
  TestTempDir dir;
  const auto error = CopyFile("/proc/self/status", dir.Join("copy"));
  ASSERT_TRUE(error.ok()) << error.message();
  // The kernel generates this text at each read, so one field is looked for rather than the whole
  // compared.
  EXPECT_NE(ReadAll(dir.Join("copy")).find("Name:"), std::string::npos);
}

TEST(CopyFile, CopiesAcrossFileSystems) {
  struct stat shm;
  if (stat("/dev/shm", &shm) != 0 || !S_ISDIR(shm.st_mode) || access("/dev/shm", W_OK) != 0) {
    GTEST_SKIP() << "no writable /dev/shm";
  }
  TestTempDir dir;
  const std::string contents = Pattern(200000);
  ASSERT_TRUE(WriteFile(dir.Join("source"), contents).ok());
  const std::string copy = "/dev/shm/orvane_copy_test_" + std::to_string(getpid());
  const auto error = CopyFile(dir.Join("source"), copy);
  const std::string copied = ReadAll(copy);
  // Removed before the assertions: a failed ASSERT returns at once, and the temporary folder's
  // cleanup does not reach this path.
  unlink(copy.c_str());
  ASSERT_TRUE(error.ok()) << error.message();
  EXPECT_EQ(copied, contents);
}

TEST(CopyFile, RefusesWhatCannotBeCopied) {
  TestTempDir dir;
  ASSERT_TRUE(WriteFile(dir.Join("source"), "keep me").ok());
  ASSERT_EQ(mkdir(dir.Join("folder").c_str(), 0777), 0);
  ASSERT_EQ(mkfifo(dir.Join("fifo").c_str(), 0666), 0);
  // The relative target resolves within the link's own folder, so opening the link reaches the
  // same inode as the source.
  ASSERT_EQ(symlink("source", dir.Join("link").c_str()), 0);
  const struct {
    std::string source;
    std::string destination;
    std::string message;
  } cases[] = {
      {dir.Join("missing"), dir.Join("copy"),
       "open " + dir.Join("missing") + ": No such file or directory"},
      {dir.Join("folder"), dir.Join("copy"), "open " + dir.Join("folder") + ": Is a directory"},
      {dir.Join("fifo"), dir.Join("copy"), "open " + dir.Join("fifo") + ": Not a regular file"},
      {dir.Join("source"), dir.Join("no/copy"),
       "open " + dir.Join("no/copy") + ": No such file or directory"},
      {dir.Join("source"), dir.Join("folder"), "open " + dir.Join("folder") + ": Is a directory"},
      {dir.Join("source"), dir.Join("source"),
       "copy " + dir.Join("source") + " to " + dir.Join("source") +
           ": Source and destination are the same file"},
      {dir.Join("source"), dir.Join("link"),
       "copy " + dir.Join("source") + " to " + dir.Join("link") +
           ": Source and destination are the same file"},
  };
  for (const auto& c : cases) {
    const auto error = CopyFile(c.source, c.destination);
    ASSERT_FALSE(error.ok()) << c.source << " -> " << c.destination;
    EXPECT_EQ(error.message(), c.message);
  }
  // The two copies onto itself must not have truncated the source. No copy appears either, because
  // a bad source is refused before the destination is opened.
  EXPECT_EQ(ReadAll(dir.Join("source")), "keep me");
  EXPECT_FALSE(Exists(dir.Join("copy")));
}

TEST(CopyFile, ReportsAFullDevice) {
  TestTempDir dir;
  ASSERT_TRUE(WriteFile(dir.Join("source"), Pattern(10000)).ok());
  // Opening this device succeeds and writing to it fails with ENOSPC. Not being a regular file, it
  // is neither truncated nor unlinked by CopyFile.
  const auto error = CopyFile(dir.Join("source"), "/dev/full");
  ASSERT_FALSE(error.ok());
  EXPECT_EQ(error.message(),
            "copy " + dir.Join("source") + " to /dev/full: No space left on device");
}

// Restores the file size limit and SIGXFSZ's handling when the test ends.
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_limit_);
    // By default SIGXFSZ kills the process; ignored, it lets the write past the limit fail with
    // EFBIG.
    saved_handler_ = signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = saved_limit_;
    // The hard limit stays as it was, so the destructor may raise the soft one again without
    // privileges.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~ScopedFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_limit_);
    signal(SIGXFSZ, saved_handler_);
  }

 private:
  struct rlimit saved_limit_;
  sighandler_t saved_handler_;
};

TEST(CopyFile, PartialCopyIsReportedAndRemoved) {
  TestTempDir dir;
  ASSERT_TRUE(WriteFile(dir.Join("source"), Pattern(100000)).ok());
  Status error;
  {
    // Set after the 100000-byte source is written, and at half its size, so the copy starts well
    // and then fails. The scope lifts the limit before the assertions run.
    ScopedFileSizeLimit limit(50000);
    error = CopyFile(dir.Join("source"), dir.Join("copy"));
  }
  ASSERT_FALSE(error.ok());
  EXPECT_EQ(error.message(), "copy " + dir.Join("source") + " to " + dir.Join("copy") +
                                ": File too large");
  EXPECT_FALSE(Exists(dir.Join("copy")));
}

}  // namespace
}  // namespace orvane::platform
