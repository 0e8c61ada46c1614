/*
 * Builds small and very deep trees in temporary directories and checks what the three walks
 * report: which entries, in which order, with which types and sizes, and where an error or the
 * visitor ends them. Many tests go through WalkAll, which copies the entries a walk visits into
 * Seen records that can be compared whole. WalkTree is tested against written-out expectations;
 * WalkTreeTypes and WalkTreeAhead are then largely held against what WalkTree gives for the same
 * root.
 */
#include "platform/directory_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/file_write.h"
#include "platform/test_temp_dir.h"
#include "platform/unique_fd.h"
#include "platform/unprivileged.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace orvane::platform {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

// Owns copies of its strings, because the views in a WalkEntry are dead once the visitor returns.
struct Seen {
  std::string path;
  std::string name;
  bool is_directory;
  int64_t size;
  // The default lets expected rows for files and directories leave it out.
  bool is_link = false;

  bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& seen, std::ostream* os) {
  *os << "{" << seen.path << ", " << seen.name << ", " << seen.is_directory << ", " << seen.size
      << ", " << seen.is_link << "}";
}

using WalkFunction = Status (*)(const std::string&, const WalkVisitor&);

// Returns what was visited even when the walk fails. With `error` null the walk is expected to
// succeed; otherwise the status, good or bad, is handed to the caller to judge.
std::vector<Seen> WalkAll(const std::string& root, Status* error = nullptr, WalkFunction walk = WalkTree) {
  std::vector<Seen> seen;
  auto result = walk(root, [&](const WalkEntry& entry) {
    seen.push_back({std::string(entry.path), std::string(entry.name), entry.is_directory,
                    entry.size, entry.is_link});
    return true;
  });
  if (error != nullptr) {
    *error = std::move(result);
  } else {
    EXPECT_TRUE(result.ok()) << result.message();
  }
  return seen;
}

std::vector<std::string> Paths(const std::vector<Seen>& seen) {
  std::vector<std::string> paths;
  for (const Seen& s : seen) paths.push_back(s.path);
  return paths;
}

TEST(WalkTree, VisitsInPreorderByByteOrderOfNames) {
  TestTempDir dir;
  const std::string root = dir.Join("root");
  ASSERT_EQ(mkdir(root.c_str(), 0777), 0);
  // Upper case sorts before lower case, '_' between them, and a UTF-8 name
  // (first byte 0xC3) after all of ASCII, whatever the locale says.
  for (const char* name : {"b", "a", "B", "_", "\xC3\xA4", "a.b", "a0"}) {
    ASSERT_TRUE(WriteFile(root + "/" + name, name).ok());
  }
  // The byte '-' (0x2D) sorts before '.' (0x2E) and '0' (0x30), so "a-dir" and all below it come
  // between "a" and "a.b".
  ASSERT_EQ(mkdir((root + "/a-dir").c_str(), 0777), 0);
  ASSERT_TRUE(WriteFile(root + "/a-dir/z", "").ok());
  ASSERT_TRUE(WriteFile(root + "/a-dir/m", "12345").ok());
  ASSERT_EQ(mkdir((root + "/a-dir/empty").c_str(), 0777), 0);

  EXPECT_THAT(Paths(WalkAll(root)),
              ElementsAre(root, root + "/B", root + "/_", root + "/a", root + "/a-dir",
                          root + "/a-dir/empty", root + "/a-dir/m", root + "/a-dir/z",
                          root + "/a.b", root + "/a0", root + "/b", root + "/\xC3\xA4"));
}

TEST(WalkTree, ReportsNamesTypesAndSizesWithoutFollowingLinks) {
  TestTempDir dir;
  const std::string root = dir.Join("root");
  ASSERT_EQ(mkdir(root.c_str(), 0777), 0);
  ASSERT_EQ(mkdir((root + "/d").c_str(), 0777), 0);
  ASSERT_TRUE(WriteFile(root + "/d/f", "hello").ok());
  ASSERT_EQ(symlink("d", (root + "/link-to-d").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (root + "/x-dangling").c_str()), 0);

  const std::vector<Seen> seen = WalkAll(root);
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0].name, "root");
  EXPECT_TRUE(seen[0].is_directory);
  // The root and "d" are left out of this comparison since a directory's size depends on the file
  // system. The links' sizes are the lengths of their targets: 1 for "d", 7 for "nowhere".
  EXPECT_EQ((std::vector<Seen>(seen.begin() + 2, seen.end())),
            (std::vector<Seen>{{root + "/d/f", "f", false, 5},
                               {root + "/link-to-d", "link-to-d", false, 1, true},
                               {root + "/x-dangling", "x-dangling", false, 7, true}}));
  EXPECT_EQ(seen[1].path, root + "/d");
  EXPECT_TRUE(seen[1].is_directory);
}

TEST(WalkTree, JoinsChildPathsWithOneSlash) {
  TestTempDir dir;
  ASSERT_EQ(mkdir(dir.Join("root").c_str(), 0777), 0);
  ASSERT_TRUE(WriteFile(dir.Join("root/f"), "").ok());
  const struct {
    std::string root;
    std::string root_name;
    std::string child;
  } cases[] = {
      {dir.Join("root"), "root", dir.Join("root/f")},
      {dir.Join("root/"), "root", dir.Join("root/f")},
      {dir.Join("root//"), "root", dir.Join("root//f")},
      {dir.Join("./root"), "root", dir.Join("./root/f")},
  };
  // A root ending in a slash gets no further one and none is removed: "root//" gives "root//f",
  // while its name stays "root".
  for (const auto& c : cases) {
    const std::vector<Seen> seen = WalkAll(c.root);
    ASSERT_EQ(seen.size(), 2u) << c.root;
    EXPECT_EQ(seen[0].path, c.root);
    EXPECT_EQ(seen[0].name, c.root_name);
    EXPECT_EQ(seen[1].path, c.child);
    EXPECT_EQ(seen[1].name, "f");
  }
}

TEST(WalkTree, NamesTheFileSystemRootSlash) {
  std::vector<Seen> seen;
  EXPECT_TRUE(WalkTree("/", [&](const WalkEntry& entry) {
    seen.push_back({std::string(entry.path), std::string(entry.name), entry.is_directory, 0});
    return seen.size() < 2;
  }).ok());
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].path, "/");
  EXPECT_EQ(seen[0].name, "/");
  EXPECT_EQ(seen[1].path, "/" + seen[1].name);
}

TEST(WalkTree, RootThatIsAFileOrLinkIsTheOnlyEntry) {
  TestTempDir dir;
  ASSERT_TRUE(WriteFile(dir.Join("f"), "abc").ok());
  ASSERT_EQ(symlink(dir.path().c_str(), dir.Join("link").c_str()), 0);
  EXPECT_THAT(WalkAll(dir.Join("f")), ElementsAre(Seen{dir.Join("f"), "f", false, 3}));
  const std::vector<Seen> seen = WalkAll(dir.Join("link"));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FALSE(seen[0].is_directory);
}

TEST(WalkTree, VisitorCanStopTheWalk) {
  TestTempDir dir;
  for (const char* name : {"a", "b", "c"}) ASSERT_TRUE(WriteFile(dir.Join(name), "").ok());
  int visits = 0;
  // The count is 1 at the root, which goes on, and 2 at "a", which ends the walk and leaves two of
  // the four entries unvisited. Ending early counts as success.
  EXPECT_TRUE(WalkTree(dir.path(), [&](const WalkEntry&) { return ++visits < 2; }).ok());
  EXPECT_EQ(visits, 2);
}

TEST(WalkTree, MissingRootIsAnError) {
  TestTempDir dir;
  Status error;
  EXPECT_TRUE(WalkAll(dir.Join("missing"), &error).empty());
  ASSERT_FALSE(error.ok());
  EXPECT_EQ(error.message(), "lstat " + dir.Join("missing") + ": No such file or directory");
}

// Root reads every directory: without root, the walk stops at the locked one.
void ExpectAnUnreadableDirectoryStopsTheWalkAfterItsEntry(const TestTempDir& dir) {
  ASSERT_EQ(mkdir(dir.Join("a").c_str(), 0777), 0);
  ASSERT_EQ(mkdir(dir.Join("b").c_str(), 0777), 0);
  ASSERT_EQ(chmod(dir.Join("a").c_str(), 0), 0);
  Status error;
  // Examining "a" needs no permission on "a" itself, so its entry is visited before opening it
  // fails; "b" is never reached.
  EXPECT_THAT(Paths(WalkAll(dir.path(), &error)), ElementsAre(dir.path(), dir.Join("a")));
  // Comes before the assertion that may return, so the directory is made accessible again either
  // way.
  chmod(dir.Join("a").c_str(), 0777);
  ASSERT_FALSE(error.ok());
  EXPECT_EQ(error.message(), "open " + dir.Join("a") + ": Permission denied");
}

TEST(WalkTree, UnreadableDirectoryStopsTheWalkAfterItsEntry) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every directory";
  TestTempDir dir;
  ExpectAnUnreadableDirectoryStopsTheWalkAfterItsEntry(dir);
}

TEST(WalkTree, UnreadableDirectoryStopsTheWalkAfterItsEntryWithoutRoot) {
  TestTempDir dir;
  RunUnprivileged(dir.path(), [&] { ExpectAnUnreadableDirectoryStopsTheWalkAfterItsEntry(dir); });
}

// Counts ".", ".." and the descriptor of this listing too; the caller compares two counts, so
// these cancel out.
int CountOpenDescriptors() {
  int count = 0;
  DIR* fds = opendir("/proc/self/fd");
  if (fds == nullptr) return -1;
  while (readdir(fds) != nullptr) ++count;
  closedir(fds);
  return count;
}

// Builds base/d/d/.../d (`depth` levels) with a file "f" in the deepest
// directory and a file "g" beside each "d" at the upper levels, through
// relative opens since the full path is longer than the kernel accepts.
void MakeDeepTree(const std::string& base, int depth) {
  UniqueFd fd(open(base.c_str(), O_RDONLY | O_DIRECTORY));
  for (int level = 0; level < depth; ++level) {
    ASSERT_EQ(mkdirat(fd.get(), "d", 0777), 0) << level;
    ASSERT_TRUE(UniqueFd(openat(fd.get(), "g", O_WRONLY | O_CREAT, 0666)).valid());
    // Going down by one short name from the open directory keeps the path given to the kernel at
    // one letter.
    fd = UniqueFd(openat(fd.get(), "d", O_RDONLY | O_DIRECTORY));
    ASSERT_TRUE(fd.valid()) << level;
  }
  ASSERT_TRUE(UniqueFd(openat(fd.get(), "f", O_WRONLY | O_CREAT, 0666)).valid());
}

// Removes what MakeDeepTree made one level at a time from the top (moving
// base/d/d to base/d), so no path ever gets long.
void RemoveDeepTree(const std::string& base) {
  // With two levels, the first round removes base/g, lifts the inner "d" out as "next", empties
  // and removes the outer one and renames "next" to "d". The second round finds no "d/d" and
  // leaves the loop, and the last two calls remove "f" and the remaining "d".
  UniqueFd fd(open(base.c_str(), O_RDONLY | O_DIRECTORY));
  for (;;) {
    unlinkat(fd.get(), "g", 0);
    if (renameat(fd.get(), "d/d", fd.get(), "next") != 0) break;
    unlinkat(fd.get(), "d/g", 0);
    ASSERT_EQ(unlinkat(fd.get(), "d", AT_REMOVEDIR), 0);
    ASSERT_EQ(renameat(fd.get(), "next", fd.get(), "d"), 0);
  }
  unlinkat(fd.get(), "d/f", 0);
  unlinkat(fd.get(), "d", AT_REMOVEDIR);
}

TEST(WalkTree, WalksATenThousandLevelTreeWithFewDescriptors) {
  constexpr int kDepth = 10000;
  TestTempDir dir;
  MakeDeepTree(dir.path(), kDepth);
  const int descriptors_before = CountOpenDescriptors();
  int most_descriptors = 0;
  size_t entries = 0;
  size_t deepest_path = 0;
  int directories = 0;
  const auto error = WalkTree(dir.path(), [&](const WalkEntry& entry) {
    ++entries;
    directories += entry.is_directory;
    if (entry.name == "f") {
      deepest_path = entry.path.size();
      // Taken at the deepest file, where the walk has the most directories on its stack.
      most_descriptors = CountOpenDescriptors();
    }
    return true;
  });
  // Done before the assertions, so a failed walk still leaves no deep tree behind.
  RemoveDeepTree(dir.path());
  ASSERT_TRUE(error.ok()) << error.message();
  // The root and "f" make 2, and each of the 10000 levels adds a "d" and a "g": 20002 entries.
  EXPECT_EQ(entries, 2u + 2u * kDepth);
  EXPECT_EQ(directories, 1 + kDepth);
  EXPECT_EQ(deepest_path, dir.path().size() + 2u * kDepth + 2u);
  // The walk keeps 32 directories open at this depth; 40 leaves some room without letting the
  // number grow with depth.
  EXPECT_LE(most_descriptors - descriptors_before, 40);
}

TEST(WalkTree, DirectoryMovedAwayAboveTheOpenOnesIsAnError) {
  TestTempDir dir;
  MakeDeepTree(dir.path(), 50);
  // At the bottom only the 32 nearest directories are open; the one at depth
  // 19 is the nearest whose parent must be found again through "..".
  std::string depth_18 = dir.path();
  for (int i = 0; i < 18; ++i) depth_18 += "/d";
  const auto error = WalkTree(dir.path(), [&](const WalkEntry& entry) {
    if (entry.name == "f") {
      // The moved directory is still open in the walk, but its ".." is now the temporary
      // directory, whose inode differs from the one recorded for depth 18. The visitor returns
      // true, so the error can come only from the way back up.
      EXPECT_EQ(rename((depth_18 + "/d").c_str(), dir.Join("moved").c_str()), 0);
    }
    return true;
  });
  ASSERT_FALSE(error.ok());
  EXPECT_EQ(error.message(), "open " + depth_18 + ": Directory moved during the walk");
}

// Reading ahead on another thread changes nothing of what the visitor sees:
// entries, order, times, where an error stops the walk.
void ExpectTheWalkOfOneThread(const std::string& root) {
  SCOPED_TRACE(root);
  Status one_error, ahead_error;
  const std::vector<Seen> one = WalkAll(root, &one_error, WalkTree);
  EXPECT_EQ(WalkAll(root, &ahead_error, WalkTreeAhead), one);
  EXPECT_EQ(ahead_error.ok(), one_error.ok());
  EXPECT_EQ(ahead_error.message(), one_error.message());
  // Seen holds no times, so these come from walks of their own. Access times are not compared:
  // listing a directory can itself change them.
  auto times = [&](WalkFunction walk) {
    std::vector<std::pair<int64_t, int64_t>> seen;
    (void)walk(root, [&](const WalkEntry& entry) {
      seen.emplace_back(entry.times.last_write, entry.times.change);
      return true;
    });
    return seen;
  };
  EXPECT_EQ(times(WalkTreeAhead), times(WalkTree));
}

// Without status calls: the same entries, order, types and errors; no size
// for regular files and directories but the root (the test's file systems
// give types in their listings), a link's and a pipe's as before.
TEST(WalkTreeTypes, GivesTheWalksEntriesAndTypesWithoutSizes) {
  TestTempDir dir;
  const std::string root = dir.Join("root");
  ASSERT_EQ(mkdir(root.c_str(), 0777), 0);
  ASSERT_EQ(mkdir((root + "/d").c_str(), 0777), 0);
  ASSERT_EQ(mkdir((root + "/d/e").c_str(), 0777), 0);
  ASSERT_TRUE(WriteFile(root + "/d/e/f", "hello").ok());
  ASSERT_TRUE(WriteFile(root + "/D", "x").ok());
  ASSERT_EQ(symlink("d", (root + "/link-to-d").c_str()), 0);
  // Neither a regular file nor a directory, so WalkTreeTypes still makes a status call for it, as
  // it does for the link.
  ASSERT_EQ(mkfifo((root + "/pipe").c_str(), 0600), 0);
  ASSERT_TRUE(WriteFile(dir.Join("file"), "abc").ok());

  for (const std::string& start : {root, root + "/", dir.Join("file"), dir.Join("missing")}) {
    SCOPED_TRACE(start);
    Status full_error, types_error;
    std::vector<Seen> full = WalkAll(start, &full_error, WalkTree);
    const std::vector<Seen> types = WalkAll(start, &types_error, WalkTreeTypes);
    EXPECT_EQ(types_error.message(), full_error.message());
    ASSERT_EQ(types.size(), full.size());
    // Turns the full walk into what WalkTreeTypes should give. Starting at 1 spares the root,
    // which keeps its size, and the loop does nothing for a lone file or a missing root.
    for (size_t i = 1; i < full.size(); ++i) {
      if (full[i].name != "link-to-d" && full[i].name != "pipe") full[i].size = -1;
    }
    EXPECT_EQ(types, full);
  }
  // One entry's size, as the walk gives it: a link's own.
  EXPECT_EQ(EntrySize(root + "/d/e/f").value(), 5);
  EXPECT_EQ(EntrySize(root + "/link-to-d").value(), 1);
  EXPECT_EQ(EntrySize(root + "/none").message(), "lstat " + root + "/none: No such file or directory");
  // The link is not followed: what it points to is not walked again.
  EXPECT_THAT(Paths(WalkAll(root, nullptr, WalkTreeTypes)),
              ElementsAre(root, root + "/D", root + "/d", root + "/d/e", root + "/d/e/f",
                          root + "/link-to-d", root + "/pipe"));
}

TEST(WalkTreeAhead, GivesTheWalkOfOneThread) {
  TestTempDir dir;
  // More entries than the walker may run ahead, so it must wait for the
  // visitor, in folders of several batches and of none.
  const std::string big = dir.Join("big");
  ASSERT_EQ(mkdir(big.c_str(), 0777), 0);
  for (int d = 0; d < 12; ++d) {
    const std::string sub = big + "/d" + std::to_string(d);
    ASSERT_EQ(mkdir(sub.c_str(), 0777), 0);
    for (int f = 0; f < (d == 5 ? 1500 : 400); ++f) {
      ASSERT_TRUE(WriteFile(sub + "/f" + std::to_string(f), std::string(f % 13, 'x')).ok());
    }
  }
  ASSERT_EQ(mkdir((big + "/empty").c_str(), 0777), 0);
  ASSERT_EQ(symlink("d0", (big + "/link").c_str()), 0);
  ASSERT_TRUE(WriteFile(dir.Join("file"), "abc").ok());
  for (const std::string& root : {big, big + "/", big + "/d3/", dir.Join("file"), dir.Join("missing")}) {
    ExpectTheWalkOfOneThread(root);
  }
  // The root, 12 folders, 11 times 400 and 1500 files, then "empty" and the link: 5915 entries,
  // against 8 batches of 512, or 4096, that may wait in the queue.
  EXPECT_EQ(WalkAll(big, nullptr, WalkTreeAhead).size(), 1u + 12u + 11u * 400u + 1500u + 2u);
}

TEST(WalkTreeAhead, StopsWhereAnUnreadableDirectoryStopsTheWalk) {
  TestTempDir dir;
  ASSERT_EQ(mkdir(dir.Join("a").c_str(), 0777), 0);
  ASSERT_TRUE(WriteFile(dir.Join("a/f"), "").ok());
  ASSERT_EQ(mkdir(dir.Join("b").c_str(), 0777), 0);
  ASSERT_EQ(mkdir(dir.Join("c").c_str(), 0777), 0);
  ASSERT_EQ(chmod(dir.Join("b").c_str(), 0), 0);
  RunUnprivileged(dir.path(), [&] {
    Status error;
    // The four entries fill no batch, so this also shows that a part batch is delivered before the
    // error is returned. "c" would come after the failing "b" and is not seen.
    EXPECT_THAT(Paths(WalkAll(dir.path(), &error, WalkTreeAhead)),
                ElementsAre(dir.path(), dir.Join("a"), dir.Join("a/f"), dir.Join("b")));
    EXPECT_EQ(error.message(), "open " + dir.Join("b") + ": Permission denied");
  });
  chmod(dir.Join("b").c_str(), 0777);
}

TEST(WalkTreeAhead, VisitorCanStopTheWalk) {
  TestTempDir dir;
  for (int i = 0; i < 3000; ++i) ASSERT_TRUE(WriteFile(dir.Join("f" + std::to_string(i)), "").ok());
  // Batches hold 512 entries: 1 and 2 stop in the first, 600 in the second, and 2999 in the sixth
  // and last, which holds the remaining 441 of 3001.
  for (int stop_after : {1, 2, 600, 2999}) {
    int visits = 0;
    EXPECT_TRUE(WalkTreeAhead(dir.path(), [&](const WalkEntry&) { return ++visits < stop_after; }).ok());
    // Entries already read ahead must not reach the visitor after it has returned false.
    EXPECT_EQ(visits, stop_after);
  }
}

}  // namespace
}  // namespace orvane::platform
