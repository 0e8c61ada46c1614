/*
 * Runs the directory functions against real folders, files and links in a temporary directory of
 * each test's own. Expected failures are compared as whole messages, since these must name the
 * element that stood in the way, which for MakeDirectories can be a prefix of the path asked for.
 */
#include "platform/directories.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/file_write.h"
#include "platform/test_temp_dir.h"
#include "gtest/gtest.h"

namespace orvane::platform {
namespace {

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(MakeDirectory, CreatesExactlyOneDirectory) {
  TestTempDir dir;
  ASSERT_TRUE(MakeDirectory(dir.Join("a")).ok());
  EXPECT_TRUE(IsDirectory(dir.Join("a")));

  const auto existing = MakeDirectory(dir.Join("a"));
  ASSERT_FALSE(existing.ok());
  EXPECT_EQ(existing.message(), "mkdir " + dir.Join("a") + ": File exists");

  const auto nested = MakeDirectory(dir.Join("b/c"));
  ASSERT_FALSE(nested.ok());
  EXPECT_EQ(nested.message(), "mkdir " + dir.Join("b/c") + ": No such file or directory");
}

TEST(MakeDirectories, CreatesMissingParents) {
  TestTempDir dir;
  ASSERT_TRUE(MakeDirectory(dir.Join("exists")).ok());
  ASSERT_EQ(symlink("exists", dir.Join("link").c_str()), 0);
  // The order matters: the second "a/b/c" and the one with a trailing slash meet directories made
  // just before, and "link/y" is made through the link to "exists".
  for (const char* relative : {"a/b/c", "a/b/c", "a/b/c/", "a//d///e", "exists", "exists/x",
                               "link/y", "./f/./g"}) {
    const auto error = MakeDirectories(dir.Join(relative));
    ASSERT_TRUE(error.ok()) << error.message();
    EXPECT_TRUE(IsDirectory(dir.Join(relative))) << relative;
  }
}

TEST(MakeDirectories, NamesTheElementInTheWay) {
  TestTempDir dir;
  ASSERT_TRUE(WriteFile(dir.Join("file"), "").ok());
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {dir.Join("file"), "mkdir " + dir.Join("file") + ": File exists"},
      {dir.Join("file/a/b"), "mkdir " + dir.Join("file") + ": File exists"},
      {"", "mkdir: No such file or directory"},
  };
  // For "file/a/b" the first prefix, "file", already fails, so the message stops there. An empty
  // path has no prefixes and goes straight to mkdir, whose message then carries no path.
  for (const auto& c : cases) {
    const auto error = MakeDirectories(c.path);
    ASSERT_FALSE(error.ok()) << c.path;
    EXPECT_EQ(error.message(), c.message);
  }
}

TEST(AbsentOrEmptyFolder, OnlyNothingOrAnEmptyFolder) {
  TestTempDir dir;
  ASSERT_TRUE(MakeDirectory(dir.Join("empty")).ok());
  ASSERT_TRUE(MakeDirectory(dir.Join("full")).ok());
  // A name starting with a dot counts as content; just "." and ".." do not.
  ASSERT_TRUE(WriteFile(dir.Join("full/.hidden"), "").ok());
  ASSERT_TRUE(WriteFile(dir.Join("file"), "").ok());
  ASSERT_EQ(symlink("empty", dir.Join("link").c_str()), 0);
  EXPECT_TRUE(AbsentOrEmptyFolder(dir.Join("none")).value());
  EXPECT_TRUE(AbsentOrEmptyFolder(dir.Join("empty")).value());
  EXPECT_TRUE(AbsentOrEmptyFolder(dir.Join("link")).value());
  EXPECT_FALSE(AbsentOrEmptyFolder(dir.Join("full")).value());
  EXPECT_FALSE(AbsentOrEmptyFolder(dir.Join("file")).value());
  // A file used as a parent gives ENOTDIR, which is reported and not taken as absence.
  EXPECT_EQ(AbsentOrEmptyFolder(dir.Join("file/x")).message(),
            "open " + dir.Join("file/x") + ": Not a directory");
}

}  // namespace
}  // namespace orvane::platform
