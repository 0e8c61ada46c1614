/*
 * Drives Create, Write, Keep and Discard against real files and checks the outcome through the
 * bytes read back with ReadAll and, in three of the tests, the exact listing from Names. The
 * listing matters as much as the bytes, since a forgotten temporary file would show up as an extra
 * entry. Each test works in its own TestTempDir, so a listing holds only what that test made.
 */
#include "platform/replacing_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/test_temp_dir.h"
#include "gtest/gtest.h"

namespace orvane::platform {
namespace {

namespace fs = std::filesystem;

// The names in the folder, so a test sees that nothing temporary stays.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  // directory_iterator promises no order, so the names are sorted before they meet a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ReplacingFile, KeepReplacesTheDestinationWhole) {
  TestTempDir dir;
  const std::string path = dir.Join("report.html");
  // The unnamed stream closes at the end of the statement, so "old" is in the file before Create
  // runs.
  std::ofstream(path) << "old";
  Result<ReplacingFile> file = ReplacingFile::Create(path);
  ASSERT_TRUE(file.ok()) << file.message();
  ASSERT_TRUE(file.value().Write("new ").ok());
  EXPECT_EQ(ReadAll(path), "old") << "the destination stays until the file is kept";
  ASSERT_TRUE(file.value().Write("contents").ok());
  ASSERT_TRUE(file.value().Keep().ok());
  EXPECT_EQ(ReadAll(path), "new contents");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"report.html"});
}

TEST(ReplacingFile, DiscardedOrDroppedLeavesTheDestinationAsItWas) {
  TestTempDir dir;
  const std::string path = dir.Join("export.csv");
  std::ofstream(path) << "kept";
  {
    Result<ReplacingFile> file = ReplacingFile::Create(path);
    ASSERT_TRUE(file.ok());
    ASSERT_TRUE(file.value().Write("half").ok());
    file.value().Discard();
    file.value().Discard();
  }
  {
    // Neither kept nor discarded: the end of the block destroys it, and the destructor has to
    // clean up.
    Result<ReplacingFile> dropped = ReplacingFile::Create(path);
    ASSERT_TRUE(dropped.ok());
    ASSERT_TRUE(dropped.value().Write("half").ok());
  }
  EXPECT_EQ(ReadAll(path), "kept");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"export.csv"});
}

TEST(ReplacingFile, ALinkAtTheDestinationIsReplacedNotFollowed) {
  TestTempDir dir;
  const std::string target = dir.Join("elsewhere");
  std::ofstream(target) << "untouched";
  const std::string path = dir.Join("out.csv");
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
  Result<ReplacingFile> file = ReplacingFile::Create(path);
  ASSERT_TRUE(file.ok());
  ASSERT_TRUE(file.value().Write("rows").ok());
  ASSERT_TRUE(file.value().Keep().ok());
  EXPECT_EQ(ReadAll(target), "untouched");
  // is_symlink looks at the path itself; the read below would pass through a link and could not
  // tell the two apart.
  EXPECT_FALSE(fs::is_symlink(path));
  EXPECT_EQ(ReadAll(path), "rows");
}

TEST(ReplacingFile, ReportsWhyItFailed) {
  TestTempDir dir;
  fs::create_directory(dir.Join("folder"));
  {
    Result<ReplacingFile> file = ReplacingFile::Create(dir.Join("missing/out.csv"));
    ASSERT_FALSE(file.ok());
    EXPECT_EQ(file.message(), "create " + dir.Join("missing/out.csv") + ": No such file or directory");
  }
  {
    Result<ReplacingFile> file = ReplacingFile::Create("");
    ASSERT_FALSE(file.ok());
  }
  {
    // Read up to the NUL, the path would name another file.
    const std::string held = dir.Join(std::string("a\0b", 3));
    // The length 3 given above keeps the NUL and the b; without it the string would stop after a.
    Result<ReplacingFile> file = ReplacingFile::Create(held);
    ASSERT_FALSE(file.ok());
    EXPECT_EQ(file.message(), "create " + held + ": The path holds a NUL byte");
    EXPECT_FALSE(fs::exists(dir.Join("a")));
  }
  {
    // Create succeeds because the temporary file goes beside the folder, not into it; only the
    // rename in Keep meets the folder.
    Result<ReplacingFile> file = ReplacingFile::Create(dir.Join("folder"));
    ASSERT_TRUE(file.ok());
    ASSERT_TRUE(file.value().Write("x").ok());
    const Status kept = file.value().Keep();
    ASSERT_FALSE(kept.ok());
    EXPECT_EQ(kept.message(), "rename " + dir.Join("folder") + ": Is a directory");
    EXPECT_TRUE(fs::is_directory(dir.Join("folder")));
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"folder"});
  }
}

}  // namespace
}  // namespace orvane::platform
