/*
 * Runs Commit on an in-memory store and a real temporary directory, then compares the status
 * message and what stands on disk with what is expected. A test puts records below the output
 * root, writes their sources under "in", sets the output location and commits; the location has to
 * be set first, or the commit ends before looking at the rest. CommitTest gives a test one ready
 * store, while CopiesFixture is built inside loops so that each number of parallel copies starts
 * from an empty location. Failure tests look at the disk as well as the message, because a right
 * message alone would not show that something had been written.
 */
#include "output/commit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "jobs/job.h"
#include "store/mem_store.h"
#include "platform/file_write.h"
#include "platform/test_temp_dir.h"
#include "store/store_fixture.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing::readFile;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Passed as the last argument of PutChild, it links a record into the output graph, the one Commit
// walks.
constexpr auto kOutput = v1::GRAPH_TYPE_OUTPUT;

// Every entry below root, relative, sorted.
std::vector<std::string> tree(const std::string& root) {
  // A root that does not exist gives an empty list, so a test can expect "nothing written" whether
  // or not the output folder itself was made.
  std::vector<std::string> out;
  if (!fs::exists(root)) return out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // The trailing slash tells a folder from an empty file of the same name: a folder "x" is
    // listed as "x/", a file as "x".
    out.push_back(fs::relative(entry.path(), root).string() + (entry.is_directory() ? "/" : ""));
  }
  // Directory iteration has no fixed order, so the list is sorted by byte value. Capitals come
  // before small letters and a folder before its contents, as in "Series 1/", "Series 1/a.txt",
  // "edited.txt"; expected lists have to be written in that order, and binary_search on the result
  // relies on it.
  std::sort(out.begin(), out.end());
  return out;
}

// The fields become top-level metadata in the order given, under the "orvane" namespace and
// without children. Nothing removes duplicates, so a caller that passes a name twice gets two
// nodes.
Record record(v1::RecordType typ, const std::string& path,
              std::vector<std::pair<std::string, std::string>> fields = {}) {
  Record r;
  r.typ = typ;
  r.path = path;
  for (const auto& [name, value] : fields) {
    r.metadata.push_back(MetaNode{Field::make("orvane", name, value), {}});
  }
  return r;
}

// A store whose output graph the tests arrange directly, with sources in
// dir/in and the output location dir/out.
class CommitTest : public ::testing::Test {
 protected:
  // Only the source folder is created. The output folder is left out on purpose of these tests: a
  // failed commit can then be checked by the folder still being absent.
  CommitTest() : in_(dir_.Join("in")), out_(dir_.Join("out")) {
    fs::create_directory(in_);
    SetLocation(out_);
  }

  // A test may call this again to move the location. The commit reads the first value, so the new
  // one has to take the place of the old, which the loop over bag cases relies on.
  void SetLocation(const std::string& location) {
    store_.UpdateField(kOutputRootId, nullptr, true, Field::make("orvane", "output_location", location));
  }

  // A file on disk and its record under parent in the output graph.
  int32_t File(int32_t parent, const std::string& name, const std::string& contents,
               std::vector<std::pair<std::string, std::string>> fields = {}) {
    // Sources lie flat in one folder whatever the parent is, so a name must be unique within a
    // test; a second file of that name would overwrite the first one's bytes. To get equal output
    // names, pass an output_name instead.
    const std::string path = in_ + "/" + name;
    EXPECT_TRUE(platform::WriteFile(path, contents).ok());
    // The name on disk becomes the input name unless the caller gives one. File(root, "b.txt",
    // "beta", {{"input_name", "edited.txt"}}) therefore reads in/b.txt and is written as
    // "edited.txt".
    if (std::none_of(fields.begin(), fields.end(),
                     [](const auto& f) { return f.first == "input_name"; })) {
      fields.insert(fields.begin(), {"input_name", name});
    }
    return store_.PutChild(parent, record(v1::RECORD_TYPE_FILE, path, fields), kOutput);
  }

  int32_t Folder(int32_t parent, const std::string& name,
                 std::vector<std::pair<std::string, std::string>> fields = {}) {
    // Goes in front of the caller's fields, yet an output_name among them still decides the name,
    // since it outranks input_name wherever it stands.
    fields.insert(fields.begin(), {"input_name", name});
    // The path is made up and needs no folder on disk. Tests about modes or times put a record
    // with a real path instead, because there the source folder is what the commit takes them
    // from.
    return store_.PutChild(parent, record(v1::RECORD_TYPE_DIRECTORY, "/src/" + name, fields),
                           kOutput);
  }

  // Must stay declared before in_ and out_: members are initialised in declaration order, and both
  // paths are built by calling Join on this one.
  platform::TestTempDir dir_;
  const std::string in_;
  const std::string out_;
  MemStore store_;
};

TEST(OutputName, TakesTheFirstNameThatIsThere) {
  struct Case {
    Record record;
    std::string want;
  };
  Record nested = record(v1::RECORD_TYPE_FILE, "/a/path.txt", {{"input_name", "in"}});
  // Hangs the output name below the input_name node. The expected "deep" shows that the search
  // goes down into children, and that output_name wins even against an input_name met earlier and
  // higher up.
  nested.metadata.front().children.push_back(
      MetaNode{Field::make("orvane", "output_name", "deep"), {}});
  // The order is output_name, then input_name, then the last part of the path, split at either
  // kind of slash with trailing slashes dropped. A path with no last part, "" or "/", gives ".", a
  // name that Commit refuses later.
  const Case cases[] = {
      {record(v1::RECORD_TYPE_FILE, "/a/path.txt", {{"input_name", "in"}, {"output_name", "out"}}),
       "out"},
      {record(v1::RECORD_TYPE_FILE, "/a/path.txt", {{"input_name", "in"}}), "in"},
      {nested, "deep"},
      {record(v1::RECORD_TYPE_FILE, "/a/path.txt"), "path.txt"},
      {record(v1::RECORD_TYPE_FILE, "C:\\a\\win.txt"), "win.txt"},
      {record(v1::RECORD_TYPE_DIRECTORY, "/a/folder//"), "folder"},
      {record(v1::RECORD_TYPE_FILE, "bare"), "bare"},
      {record(v1::RECORD_TYPE_FILE, ""), "."},
      {record(v1::RECORD_TYPE_FILE, "/"), "."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record.path);
    EXPECT_EQ(outputName(c.record), c.want);
  }
}

TEST_F(CommitTest, WritesFoldersFilesAndVirtualFiles) {
  const int32_t folder = Folder(kOutputRootId, "src-name", {{"output_name", "Series 1"}});
  File(folder, "a.txt", "alpha");
  File(kOutputRootId, "b.txt", "beta", {{"input_name", "edited.txt"}});
  File(kOutputRootId, "c.txt", "gamma", {{"output_name", "out.txt"}});
  const int32_t note =
      store_.PutChild(kOutputRootId, record(v1::RECORD_TYPE_VIRTUAL_FILE, "note.txt"), kOutput);
  store_.PutContents(note, "virtual");
  // An archive is not a type the commit writes. It must neither fail the commit nor show up in the
  // listing below.
  store_.PutChild(kOutputRootId, record(v1::RECORD_TYPE_ARCHIVE, "/x.zip"), kOutput);

  ASSERT_TRUE(Commit(store_).ok());
  EXPECT_THAT(tree(out_),
              ElementsAre("Series 1/", "Series 1/a.txt", "edited.txt", "note.txt", "out.txt"));
  EXPECT_EQ(readFile(out_ + "/Series 1/a.txt"), "alpha");
  EXPECT_EQ(readFile(out_ + "/edited.txt"), "beta");
  EXPECT_EQ(readFile(out_ + "/out.txt"), "gamma");
  EXPECT_EQ(readFile(out_ + "/note.txt"), "virtual");
}

TEST_F(CommitTest, VirtualFileWithoutContentsIsWrittenEmpty) {
  store_.PutChild(kOutputRootId, record(v1::RECORD_TYPE_VIRTUAL_FILE, "empty.txt"), kOutput);
  ASSERT_TRUE(Commit(store_).ok());
  EXPECT_TRUE(fs::is_regular_file(out_ + "/empty.txt"));
  EXPECT_EQ(fs::file_size(out_ + "/empty.txt"), 0u);
}

TEST_F(CommitTest, CreatesTheLocationWithItsParentsAndCleansIt) {
  // Cleaned step by step: "." and the doubled slash drop out, "er/.." cancels, the last slash
  // goes, leaving x/deep/location. None of these folders exists beforehand, so the parents have to
  // be made too.
  SetLocation(dir_.Join("x/./deep//er/../location/"));
  File(kOutputRootId, "a", "a");
  ASSERT_TRUE(Commit(store_).ok());
  EXPECT_EQ(readFile(dir_.Join("x/deep/location/a")), "a");
}

TEST_F(CommitTest, WithoutLocationWritesNothing) {
  // A new store is needed because the fixture's constructor has already set a location in its own.
  MemStore store;
  store.PutChild(kOutputRootId, record(v1::RECORD_TYPE_DIRECTORY, "/d", {{"input_name", "d"}}), kOutput);
  EXPECT_EQ(Commit(store).message(), "output location has not been set");
  // An empty value counts as no location at all and gives the same message as a missing field.
  store.UpdateField(kOutputRootId, nullptr, true, Field::make("orvane", "output_location", ""));
  EXPECT_EQ(Commit(store).message(), "output location has not been set");
  // Only the source folder made by the fixture may be there; the record "d" must not have become a
  // folder anywhere.
  EXPECT_THAT(tree(dir_.path()), ElementsAre("in/"));
}

// Regression: a second commit into the same location silently replaced the
// files the first had written.
TEST_F(CommitTest, SecondCommitFailsAtTheFirstEntryThatStandsAlready) {
  File(kOutputRootId, "a-top.txt", "first");
  const int32_t folder = Folder(kOutputRootId, "folder");
  File(folder, "inner.txt", "inner");
  ASSERT_TRUE(Commit(store_).ok());

  // Changes the source between the two commits, so a replaced copy would show in its contents and
  // not just in the message.
  ASSERT_TRUE(platform::WriteFile(in_ + "/a-top.txt", "second").ok());
  const Status s = Commit(store_);
  EXPECT_EQ(s.message(), "error executing copy from " + in_ + "/a-top.txt to " + out_ +
                             "/a-top.txt, got create " + out_ + "/a-top.txt: File exists");
  EXPECT_EQ(readFile(out_ + "/a-top.txt"), "first");

  // With the file out of the way the second commit gets past it and meets the folder. An existing
  // folder is an error as well: the commit does not merge into it.
  fs::remove(out_ + "/a-top.txt");
  EXPECT_EQ(Commit(store_).message(), "mkdir " + out_ + "/folder: File exists");
}

// Regression: the location stayed after a commit of a bag, and a second
// commit wrote a plain folder inside the bag with a success notice.
TEST_F(CommitTest, ACommitAfterABagAtTheSameLocationFailsAndWritesNothing) {
  const int32_t declaration =
      store_.PutChild(kOutputRootId, record(v1::RECORD_TYPE_VIRTUAL_FILE, "bagit.txt"), kOutput);
  store_.PutContents(declaration, "BagIt-Version: 1.0\n");
  ASSERT_TRUE(Commit(store_).ok());

  // A second store with the same location has no bagit.txt record of its own, so the refusal can
  // only come from what stands on disk.
  MemStore second;
  second.UpdateField(kOutputRootId, nullptr, true, Field::make("orvane", "output_location", out_));
  ASSERT_TRUE(platform::WriteFile(in_ + "/later.txt", "later").ok());
  second.PutChild(kOutputRootId,
                  record(v1::RECORD_TYPE_FILE, in_ + "/later.txt", {{"input_name", "later.txt"}}),
                  kOutput);
  EXPECT_EQ(Commit(second).message(), "output location \"" + out_ +
                                          "\" holds a bag (bagit.txt): choose another output directory");
  EXPECT_THAT(tree(out_), ElementsAre("bagit.txt"));
}

TEST_F(CommitTest, WhatCountsAsABagAtTheLocation) {
  struct Case {
    // Labels the case in the trace when an expectation fails.
    const char* what;
    std::function<void(const std::string&)> make;
    bool refused;
  };
  // The ASSERT inside a lambda leaves only that lambda, not the test. The dangling link counts as
  // a bag because the name itself is what matters, so the check must not follow the link; a
  // bagit.txt in a subfolder or in other letter case does not count.
  const std::vector<Case> cases = {
      {"file", [](const std::string& at) { ASSERT_TRUE(platform::WriteFile(at + "/bagit.txt", "").ok()); }, true},
      {"folder", [](const std::string& at) { fs::create_directory(at + "/bagit.txt"); }, true},
      {"dangling link", [](const std::string& at) { fs::create_symlink("/nowhere", at + "/bagit.txt"); }, true},
      {"below the top", [](const std::string& at) {
         fs::create_directory(at + "/sub");
         ASSERT_TRUE(platform::WriteFile(at + "/sub/bagit.txt", "").ok());
       }, false},
      {"other case", [](const std::string& at) { ASSERT_TRUE(platform::WriteFile(at + "/BagIt.txt", "").ok()); }, false},
  };
  File(kOutputRootId, "a.txt", "alpha");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The address difference is the index of the case in the vector, giving "bag-0", "bag-1" and
    // so on. It works because c is a reference into cases; a copy would have an unrelated address.
    const std::string location = dir_.Join(std::string("bag-") + std::to_string(&c - cases.data()));
    fs::create_directory(location);
    c.make(location);
    SetLocation(location);
    // The same store is committed for each case, which works because a commit leaves the output
    // graph as it was.
    const Status s = Commit(store_);
    EXPECT_EQ(!s.ok(), c.refused) << s.message();
    // The ordinary file must arrive exactly when the location was accepted, so a refusal that came
    // after some writing would fail here.
    EXPECT_EQ(fs::exists(location + "/a.txt"), !c.refused);
  }
}

// Regression: a symbolic link standing in the output location where the commit
// writes made it overwrite, or create, the file the link points to.
TEST_F(CommitTest, NeverWritesThroughALink) {
  const std::string outside = dir_.Join("outside");
  fs::create_directory(outside);
  ASSERT_TRUE(platform::WriteFile(outside + "/victim", "keep").ok());
  fs::create_directory(out_);
  struct Case {
    std::string link;    // in the output location
    std::string target;  // outside it
    std::string message;
  };
  // The three links cover different ways through: one to an existing file, which could be
  // overwritten, one to a missing file, which an open that creates could bring into being, and one
  // to a folder, in which files could be placed.
  const std::vector<Case> cases = {
      {"a.txt", outside + "/victim",
       "error executing copy from " + in_ + "/a.txt to " + out_ + "/a.txt, got create " + out_ +
           "/a.txt: File exists"},
      {"a.txt", outside + "/created",
       "error executing copy from " + in_ + "/a.txt to " + out_ + "/a.txt, got create " + out_ +
           "/a.txt: File exists"},
      {"folder", outside, "mkdir " + out_ + "/folder: File exists"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    MemStore store;
    store.UpdateField(kOutputRootId, nullptr, true, Field::make("orvane", "output_location", out_));
    ASSERT_TRUE(platform::WriteFile(in_ + "/a.txt", "payload").ok());
    // The 2 is the id of the output root. The two file records below have no name field, so they
    // take "a.txt" from the end of their path.
    const int32_t folder = store.PutChild(
        2, record(v1::RECORD_TYPE_DIRECTORY, in_, {{"input_name", "folder"}}), kOutput);
    store.PutChild(folder, record(v1::RECORD_TYPE_FILE, in_ + "/a.txt"), kOutput);
    store.PutChild(kOutputRootId, record(v1::RECORD_TYPE_FILE, in_ + "/a.txt"), kOutput);
    fs::create_symlink(c.target, out_ + "/" + c.link);
    EXPECT_EQ(Commit(store).message(), c.message);
    // Clears the location for the next case. Removing a link takes away the link and not its
    // target; the folder is there in the first two cases because it is written before the linked
    // file is reached.
    fs::remove(out_ + "/" + c.link);
    fs::remove_all(out_ + "/folder");
    fs::remove(out_ + "/a.txt");
  }
  EXPECT_EQ(readFile(outside + "/victim"), "keep");
  EXPECT_FALSE(fs::exists(outside + "/created"));
  // This file would exist if the folder link had been followed and the folder's contents written
  // through it.
  EXPECT_FALSE(fs::exists(outside + "/a.txt"));
}

TEST_F(CommitTest, KeepsPermissionsTimesAndHolesButNoSetuid) {
  const std::string source_folder = dir_.Join("private");
  fs::create_directory(source_folder);
  ASSERT_EQ(chmod(source_folder.c_str(), 0700), 0);
  // Uses the real path of the folder, so its mode 0700 is there to be copied. The file put below
  // it has its source in dir/in, which shows that folder and file sources are independent.
  const int32_t folder = store_.PutChild(
      2, record(v1::RECORD_TYPE_DIRECTORY, source_folder, {{"input_name", "private"}}), kOutput);
  File(folder, "secret", "contents");
  ASSERT_EQ(chmod((in_ + "/secret").c_str(), 0600), 0);
  File(kOutputRootId, "tool", "#!/bin/sh\n");
  // Mode 04755 is setuid plus 0755; the copy is expected to have 0755, the permission bits alone.
  ASSERT_EQ(chmod((in_ + "/tool").c_str(), 04755), 0);
  // 64 MiB with one byte at the end: a copy that fills the hole takes 64 MiB.
  const std::string sparse = in_ + "/sparse";
  {
    FILE* f = fopen(sparse.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // Seeks to 67108863, one short of 64 MiB, so the single byte written next makes the size
    // exactly 67108864 and leaves a hole before it.
    ASSERT_EQ(fseeko(f, (off_t{64} << 20) - 1, SEEK_SET), 0);
    fputc('x', f);
    fclose(f);
  }
  store_.PutChild(kOutputRootId, record(v1::RECORD_TYPE_FILE, sparse, {{"input_name", "sparse"}}), kOutput);
  // The first entry is the access time and the second the modification time. The access time is
  // older than the modification time, so reading the source can move it; the copy must carry the
  // value from before the commit read it.
  const timespec times[2] = {{1000000000, 123456789}, {1200000000, 987654321}};
  // Set after the contents and the mode are in place, since a later write would move the
  // modification time again.
  ASSERT_EQ(utimensat(AT_FDCWD, (in_ + "/secret").c_str(), times, 0), 0);

  ASSERT_TRUE(Commit(store_).ok());
  struct stat st;
  ASSERT_EQ(stat((out_ + "/private").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(stat((out_ + "/private/secret").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
  EXPECT_EQ(st.st_mtim.tv_sec, 1200000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 987654321);
  ASSERT_EQ(stat((out_ + "/tool").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  ASSERT_EQ(stat((out_ + "/sparse").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, off_t{64} << 20);
  struct stat original;
  ASSERT_EQ(stat(sparse.c_str(), &original), 0);
  // Where the source is sparse, so is the copy.
  if (original.st_blocks * 512 < (off_t{1} << 20)) {
    EXPECT_LT(st.st_blocks * 512, off_t{1} << 20);
  }
  EXPECT_EQ(readFile(out_ + "/sparse"), readFile(sparse));
}

// Folders from disk, in a plain copy and in a bag, keep their modification
// times, which writing their contents would otherwise move; folders the
// commit makes itself (a bag's data/, a new parent) keep the commit's time.
TEST_F(CommitTest, FoldersKeepTheirTimesAndMadeOnesTheCommits) {
  for (const bool bag : {false, true}) {
    SCOPED_TRACE(bag ? "bag" : "plain");
    MemStore store;
    const std::string in = dir_.Join(bag ? "bag-in" : "plain-in");
    const std::string out = dir_.Join(bag ? "bag-out" : "plain-out");
    store.UpdateField(kOutputRootId, nullptr, true, Field::make("orvane", "output_location", out));
    fs::create_directories(in + "/photos/2019");
    ASSERT_TRUE(platform::WriteFile(in + "/photos/a.jpg", "a").ok());
    ASSERT_TRUE(platform::WriteFile(in + "/photos/2019/b.jpg", "b").ok());
    const timespec photos[2] = {{900000000, 1}, {1000000000, 2}};
    const timespec year[2] = {{1000000000, 3}, {1100000000, 4}};
    // The times are set after both files and the subfolder exist, because adding an entry to a
    // folder moves its modification time. Setting the subfolder's times afterwards leaves the
    // parent's modification time alone.
    ASSERT_EQ(utimensat(AT_FDCWD, (in + "/photos").c_str(), photos, 0), 0);
    ASSERT_EQ(utimensat(AT_FDCWD, (in + "/photos/2019").c_str(), year, 0), 0);
    const auto put = [&](int32_t parent, v1::RecordType typ, const std::string& path, const std::string& name) {
      return store.PutChild(parent, record(typ, path, {{"input_name", name}}), kOutput);
    };
    // A virtual directory with an empty path has no folder on disk to take times from, so its time
    // is expected to be that of the commit.
    const int32_t made = put(kOutputRootId, v1::RECORD_TYPE_VIRTUAL_DIRECTORY, "", "new");
    const int32_t folder = put(made, v1::RECORD_TYPE_DIRECTORY, in + "/photos", "photos");
    put(folder, v1::RECORD_TYPE_FILE, in + "/photos/a.jpg", "a.jpg");
    const int32_t sub = put(folder, v1::RECORD_TYPE_DIRECTORY, in + "/photos/2019", "2019");
    put(sub, v1::RECORD_TYPE_FILE, in + "/photos/2019/b.jpg", "b.jpg");
    if (bag) {
      ASSERT_TRUE(Job("sha256", "", store).ok());
      ASSERT_TRUE(Job("bagit", "", store).ok());
    }
    // Taken in whole seconds, so the comparisons below use tv_sec only and allow a folder made
    // within the same second.
    const time_t before = time(nullptr);
    ASSERT_TRUE(Commit(store).ok());
    // The bagit job moves the payload into data/, so the same folders are looked up one level
    // deeper in the bag case.
    const std::string top = bag ? out + "/data" : out;
    const auto modified = [](const std::string& path) {
      struct stat st {};
      // An EXPECT, as ASSERT cannot be used in a function that returns a value. If stat fails, the
      // zeroed struct gives time 0 and the caller's comparison fails too.
      EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
      return st.st_mtim;
    };
    EXPECT_EQ(modified(top + "/new/photos").tv_sec, 1000000000);
    EXPECT_EQ(modified(top + "/new/photos").tv_nsec, 2);
    EXPECT_EQ(modified(top + "/new/photos/2019").tv_sec, 1100000000);
    EXPECT_EQ(modified(top + "/new/photos/2019").tv_nsec, 4);
    EXPECT_GE(modified(top + "/new").tv_sec, before);
    if (bag) {
      EXPECT_GE(modified(out + "/data").tv_sec, before);
    }
  }
}

// A bag needs UTF-8 names; a plain copy keeps every name as its bytes are.
TEST_F(CommitTest, APlainCopyKeepsNamesThatAreNotUtf8) {
  // The hex escape ends at the dot, which is not a hex digit, so the name holds the single byte
  // E9. On its own before a dot that byte is not valid UTF-8.
  File(kOutputRootId, "caf\xE9.txt", "latin-1");
  ASSERT_TRUE(Commit(store_).ok());
  EXPECT_EQ(readFile(out_ + "/caf\xE9.txt"), "latin-1");
}

// Regression: a record whose file was (or linked to) a device such as
// /dev/zero made the commit copy for ever.
TEST_F(CommitTest, ASourceThatIsNotARegularFileFailsAtOnce) {
  // The record points at a link, so the kind of file has to be judged by what the link leads to.
  // /dev/zero never reaches an end, and a copy that read until end of file would not return.
  fs::create_symlink("/dev/zero", in_ + "/zero");
  store_.PutChild(kOutputRootId, record(v1::RECORD_TYPE_FILE, in_ + "/zero"), kOutput);
  EXPECT_EQ(Commit(store_).message(), "error executing copy from " + in_ + "/zero to " + out_ +
                                          "/zero, got not a regular file: " + in_ + "/zero");
  EXPECT_THAT(tree(out_), IsEmpty());
}

// Regression: a commit cut short left a truncated file under its final name.
TEST_F(CommitTest, AFailedCopyLeavesNeitherAFinalNorATemporaryFile) {
  File(kOutputRootId, "a.txt", "small");
  File(kOutputRootId, "b.txt", std::string(100000, 'b'));
  Status s;
  {
    // Limits the size of files this process may write, after both sources exist. The 5 bytes of
    // a.txt fit, while b.txt fails partway through its 100000; the scope ends the limit before the
    // results are checked.
    platform::ScopedFileSizeLimit limit(50000);
    s = Commit(store_);
  }
  EXPECT_EQ(s.message(), "error executing copy from " + in_ + "/b.txt to " + out_ +
                             "/b.txt, got copy " + in_ + "/b.txt to " + out_ +
                             "/b.txt: File too large");
  // The file finished before the failure stays. The listing would also show a leftover temporary
  // file, since hidden names are not filtered out.
  EXPECT_THAT(tree(out_), ElementsAre("a.txt"));
}

TEST_F(CommitTest, MissingSourceStopsTheCommitThere) {
  File(kOutputRootId, "a.txt", "a");
  File(kOutputRootId, "b.txt", "b");
  File(kOutputRootId, "c.txt", "c");
  fs::remove(in_ + "/b.txt");
  const Status s = Commit(store_);
  EXPECT_EQ(s.message(), "error executing copy from " + in_ + "/b.txt to " + out_ +
                             "/b.txt, got open " + in_ + "/b.txt: No such file or directory");
  // With one copy at a time, a.txt from before the failure stands and c.txt from after it does
  // not.
  EXPECT_THAT(tree(out_), ElementsAre("a.txt"));
}

TEST_F(CommitTest, SourceWithNulFailsWithItsText) {
  store_.PutChild(
      2, record(v1::RECORD_TYPE_FILE, in_ + std::string("/a\0b", 4), {{"input_name", "a"}}),
      kOutput);
  EXPECT_EQ(Commit(store_).message(),
            "error creating source name " + in_ + "/a\\x00b, got the path holds a NUL byte");
}

// Regression: a client-set or ingested output name such as ".." or "a/b" made
// the commit write outside the output location or into another folder.
TEST_F(CommitTest, UnusableNamesFailBeforeAnythingIsWritten) {
  // The NUL name needs its explicit length of 3. The empty name matters as well: an output_name
  // that is present but empty is taken as it is and refused, without falling back to the input
  // name "safe".
  const std::string names[] = {"..", ".", "", "a/b", "../escape", "/abs", std::string("a\0b", 3)};
  for (const std::string& name : names) {
    for (v1::RecordType typ :
         {v1::RECORD_TYPE_FILE, v1::RECORD_TYPE_DIRECTORY, v1::RECORD_TYPE_VIRTUAL_DIRECTORY,
          v1::RECORD_TYPE_VIRTUAL_FILE}) {
      SCOPED_TRACE(name + " as type " + std::to_string(typ));
      MemStore store;
      store.UpdateField(kOutputRootId, nullptr, true, Field::make("orvane", "output_location", out_));
      const std::string source = in_ + "/src";
      ASSERT_TRUE(platform::WriteFile(source, "data").ok());
      // A valid folder comes before the bad record in the plan. It must not be created either,
      // which shows that the whole graph is checked before the first write.
      const int32_t folder = store.PutChild(
          2, record(v1::RECORD_TYPE_DIRECTORY, "/d", {{"input_name", "inner"}}), kOutput);
      const int32_t id = store.PutChild(
          folder, record(typ, source, {{"input_name", "safe"}, {"output_name", name}}), kOutput);
      const Status s = Commit(store);
      EXPECT_FALSE(s.ok());
      EXPECT_THAT(s.message(), ::testing::HasSubstr("of record " + std::to_string(id) +
                                                    " is not a usable file name"));
      // Lists the whole temporary directory and not just the output location, so a name such as
      // "../escape" would be noticed wherever it landed inside it.
      EXPECT_THAT(tree(dir_.path()), ElementsAre("in/", "in/src"));
    }
  }
}

TEST_F(CommitTest, PathFallbackNamesAreCheckedToo) {
  // The record has no name field and its path has no last part, so its name becomes ".". Names
  // derived from a path go through the same check as names set in fields.
  store_.PutChild(kOutputRootId, record(v1::RECORD_TYPE_DIRECTORY, "/"), kOutput);
  EXPECT_THAT(Commit(store_).message(), ::testing::HasSubstr("output name \".\" of record"));
  EXPECT_FALSE(fs::exists(out_));
}

// Regression: two records of one folder with the same output name were both
// written to one path, the second silently replacing the first.
TEST_F(CommitTest, SameNameTwiceInOneFolderFailsBeforeWriting) {
  const int32_t a = File(kOutputRootId, "a.txt", "first");
  const int32_t b = File(kOutputRootId, "b.txt", "second", {{"output_name", "a.txt"}});
  const Status s = Commit(store_);
  // The later record is the one named as failing, and the earlier one as the holder of the name.
  EXPECT_EQ(s.message(), "output name \"a.txt\" of record " + std::to_string(b) +
                             " is already used by record " + std::to_string(a) +
                             " in the same folder");
  EXPECT_FALSE(fs::exists(out_));

  MemStore store;  // the same name in different folders is fine
  store.UpdateField(kOutputRootId, nullptr, true, Field::make("orvane", "output_location", out_));
  for (const char* folder : {"x", "y"}) {
    const int32_t f = store.PutChild(
        2, record(v1::RECORD_TYPE_DIRECTORY, "/d", {{"input_name", folder}}), kOutput);
    // Both records use the source that File wrote at the start of the test, so one source may be
    // committed to several places.
    store.PutChild(f, record(v1::RECORD_TYPE_FILE, in_ + "/a.txt", {{"input_name", "a.txt"}}),
                   kOutput);
  }
  ASSERT_TRUE(Commit(store).ok());
  EXPECT_THAT(tree(out_), ElementsAre("x/", "x/a.txt", "y/", "y/a.txt"));
}

// Regression: a record linked below a file was written into the folder of the
// file's previous sibling folder, or straight into the output location.
TEST_F(CommitTest, RecordBelowAFileFailsBeforeWriting) {
  Folder(kOutputRootId, "a-folder");
  const int32_t file = File(kOutputRootId, "b.txt", "b");
  // Gives a file's id as the parent. The folder added first matters: without it there would be no
  // sibling folder for the child to land in by mistake.
  const int32_t child = File(file, "c.txt", "c");
  const Status s = Commit(store_);
  EXPECT_EQ(s.message(), "record " + std::to_string(child) +
                             " (\"c.txt\") cannot be committed: its parent in the output graph "
                             "is not a folder");
  EXPECT_FALSE(fs::exists(out_));
}

// Regression: an output root replaced by a record of another type made its
// children land relative to the server's working directory.
TEST_F(CommitTest, OutputRootMustBeARoot) {
  File(kOutputRootId, "a", "a");
  // Carries a valid output location, so the type of the record is the only thing wrong and the
  // commit cannot stop on a missing location instead.
  Record replaced = record(v1::RECORD_TYPE_DIRECTORY, "", {{"output_location", out_}});
  store_.UpdateRecord(2, replaced);
  EXPECT_EQ(Commit(store_).message(), "the output graph does not start at the output root");
  EXPECT_FALSE(fs::exists(out_));
}

TEST_F(CommitTest, LocationWithNulFails) {
  // The length 2 keeps the NUL and the "x" after it. Cut at the NUL, the path would be the plain
  // output folder, which is why its absence is checked too.
  SetLocation(out_ + std::string("\0x", 2));
  File(kOutputRootId, "a", "a");
  EXPECT_EQ(Commit(store_).message(), "output location \"" + out_ + "\\x00x\" holds a NUL byte");
  EXPECT_FALSE(fs::exists(out_));
}

// Sources in dir/in, the output location dir/out, fresh for each number of
// copies at once.
struct CopiesFixture {
  // A plain struct and not a gtest fixture, so that a loop can build a new one in each pass. The
  // directory is declared first because the source path is built from it.
  CopiesFixture() : in(dir.Join("in")) {
    fs::create_directory(in);
    store.UpdateField(kOutputRootId, nullptr, true, Field::make("orvane", "output_location", dir.Join("out")));
  }
  platform::TestTempDir dir;
  const std::string in;
  MemStore store;
};

// Several copies at once give the commit of one at a time: the same tree,
// bytes and summary, and the same first failure with what precedes it.
TEST(CommitCopies, SeveralAtOnceWriteWhatOneAtATimeWrites) {
  for (unsigned copies : {1u, 4u, 9u}) {
    SCOPED_TRACE(copies);
    CopiesFixture f;
    // These references are needed because the inner loops use f as a counter, which hides the
    // fixture of that name.
    const platform::TestTempDir& dir = f.dir;
    const std::string& in = f.in;
    MemStore& store = f.store;
    std::vector<std::string> expected;
    for (int d = 0; d < 3; ++d) {
      const std::string folder = "d" + std::to_string(d);
      const int32_t parent =
          store.PutChild(kOutputRootId, record(v1::RECORD_TYPE_DIRECTORY, "/src/" + folder, {{"input_name", folder}}),
                         kOutput);
      expected.push_back(folder + "/");
      for (int f = 0; f < 25; ++f) {
        // Starting at 100 keeps the names at three digits, so that sorting them as text gives the
        // same order as the numbers.
        const std::string name = "f" + std::to_string(100 + f);
        const std::string path = in + "/" + folder + "-" + name;
        // Sizes run from 0 for the first file to 24 * 4099 = 98376 bytes, so an empty file is
        // covered and copies running side by side finish at different times.
        const size_t size = static_cast<size_t>(f * 4099);
        ASSERT_TRUE(platform::WriteFile(path, std::string(size, static_cast<char>('a' + d))).ok());
        Record file = record(v1::RECORD_TYPE_FILE, path, {{"input_name", name}});
        // The sizes recorded here add up to the progress total checked below.
        file.size = static_cast<int64_t>(size);
        store.PutChild(parent, std::move(file), kOutput);
        expected.push_back(folder + "/" + name);
      }
    }
    TaskProgress progress;
    ASSERT_TRUE(Commit(store, &progress, copies).ok());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(tree(dir.Join("out")), expected);
    EXPECT_EQ(readFile(dir.Join("out/d2/f124")), std::string(24 * 4099, 'c'));
    // The sizes in one folder add up to 4099 * (0 + 1 + ... + 24) = 4099 * 300, and three folders
    // give 3689100 bytes.
    EXPECT_EQ(progress.Read().total, int64_t{3 * 4099 * (24 * 25 / 2)});
    EXPECT_EQ(progress.Read().done, progress.Read().total);
    // Counts files only: 3 folders of 25 files make 75, and the folders themselves are left out.
    EXPECT_EQ(progress.Read().summary, "75 files written and verified against their sources");
  }
}

TEST(CommitCopies, TheFirstFailureInPlanOrderIsReportedWithAllBeforeItWritten) {
  for (unsigned copies : {1u, 4u}) {
    SCOPED_TRACE(copies);
    CopiesFixture f;
    const platform::TestTempDir& dir = f.dir;
    const std::string& in = f.in;
    MemStore& store = f.store;
    for (int f = 0; f < 30; ++f) {
      const std::string name = "f" + std::to_string(100 + f);
      ASSERT_TRUE(platform::WriteFile(in + "/" + name, std::string(static_cast<size_t>(f * 1000), 'x')).ok());
      store.PutChild(kOutputRootId, record(v1::RECORD_TYPE_FILE, in + "/" + name, {{"input_name", name}}), kOutput);
    }
    // Two sources are missing, so with several copies f120 may fail before f112 has been tried.
    // The message must still name f112, the first in plan order.
    fs::remove(in + "/f112");
    fs::remove(in + "/f120");
    const Status s = Commit(store, nullptr, copies);
    EXPECT_EQ(s.message(), "error executing copy from " + in + "/f112 to " + dir.Join("out") + "/f112, got open " +
                               in + "/f112: No such file or directory");
    const std::vector<std::string> written = tree(dir.Join("out"));
    // Only f100 to f111, the files before the failure, are required. Later ones may or may not
    // stand when several copies run, so the loop below checks just that those present are whole.
    for (int f = 0; f < 12; ++f) {
      EXPECT_TRUE(std::binary_search(written.begin(), written.end(), "f" + std::to_string(100 + f))) << f;
    }
    // Nothing half-written, and no temporary file left behind.
    for (const std::string& name : written) {
      EXPECT_EQ(name.rfind(".orvane-", 0), std::string::npos) << name;
      // The size follows from the name: "f115" gives 115 - 100 = 15, so 15000 bytes. A
      // half-written file would be shorter.
      EXPECT_EQ(fs::file_size(dir.Join("out/" + name)), static_cast<uintmax_t>((std::stoi(name.substr(1)) - 100) * 1000));
    }
  }
}

// More files than one flush takes, across folders: every one lands, named
// and verified, and nothing temporary stays.
TEST(CommitCopies, ManyFilesAcrossFoldersAllLandVerified) {
  for (unsigned copies : {1u, 4u}) {
    SCOPED_TRACE(copies);
    CopiesFixture f;
    std::vector<std::string> expected;
    for (int d = 0; d < 4; ++d) {
      const std::string folder = "d" + std::to_string(d);
      const int32_t parent = f.store.PutChild(
          kOutputRootId, record(v1::RECORD_TYPE_DIRECTORY, "/src/" + folder, {{"input_name", folder}}), kOutput);
      expected.push_back(folder + "/");
      // Folder d2 stays empty, so the plan holds a folder without files between full ones. The
      // other three have 200 files each, the 600 in the summary.
      for (int i = 0; i < (d == 2 ? 0 : 200); ++i) {
        const std::string name = "f" + std::to_string(1000 + i);
        const std::string path = f.in + "/" + folder + name;
        // The contents name both folder and file, so a file published in the wrong folder would be
        // caught by what it holds.
        ASSERT_TRUE(platform::WriteFile(path, folder + name).ok());
        f.store.PutChild(parent, record(v1::RECORD_TYPE_FILE, path, {{"input_name", name}}), kOutput);
        expected.push_back(folder + "/" + name);
      }
    }
    TaskProgress progress;
    const Status s = Commit(f.store, &progress, copies);
    ASSERT_TRUE(s.ok()) << s.message();
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(tree(f.dir.Join("out")), expected);
    EXPECT_EQ(readFile(f.dir.Join("out/d0/f1000")), "d0f1000");
    EXPECT_EQ(readFile(f.dir.Join("out/d3/f1199")), "d3f1199");
    EXPECT_EQ(progress.Read().summary, "600 files written and verified against their sources");
  }
}

// A cancel while batches are copied and published keeps what was published
// whole and leaves nothing temporary, in whichever batch it came.
TEST(CommitCopies, ACancelAcrossBatchesLeavesOnlyWholeFiles) {
  // Few descriptors make batches of 16 files, so that several are published
  // before the cancel and others are under way when it comes.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit few = saved;
  // Takes the smaller of the two values, so a limit already below 128 is not raised.
  few.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 128);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &few), 0);
  CopiesFixture f;
  constexpr int kFiles = 400;
  constexpr size_t kSize = 64 << 10;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "f" + std::to_string(1000 + i);
    const std::string path = f.in + "/" + name;
    ASSERT_TRUE(platform::WriteFile(path, std::string(kSize, static_cast<char>('a' + i % 26))).ok());
    Record file = record(v1::RECORD_TYPE_FILE, path, {{"input_name", name}});
    file.size = static_cast<int64_t>(kSize);
    f.store.PutChild(kOutputRootId, std::move(file), kOutput);
  }
  TaskProgress progress;
  std::thread canceller([&] {
    while (progress.Read().done < static_cast<int64_t>(kSize) * kFiles / 2) std::this_thread::yield();
    progress.Cancel();
  });
  const Status s = Commit(f.store, &progress, 4);
  canceller.join();
  // The limit holds for the whole process, so it is put back before the results are checked and
  // later tests run.
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_EQ(s.message(), "cancelled");
  std::vector<int> whole;
  for (const auto& entry : fs::recursive_directory_iterator(f.dir.Join("out"))) {
    const std::string name = entry.path().filename().string();
    ASSERT_EQ(name.rfind(".orvane-", 0), std::string::npos) << name;
    const int i = std::stoi(name.substr(1)) - 1000;
    // The letter follows from the index: f1003 has index 3 and must be 65536 times "d". This
    // catches a short file as well as one holding another's bytes.
    EXPECT_EQ(readFile(entry.path().string()), std::string(kSize, static_cast<char>('a' + i % 26))) << name;
    whole.push_back(i);
  }
  // Whole batches are published in plan order: what stands is the plan's
  // beginning, short of its end.
  std::sort(whole.begin(), whole.end());
  EXPECT_LT(whole.size(), static_cast<size_t>(kFiles));
  // Sorted indexes that match their positions have no gaps. With 0, 1 and 3 present, for example,
  // the check fails at position 2, because file 3 was published without file 2.
  for (size_t k = 0; k < whole.size(); ++k) ASSERT_EQ(whole[k], static_cast<int>(k));
}

// A folder is made ahead of the files of its batch; one that stands already
// is still the failure reported, after every file before it.
TEST(CommitCopies, AFolderThatStandsAlreadyFailsAfterTheFilesBeforeIt) {
  for (unsigned copies : {1u, 4u}) {
    SCOPED_TRACE(copies);
    CopiesFixture f;
    for (int d = 0; d < 3; ++d) {
      const std::string folder = "d" + std::to_string(d);
      const int32_t parent = f.store.PutChild(
          kOutputRootId, record(v1::RECORD_TYPE_DIRECTORY, "/src/" + folder, {{"input_name", folder}}), kOutput);
      for (int i = 0; i < 5; ++i) {
        const std::string name = "f" + std::to_string(i);
        const std::string path = f.in + "/" + folder + name;
        ASSERT_TRUE(platform::WriteFile(path, name).ok());
        f.store.PutChild(parent, record(v1::RECORD_TYPE_FILE, path, {{"input_name", name}}), kOutput);
      }
    }
    // Makes the output location itself as well as d1. An existing location is accepted; it is the
    // existing folder inside it that stops the commit.
    fs::create_directories(f.dir.Join("out/d1"));
    EXPECT_EQ(Commit(f.store, nullptr, copies).message(), "mkdir " + f.dir.Join("out/d1") + ": File exists");
    // The five files of d0 come before d1 in the plan and must all be there. The d1 that stood
    // already stays empty, and nothing of d2 is left behind.
    EXPECT_EQ(tree(f.dir.Join("out")),
              (std::vector<std::string>{"d0/", "d0/f0", "d0/f1", "d0/f2", "d0/f3", "d0/f4", "d1/"}));
  }
}

}  // namespace
}  // namespace orvane
