/*
 * Checks that a ContainedFolder follows symbolic links as long as they stay under the folder it
 * was opened on, and refuses paths that lead out of it at some step. The fixture lays out the tree
 * and its links afresh for each test, which then opens "in" and asks for paths relative to it.
 * Single reads and questions go to the folder itself; the last test puts similar paths through a
 * ContainedSeriesReader and expects the same contents and messages.
 */
#include "platform/contained_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "gtest/gtest.h"
#include "platform/file_write.h"
#include "platform/test_temp_dir.h"

namespace orvane::platform {
namespace {

// A folder "in" holding in/data/a.txt, beside a folder "out" holding
// out/secret.txt, with links of every kind inside "in".
class ContainedFolderTest : public ::testing::Test {
 protected:
  ContainedFolderTest() : in_(dir_.Join("in")) {
    mkdir(in_.c_str(), 0755);
    mkdir((in_ + "/data").c_str(), 0755);
    mkdir((in_ + "/data/sub").c_str(), 0755);
    mkdir(dir_.Join("out").c_str(), 0755);
    EXPECT_TRUE(WriteFile(in_ + "/data/a.txt", "alpha").ok());
    EXPECT_TRUE(WriteFile(in_ + "/data/sub/b.txt", "beta").ok());
    EXPECT_TRUE(WriteFile(dir_.Join("out/secret.txt"), "secret").ok());
    Link("a.txt", "data/same-folder");
    // From data/sub this climbs to "in" itself and comes down again, so it touches the top of the
    // folder without passing above it.
    Link("../../data/a.txt", "data/sub/up-and-down");
    Link("sub", "data/folder-inside");
    Link("../../out", "data/folder-outside");
    Link(dir_.Join("out/secret.txt"), "data/absolute");
    // Ends at a file inside, but its two steps up from "data" pass above "in", which is enough for
    // a refusal.
    Link("../../in/data/a.txt", "data/out-and-back");
    Link("missing", "data/dangling");
    Link("loop-b", "data/loop-a");
    Link("loop-a", "data/loop-b");
    Link("folder-outside/secret.txt", "data/through-a-link-outside");
  }

  void Link(const std::string& target, const std::string& relative) {
    ASSERT_EQ(symlink(target.c_str(), (in_ + "/" + relative).c_str()), 0) << relative;
  }

  // Must stay declared before in_, whose initializer calls dir_.Join: members are built in
  // declaration order.
  TestTempDir dir_;
  const std::string in_;
};

TEST_F(ContainedFolderTest, FollowsLinksThatStayInside) {
  Result<ContainedFolder> folder = ContainedFolder::Open(in_);
  ASSERT_TRUE(folder.ok()) << folder.message();
  for (const char* relative : {"data/a.txt", "data/same-folder", "data/sub/up-and-down",
                               "./data/./sub/../a.txt"}) {
    const Result<std::string> read = folder.value().ReadSmallFile(relative, 100);
    ASSERT_TRUE(read.ok()) << relative << ": " << read.message();
    EXPECT_EQ(read.value(), "alpha") << relative;
    EXPECT_FALSE(folder.value().LeadsOutside(relative).value()) << relative;
  }
  const Result<std::string> through = folder.value().ReadSmallFile("data/folder-inside/b.txt", 100);
  ASSERT_TRUE(through.ok()) << through.message();
  EXPECT_EQ(through.value(), "beta");
}

TEST_F(ContainedFolderTest, NeverLeavesTheFolder) {
  Result<ContainedFolder> folder = ContainedFolder::Open(in_);
  ASSERT_TRUE(folder.ok()) << folder.message();
  for (const char* relative :
       {"data/folder-outside", "data/folder-outside/secret.txt", "data/absolute", "data/out-and-back",
        "data/through-a-link-outside", "../out/secret.txt", "data/../../out/secret.txt"}) {
    const Result<std::string> read = folder.value().ReadSmallFile(relative, 100);
    // The message names the path as it was asked for, not the link or target at which it left.
    EXPECT_EQ(read.message(), "open " + in_ + "/" + relative + ": leads outside " + in_) << relative;
    // For LeadsOutside, leaving is an answer and not a failure, so ok() holds here where
    // ReadSmallFile gives an error.
    const Result<bool> outside = folder.value().LeadsOutside(relative);
    ASSERT_TRUE(outside.ok()) << outside.message();
    EXPECT_TRUE(outside.value()) << relative;
  }
}

TEST_F(ContainedFolderTest, SaysWhyALinkInsideCannotBeRead) {
  Result<ContainedFolder> folder = ContainedFolder::Open(in_);
  ASSERT_TRUE(folder.ok()) << folder.message();
  EXPECT_EQ(folder.value().ReadSmallFile("data/dangling", 100).message(),
            "open " + in_ + "/data/dangling: No such file or directory");
  EXPECT_EQ(folder.value().ReadSmallFile("data/loop-a", 100).message(),
            "open " + in_ + "/data/loop-a: Too many levels of symbolic links");
  // The link resolves, and the failure comes from "read": a directory can be opened for reading
  // but has no bytes to give.
  EXPECT_EQ(folder.value().ReadSmallFile("data/folder-inside", 100).message(),
            "read " + in_ + "/data/folder-inside: Is a directory");
  // A missing target still has a place inside the folder, so the link is broken but does not lead
  // outside.
  EXPECT_FALSE(folder.value().LeadsOutside("data/dangling").value());
  EXPECT_EQ(folder.value().EntrySize("data/same-folder").value(), 5);  // the link's own "a.txt"
  EXPECT_EQ(folder.value().EntrySize("data/sub/b.txt").value(), 4);
  // Here the message stops at the link that leaves, where ReadSmallFile names the whole path.
  EXPECT_EQ(folder.value().EntrySize("data/folder-outside/secret.txt").message(),
            "open " + in_ + "/data/folder-outside: leads outside " + in_);
}

TEST_F(ContainedFolderTest, SeriesReaderReadsInsideOnly) {
  Result<ContainedFolder> folder = ContainedFolder::Open(in_);
  ASSERT_TRUE(folder.ok()) << folder.message();
  uint8_t buffer[64];
  ContainedSeriesReader reader(folder.value(), buffer);
  const auto read = [&](const char* relative) -> Result<std::string> {
    std::string contents;
    Result<int64_t> n = reader.Read(relative, [&](std::span<const uint8_t> block) {
      contents.append(block.begin(), block.end());
    });
    if (!n.ok()) return n.status();
    return contents;
  };
  EXPECT_EQ(read("data/a.txt").value(), "alpha");
  EXPECT_EQ(read("data/same-folder").value(), "alpha");
  EXPECT_EQ(read("data/sub/b.txt").value(), "beta");
  EXPECT_EQ(read("data/sub/up-and-down").value(), "alpha");
  EXPECT_EQ(read("data/absolute").message(), "open " + in_ + "/data/absolute: leads outside " + in_);
  EXPECT_EQ(read("data/folder-outside/secret.txt").message(),
            "open " + in_ + "/data/folder-outside/secret.txt: leads outside " + in_);
  EXPECT_EQ(read("data/none.txt").message(), "open " + in_ + "/data/none.txt: No such file or directory");
  // Repeats the first read to show that the failures in between leave the reader usable.
  EXPECT_EQ(read("data/a.txt").value(), "alpha");
}

}  // namespace
}  // namespace orvane::platform
