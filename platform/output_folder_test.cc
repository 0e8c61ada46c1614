#include "platform/output_folder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/file_write.h"
#include "platform/test_temp_dir.h"
#include "gtest/gtest.h"

namespace orvane::platform {
namespace {

std::string Pattern(size_t size) {
  std::string text(size, '\0');
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>(i * 7 + i / 251);
  return text;
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Names in a folder other than "." and "..", temporary files included.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

OutputFolder OpenOut(const std::string& location) {
  Result<OutputFolder> out = OutputFolder::Open(location);
  EXPECT_TRUE(out.ok()) << out.message();
  return std::move(out).value();
}

TEST(OutputFolder, CopiesContentsOfAnySize) {
  TestTempDir dir;
  OutputFolder out = OpenOut(dir.Join("out"));
  for (size_t size : {size_t{0}, size_t{1}, size_t{4096}, (size_t{3} << 20) + 5}) {
    const std::string contents = Pattern(size);
    ASSERT_TRUE(WriteFile(dir.Join("source"), contents).ok());
    const std::string name = "copy" + std::to_string(size);
    const Status copied = out.CopyFile(dir.Join("source"), name);
    ASSERT_TRUE(copied.ok()) << copied.message();
    EXPECT_EQ(ReadAll(dir.Join("out/" + name)), contents) << size;
  }
}

TEST(OutputFolder, CreatesTheLocationAndWritesBelowIt) {
  TestTempDir dir;
  OutputFolder out = OpenOut(dir.Join("a/b/out"));
  ASSERT_TRUE(out.MakeFolder("f", std::nullopt).ok());
  ASSERT_TRUE(out.MakeFolder("f/g", std::nullopt).ok());
  ASSERT_TRUE(out.WriteFile("f/g/note", "virtual").ok());
  EXPECT_EQ(ReadAll(dir.Join("a/b/out/f/g/note")), "virtual");
  EXPECT_EQ(Names(dir.Join("a/b/out/f/g")), std::vector<std::string>{"note"});
}

TEST(OutputFolder, CopiesFilesTheKernelReportsAsEmpty) {
  TestTempDir dir;
  OutputFolder out = OpenOut(dir.path());
  const Status copied = out.CopyFile("/proc/self/status", "copy");
  ASSERT_TRUE(copied.ok()) << copied.message();
  EXPECT_NE(ReadAll(dir.Join("copy")).find("Name:"), std::string::npos);
}

TEST(OutputFolder, CopiesAcrossFileSystems) {
  struct stat shm;
  if (stat("/dev/shm", &shm) != 0 || !S_ISDIR(shm.st_mode) || access("/dev/shm", W_OK) != 0) {
    GTEST_SKIP() << "no writable /dev/shm";
  }
  TestTempDir dir;
  const std::string contents = Pattern(200000);
  const std::string source = "/dev/shm/orvane_copy_test_" + std::to_string(getpid());
  ASSERT_TRUE(WriteFile(source, contents).ok());
  OutputFolder out = OpenOut(dir.path());
  const Status copied = out.CopyFile(source, "copy");
  unlink(source.c_str());
  ASSERT_TRUE(copied.ok()) << copied.message();
  EXPECT_EQ(ReadAll(dir.Join("copy")), contents);
}

// Regression: a link standing where a file or folder is written, or on the way
// to it, made the write land wherever the link pointed.
TEST(OutputFolder, NeverFollowsOrReplacesWhatStandsThere) {
  TestTempDir dir;
  ASSERT_TRUE(WriteFile(dir.Join("source"), "payload").ok());
  ASSERT_EQ(mkdir(dir.Join("outside").c_str(), 0777), 0);
  ASSERT_TRUE(WriteFile(dir.Join("outside/victim"), "keep").ok());
  OutputFolder out = OpenOut(dir.Join("out"));
  ASSERT_TRUE(out.MakeFolder("folder", std::nullopt).ok());
  ASSERT_EQ(symlink(dir.Join("outside").c_str(), dir.Join("out/folder/inner").c_str()), 0);
  ASSERT_EQ(symlink(dir.Join("outside/victim").c_str(), dir.Join("out/victim").c_str()), 0);
  ASSERT_EQ(symlink(dir.Join("outside/new").c_str(), dir.Join("out/new").c_str()), 0);
  ASSERT_TRUE(WriteFile(dir.Join("out/existing"), "old").ok());
  const std::string out_path = dir.Join("out");
  const std::string through = "open " + out_path +
                              "/folder/inner: Is a symbolic link, which a commit never follows";
  struct {
    Status status;
    std::string message;
  } cases[] = {
      {out.CopyFile(dir.Join("source"), "folder/inner/a"), through},
      {out.WriteFile("folder/inner/a", "x"), through},
      {out.MakeFolder("folder/inner/a", std::nullopt), through},
      {out.CopyFile(dir.Join("source"), "victim"), "create " + out_path + "/victim: File exists"},
      {out.WriteFile("new", "x"), "create " + out_path + "/new: File exists"},
      {out.WriteFile("existing", "x"), "create " + out_path + "/existing: File exists"},
      {out.MakeFolder("victim", std::nullopt), "mkdir " + out_path + "/victim: File exists"},
      {out.MakeFolder("folder", std::nullopt), "mkdir " + out_path + "/folder: File exists"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.status.message(), c.message);
  EXPECT_EQ(ReadAll(dir.Join("outside/victim")), "keep");
  EXPECT_EQ(ReadAll(dir.Join("out/existing")), "old");
  EXPECT_EQ(Names(dir.Join("outside")), std::vector<std::string>{"victim"});
}

TEST(OutputFolder, RefusesSourcesThatCannotBeCopied) {
  TestTempDir dir;
  ASSERT_EQ(mkdir(dir.Join("folder").c_str(), 0777), 0);
  ASSERT_EQ(mkfifo(dir.Join("fifo").c_str(), 0666), 0);
  ASSERT_EQ(symlink("/dev/zero", dir.Join("zero").c_str()), 0);
  OutputFolder out = OpenOut(dir.Join("out"));
  const struct {
    std::string source;
    std::string message;
  } cases[] = {
      {dir.Join("missing"), "open " + dir.Join("missing") + ": No such file or directory"},
      {dir.Join("folder"), "read " + dir.Join("folder") + ": Is a directory"},
      {dir.Join("fifo"), "not a regular file: " + dir.Join("fifo")},
      {dir.Join("zero"), "not a regular file: " + dir.Join("zero")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(out.CopyFile(c.source, "copy").message(), c.message);
  }
  EXPECT_TRUE(Names(dir.Join("out")).empty());
}

TEST(OutputFolder, KeepsTimesAndPermissionBitsButNotSetuid) {
  TestTempDir dir;
  ASSERT_TRUE(WriteFile(dir.Join("source"), "contents").ok());
  ASSERT_EQ(chmod(dir.Join("source").c_str(), 06750), 0);
  const struct timespec times[2] = {{1000000000, 123456789}, {1200000000, 987654321}};
  ASSERT_EQ(utimensat(AT_FDCWD, dir.Join("source").c_str(), times, 0), 0);
  OutputFolder out = OpenOut(dir.Join("out"));
  ASSERT_TRUE(out.CopyFile(dir.Join("source"), "copy").ok());
  ASSERT_TRUE(out.MakeFolder("locked", 0500).ok());
  ASSERT_TRUE(out.WriteFile("locked/inside", "written before the folder is locked").ok());
  ASSERT_TRUE(out.Finish().ok());
  struct stat st;
  ASSERT_EQ(stat(dir.Join("out/copy").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
  EXPECT_EQ(st.st_atim.tv_nsec, 123456789);
  EXPECT_EQ(st.st_mtim.tv_sec, 1200000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 987654321);
  ASSERT_EQ(stat(dir.Join("out/locked").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0500u);
  EXPECT_EQ(ReadAll(dir.Join("out/locked/inside")), "written before the folder is locked");
}

// Regression: a copy cut short left a truncated file under its final name.
TEST(OutputFolder, AFailedCopyLeavesNoFileAtAll) {
  TestTempDir dir;
  ASSERT_TRUE(WriteFile(dir.Join("source"), Pattern(100000)).ok());
  OutputFolder out = OpenOut(dir.Join("out"));
  Status copied;
  {
    ScopedFileSizeLimit limit(50000);
    copied = out.CopyFile(dir.Join("source"), "copy");
  }
  EXPECT_EQ(copied.message(),
            "copy " + dir.Join("source") + " to " + dir.Join("out/copy") + ": File too large");
  EXPECT_TRUE(Names(dir.Join("out")).empty());
  EXPECT_FALSE(Exists(dir.Join("out/copy")));
}

}  // namespace
}  // namespace orvane::platform
