/*
 * Exercises OutputFolder on a real temporary folder: a test opens an output location, writes into
 * it, then looks at the disk through plain system calls and the small helpers below. Two routes
 * are covered. CopyFile, WriteFile and MakeFolder give an entry its final name at once, while
 * StageCopy, Flush and Publish, in that order, hold a copy under a temporary name until it is
 * published. Folder modes and times wait for Finish, which therefore comes after the last entry.
 * Failures are mostly compared by their whole message, so a change of wording breaks these tests.
 */
#include "platform/output_folder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "platform/file_write.h"
#include "platform/test_temp_dir.h"
#include "gtest/gtest.h"

namespace orvane::platform {
namespace {

// Byte i is i * 7 + i / 251, cut to eight bits. The first term alone repeats every 256 bytes; the
// second breaks that, so byte 0 is 0 but byte 256 is 1793 mod 256 = 1, and a block copied to the
// wrong offset shows up. A shorter pattern is a prefix of a longer one.
std::string Pattern(size_t size) {
  std::string text(size, '\0');
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>(i * 7 + i / 251);
  return text;
}

bool Exists(const std::string& path) {
  struct stat st;
  // lstat looks at the link itself, so a link whose target is missing still counts as existing.
  return lstat(path.c_str(), &st) == 0;
}

// Names in a folder other than "." and "..", temporary files included.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  // A folder that cannot be opened gives the same empty list as an empty one.
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  // readdir promises no order; sorting lets callers compare with literal lists.
  std::sort(names.begin(), names.end());
  return names;
}

OutputFolder OpenOut(const std::string& location) {
  Result<OutputFolder> out = OutputFolder::Open(location);
  // ASSERT_TRUE returns without a value and so cannot stand in a function that answers one.
  EXPECT_TRUE(out.ok()) << out.message();
  return std::move(out).value();
}

TEST(OutputFolder, CopiesContentsOfAnySize) {
  TestTempDir dir;
  OutputFolder out = OpenOut(dir.Join("out"));
  // Nothing, one byte, 4096 bytes, and 3 MiB + 5 = 3145733 bytes, whose odd tail ends off any
  // block boundary.
  for (size_t size : {size_t{0}, size_t{1}, size_t{4096}, (size_t{3} << 20) + 5}) {
    const std::string contents = Pattern(size);
    ASSERT_TRUE(WriteFile(dir.Join("source"), contents).ok());
    // The size makes the name new in each round, since CopyFile refuses a name that already
    // exists.
    const std::string name = "copy" + std::to_string(size);
    const Status copied = out.CopyFile(dir.Join("source"), name);
    ASSERT_TRUE(copied.ok()) << copied.message();
    EXPECT_EQ(ReadAll(dir.Join("out/" + name)), contents) << size;
  }
}

TEST(OutputFolder, CreatesTheLocationAndWritesBelowIt) {
  TestTempDir dir;
  // None of "a", "a/b" and "a/b/out" exists yet, so Open has to make all three.
  OutputFolder out = OpenOut(dir.Join("a/b/out"));
  ASSERT_TRUE(out.MakeFolder("f", std::nullopt).ok());
  ASSERT_TRUE(out.MakeFolder("f/g", std::nullopt).ok());
  ASSERT_TRUE(out.WriteFile("f/g/note", "virtual").ok());
  EXPECT_EQ(ReadAll(dir.Join("a/b/out/f/g/note")), "virtual");
  // Names lists temporary files too, so this also shows that the write left none behind.
  EXPECT_EQ(Names(dir.Join("a/b/out/f/g")), std::vector<std::string>{"note"});
}

TEST(OutputFolder, CopiesFilesTheKernelReportsAsEmpty) {
  TestTempDir dir;
  OutputFolder out = OpenOut(dir.path());
  // Files in /proc report a size of 0 yet yield text when read, so a copy that went by the size
  // would come out empty.
  const Status copied = out.CopyFile("/proc/self/status", "copy");
  ASSERT_TRUE(copied.ok()) << copied.message();
  // The status text can change between two reads, so only a field that is sure to be there is
  // looked for.
  EXPECT_NE(ReadAll(dir.Join("copy")).find("Name:"), std::string::npos);
}

TEST(OutputFolder, CopiesAcrossFileSystems) {
  struct stat shm;
  if (stat("/dev/shm", &shm) != 0 || !S_ISDIR(shm.st_mode) || access("/dev/shm", W_OK) != 0) {
    GTEST_SKIP() << "no writable /dev/shm";
  }
  TestTempDir dir;
  const std::string contents = Pattern(200000);
  // The process id keeps test processes running at the same time off each other's file.
  const std::string source = "/dev/shm/orvane_copy_test_" + std::to_string(getpid());
  ASSERT_TRUE(WriteFile(source, contents).ok());
  OutputFolder out = OpenOut(dir.path());
  const Status copied = out.CopyFile(source, "copy");
  // Removed before the assertion, which leaves the test when it fails; the file lies outside
  // `dir`.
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
  // Three kinds of link: "inner" leads to a real folder, "victim" to a real file, and "new" to a
  // name that does not exist, where a create that followed the link would make a file in
  // "outside".
  ASSERT_EQ(symlink(dir.Join("outside").c_str(), dir.Join("out/folder/inner").c_str()), 0);
  ASSERT_EQ(symlink(dir.Join("outside/victim").c_str(), dir.Join("out/victim").c_str()), 0);
  ASSERT_EQ(symlink(dir.Join("outside/new").c_str(), dir.Join("out/new").c_str()), 0);
  ASSERT_TRUE(WriteFile(dir.Join("out/existing"), "old").ok());
  const std::string out_path = dir.Join("out");
  // The message names the link in the middle of the path, not the entry that was asked for below
  // it.
  const std::string through = "open " + out_path +
                              "/folder/inner: Is a symbolic link, which a commit never follows";
  // The calls run in order while this array is being initialised, so all eight have finished
  // before the first message is compared.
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
  // Neither "a" nor "new" has appeared on the far side of the links.
  EXPECT_EQ(Names(dir.Join("outside")), std::vector<std::string>{"victim"});
}

TEST(OutputFolder, RefusesSourcesThatCannotBeCopied) {
  TestTempDir dir;
  ASSERT_EQ(mkdir(dir.Join("folder").c_str(), 0777), 0);
  // Opening a fifo for reading normally blocks until a writer comes, and none ever does here;
  // reading /dev/zero would never reach an end. Both must be refused for this test to finish.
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
  // 06750 is setuid and setgid on top of 0750; the copy is expected to have 0750 alone.
  ASSERT_EQ(chmod(dir.Join("source").c_str(), 06750), 0);
  // utimensat takes the access time first, then the modification time.
  const struct timespec times[2] = {{1000000000, 123456789}, {1200000000, 987654321}};
  ASSERT_EQ(utimensat(AT_FDCWD, dir.Join("source").c_str(), times, 0), 0);
  OutputFolder out = OpenOut(dir.Join("out"));
  ASSERT_TRUE(out.CopyFile(dir.Join("source"), "copy").ok());
  // A folder keeps its source's bits and times, given once it is full:
  // entries made in it afterwards would move its modification time.
  ASSERT_TRUE(out.MakeFolder("locked", FolderSource{0500, times[0], times[1]}).ok());
  // Mode 0500 grants no write permission, so for a user other than root the entries below "locked"
  // can be made only because the mode is held back until Finish.
  ASSERT_TRUE(out.MakeFolder("locked/deeper", FolderSource{0700, {1300000000, 0}, {1400000000, 5}}).ok());
  ASSERT_TRUE(out.WriteFile("locked/inside", "written before the folder is locked").ok());
  ASSERT_TRUE(out.WriteFile("locked/deeper/inside", "written before the times are set").ok());
  ASSERT_TRUE(out.MakeFolder("made", std::nullopt).ok());
  ASSERT_TRUE(out.Finish().ok());
  struct stat st;
  ASSERT_EQ(stat(dir.Join("out/copy").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  // Reading the source may move its access time, but the copy must show the one from before the
  // read.
  EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
  EXPECT_EQ(st.st_atim.tv_nsec, 123456789);
  EXPECT_EQ(st.st_mtim.tv_sec, 1200000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 987654321);
  ASSERT_EQ(stat(dir.Join("out/locked").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0500u);
  EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
  EXPECT_EQ(st.st_mtim.tv_sec, 1200000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 987654321);
  ASSERT_EQ(stat(dir.Join("out/locked/deeper").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1400000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 5);
  EXPECT_EQ(ReadAll(dir.Join("out/locked/inside")), "written before the folder is locked");
  // A folder of no source keeps the time it was made.
  ASSERT_EQ(stat(dir.Join("out/made").c_str(), &st), 0);
  EXPECT_GT(st.st_mtim.tv_sec, 1400000000);
  // A regular file and a missing path both answer no source.
  EXPECT_FALSE(ReadFolderSource(dir.Join("out/copy")));
  EXPECT_FALSE(ReadFolderSource(dir.Join("none")));
  EXPECT_EQ(ReadFolderSource(dir.Join("out/locked/deeper"))->modified.tv_sec, 1400000000);
}

// Regression: a copy cut short left a truncated file under its final name.
TEST(OutputFolder, AFailedCopyLeavesNoFileAtAll) {
  TestTempDir dir;
  ASSERT_TRUE(WriteFile(dir.Join("source"), Pattern(100000)).ok());
  OutputFolder out = OpenOut(dir.Join("out"));
  Status copied;
  {
    // The 100000-byte copy breaks off at this limit. `limit` ends with the block, before the
    // checks, and `copied` is declared outside to outlive it.
    ScopedFileSizeLimit limit(50000);
    copied = out.CopyFile(dir.Join("source"), "copy");
  }
  EXPECT_EQ(copied.message(),
            "copy " + dir.Join("source") + " to " + dir.Join("out/copy") + ": File too large");
  EXPECT_TRUE(Names(dir.Join("out")).empty());
  EXPECT_FALSE(Exists(dir.Join("out/copy")));
}

// Keeps what a copy's read back gives it, and answers with `verdict`.
class RecordingCheck : public CopyCheck {
 public:
  explicit RecordingCheck(Status verdict = Status()) : verdict_(std::move(verdict)) {}
  // The check declines the source's bytes, so Source has nothing to record.
  bool WantsSource() const override { return false; }
  void Source(std::span<const uint8_t>) override {}
  // Appends, so bytes may arrive in several pieces; nothing clears them, so use one check per
  // copy.
  void Copy(std::span<const uint8_t> bytes) override { read_back_.append(bytes.begin(), bytes.end()); }
  Status Verdict() override { return verdict_; }
  const std::string& read_back() const { return read_back_; }

 private:
  Status verdict_;
  std::string read_back_;
};

// Staged copies stand under temporary names until each is published; one
// flush for all of them, then each is read back, named, or dropped.
TEST(OutputFolder, StagedCopiesTakeTheirNamesOnlyWhenPublished) {
  TestTempDir dir;
  OutputFolder out = OpenOut(dir.Join("out"));
  ASSERT_TRUE(out.MakeFolder("sub", std::nullopt).ok());
  const std::vector<std::pair<std::string, size_t>> files = {
      {"a", 0}, {"sub/b", 5000}, {"sub/c", (size_t{1} << 20) + 17}, {"d", 300}};
  std::vector<StagedFile> staged;
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string source = dir.Join("source" + std::to_string(i));
    // The index is added to the size: "sub/b" gets 5001 bytes and "d" 303.
    ASSERT_TRUE(WriteFile(source, Pattern(files[i].second + i)).ok());
    ASSERT_EQ(chmod(source.c_str(), 0640), 0);
    Result<StagedFile> file = out.StageCopy(source, files[i].first);
    ASSERT_TRUE(file.ok()) << file.message();
    // path() already answers the final path, although the bytes still stand under a temporary
    // name.
    EXPECT_EQ(file.value().path(), dir.Join("out/" + files[i].first));
    staged.push_back(std::move(file).value());
  }
  // Nothing under a final name yet: only the folder and temporary files.
  for (const std::string& folder : {dir.Join("out"), dir.Join("out/sub")}) {
    for (const std::string& name : Names(folder)) {
      if (name == "sub") continue;
      EXPECT_TRUE(name.starts_with(".orvane-") && name.ends_with(".part")) << name;
    }
  }
  out.Flush(staged, /*read_back=*/true);
  std::vector<RecordingCheck> checks(files.size());
  // Index 2, "sub/c", is left out on purpose: it is flushed but not published.
  for (size_t i : {size_t{0}, size_t{1}, size_t{3}}) {
    const Status published = out.Publish(staged[i], &checks[i]);
    ASSERT_TRUE(published.ok()) << published.message();
    EXPECT_EQ(checks[i].read_back(), Pattern(files[i].second + i)) << files[i].first;
  }
  // A second publish of the same file has nothing left to name.
  EXPECT_FALSE(out.Publish(staged[0]).ok());
  staged.clear();  // "sub/c" is dropped unpublished
  EXPECT_EQ(Names(dir.Join("out")), (std::vector<std::string>{"a", "d", "sub"}));
  EXPECT_EQ(Names(dir.Join("out/sub")), std::vector<std::string>{"b"});
  EXPECT_EQ(ReadAll(dir.Join("out/sub/b")), Pattern(5001));
  struct stat st;
  ASSERT_EQ(stat(dir.Join("out/d").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A copy whose read back is refused, or whose name was taken after it was
// staged, leaves nothing behind.
TEST(OutputFolder, APublishThatFailsLeavesNoFile) {
  TestTempDir dir;
  OutputFolder out = OpenOut(dir.Join("out"));
  ASSERT_TRUE(WriteFile(dir.Join("source"), Pattern(4000)).ok());
  std::vector<StagedFile> staged;
  for (const char* name : {"refused", "taken"}) {
    Result<StagedFile> file = out.StageCopy(dir.Join("source"), name);
    ASSERT_TRUE(file.ok()) << file.message();
    staged.push_back(std::move(file).value());
  }
  // The name is taken only after staging, so the clash can first be met in Publish.
  ASSERT_TRUE(WriteFile(dir.Join("out/taken"), "already here").ok());
  out.Flush(staged, /*read_back=*/true);
  RecordingCheck refuse(Status::Error("the copy's digest differs"));
  EXPECT_EQ(out.Publish(staged[0], &refuse).message(), "the copy's digest differs");
  EXPECT_EQ(out.Publish(staged[1]).message(), "create " + dir.Join("out/taken") + ": File exists");
  // `staged` is still alive here, so the failed Publish calls themselves removed the temporary
  // files, not the destructors.
  EXPECT_EQ(Names(dir.Join("out")), std::vector<std::string>{"taken"});
  EXPECT_EQ(ReadAll(dir.Join("out/taken")), "already here");
}

}  // namespace
}  // namespace orvane::platform
