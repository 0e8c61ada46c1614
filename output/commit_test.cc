#include "output/commit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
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

constexpr auto kOutput = v1::GRAPH_TYPE_OUTPUT;

// Every entry below root, relative, sorted.
std::vector<std::string> tree(const std::string& root) {
  std::vector<std::string> out;
  if (!fs::exists(root)) return out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    out.push_back(fs::relative(entry.path(), root).string() + (entry.is_directory() ? "/" : ""));
  }
  std::sort(out.begin(), out.end());
  return out;
}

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
  CommitTest() : in_(dir_.Join("in")), out_(dir_.Join("out")) {
    fs::create_directory(in_);
    SetLocation(out_);
  }

  void SetLocation(const std::string& location) {
    store_.UpdateField(kOutputRootId, nullptr, true,
                       Field::make("orvane", "output_location", location));
  }

  // A file on disk and its record under parent in the output graph.
  int32_t File(int32_t parent, const std::string& name, const std::string& contents,
               std::vector<std::pair<std::string, std::string>> fields = {}) {
    const std::string path = in_ + "/" + name;
    EXPECT_FALSE(platform::WriteFile(path, contents).has_value());
    if (std::none_of(fields.begin(), fields.end(),
                     [](const auto& f) { return f.first == "input_name"; })) {
      fields.insert(fields.begin(), {"input_name", name});
    }
    return store_.PutChild(parent, record(v1::RECORD_TYPE_FILE, path, fields), kOutput);
  }

  int32_t Folder(int32_t parent, const std::string& name,
                 std::vector<std::pair<std::string, std::string>> fields = {}) {
    fields.insert(fields.begin(), {"input_name", name});
    return store_.PutChild(parent, record(v1::RECORD_TYPE_DIRECTORY, "/src/" + name, fields),
                           kOutput);
  }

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
  nested.metadata.front().children.push_back(
      MetaNode{Field::make("orvane", "output_name", "deep"), {}});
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

TEST(Copy, CopiesContentsAndModificationTime) {
  platform::TestTempDir dir;
  const std::string source = dir.Join("a");
  ASSERT_FALSE(platform::WriteFile(source, "contents").has_value());
  const auto past = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  fs::last_write_time(source, past);
  ASSERT_FALSE(platform::WriteFile(dir.Join("b"), "old and longer").has_value());

  ASSERT_TRUE(Copy(dir.Join("b"), source).ok());
  EXPECT_EQ(readFile(dir.Join("b")), "contents");
  EXPECT_EQ(fs::last_write_time(dir.Join("b")), past);
}

TEST(Copy, ReportsEachFailureWithItsText) {
  platform::TestTempDir dir;
  const std::string source = dir.Join("a");
  ASSERT_FALSE(platform::WriteFile(source, "x").has_value());
  const std::string nul("\0", 1);

  Status s = Copy(dir.Join("b") + nul + "c", source);
  EXPECT_EQ(s.message(), "error creating destination name " + dir.Join("b") +
                             "\\x00c, got the path holds a NUL byte");
  EXPECT_FALSE(fs::exists(dir.Join("b")));

  s = Copy(dir.Join("b"), source + nul + "x");
  EXPECT_EQ(s.message(),
            "error creating source name " + source + "\\x00x, got the path holds a NUL byte");
  EXPECT_FALSE(fs::exists(dir.Join("b")));

  s = Copy(dir.Join("b"), dir.Join("gone"));
  EXPECT_EQ(s.message(), "error executing copy from " + dir.Join("gone") + " to " + dir.Join("b") +
                             ", got open " + dir.Join("gone") + ": No such file or directory");
}

TEST_F(CommitTest, WritesFoldersFilesAndVirtualFiles) {
  const int32_t folder = Folder(kOutputRootId, "src-name", {{"output_name", "Series 1"}});
  File(folder, "a.txt", "alpha");
  File(kOutputRootId, "b.txt", "beta", {{"input_name", "edited.txt"}});
  File(kOutputRootId, "c.txt", "gamma", {{"output_name", "out.txt"}});
  const int32_t note =
      store_.PutChild(kOutputRootId, record(v1::RECORD_TYPE_VIRTUAL_FILE, "note.txt"), kOutput);
  store_.PutContents(note, "virtual");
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
  SetLocation(dir_.Join("x/./deep//er/../location/"));
  File(kOutputRootId, "a", "a");
  ASSERT_TRUE(Commit(store_).ok());
  EXPECT_EQ(readFile(dir_.Join("x/deep/location/a")), "a");
}

TEST_F(CommitTest, WithoutLocationWritesNothing) {
  MemStore store;
  store.PutChild(kOutputRootId, record(v1::RECORD_TYPE_DIRECTORY, "/d", {{"input_name", "d"}}),
                 kOutput);
  EXPECT_EQ(Commit(store).message(), "output location has not been set");
  store.UpdateField(kOutputRootId, nullptr, true, Field::make("orvane", "output_location", ""));
  EXPECT_EQ(Commit(store).message(), "output location has not been set");
  EXPECT_THAT(tree(dir_.path()), ElementsAre("in/"));
}

TEST_F(CommitTest, SecondCommitFailsAtTheFirstExistingFolder) {
  File(kOutputRootId, "a-top.txt", "first");
  const int32_t folder = Folder(kOutputRootId, "folder");
  File(folder, "inner.txt", "inner");
  ASSERT_TRUE(Commit(store_).ok());

  ASSERT_FALSE(platform::WriteFile(in_ + "/a-top.txt", "second").has_value());
  const Status s = Commit(store_);
  EXPECT_EQ(s.message(), "mkdir " + out_ + "/folder: File exists");
  EXPECT_EQ(readFile(out_ + "/a-top.txt"), "second") << "a file before the folder is replaced";
}

TEST_F(CommitTest, MissingSourceStopsTheCommitThere) {
  File(kOutputRootId, "a.txt", "a");
  File(kOutputRootId, "b.txt", "b");
  File(kOutputRootId, "c.txt", "c");
  fs::remove(in_ + "/b.txt");
  const Status s = Commit(store_);
  EXPECT_EQ(s.message(), "error executing copy from " + in_ + "/b.txt to " + out_ +
                             "/b.txt, got open " + in_ + "/b.txt: No such file or directory");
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
  const std::string names[] = {"..", ".", "", "a/b", "../escape", "/abs", std::string("a\0b", 3)};
  for (const std::string& name : names) {
    for (v1::RecordType typ :
         {v1::RECORD_TYPE_FILE, v1::RECORD_TYPE_DIRECTORY, v1::RECORD_TYPE_VIRTUAL_DIRECTORY,
          v1::RECORD_TYPE_VIRTUAL_FILE}) {
      SCOPED_TRACE(name + " as type " + std::to_string(typ));
      MemStore store;
      store.UpdateField(kOutputRootId, nullptr, true,
                        Field::make("orvane", "output_location", out_));
      const std::string source = in_ + "/src";
      ASSERT_FALSE(platform::WriteFile(source, "data").has_value());
      const int32_t folder = store.PutChild(
          2, record(v1::RECORD_TYPE_DIRECTORY, "/d", {{"input_name", "inner"}}), kOutput);
      const int32_t id = store.PutChild(
          folder, record(typ, source, {{"input_name", "safe"}, {"output_name", name}}), kOutput);
      const Status s = Commit(store);
      EXPECT_FALSE(s.ok());
      EXPECT_THAT(s.message(), ::testing::HasSubstr("of record " + std::to_string(id) +
                                                    " is not a usable file name"));
      EXPECT_THAT(tree(dir_.path()), ElementsAre("in/", "in/src"));
    }
  }
}

TEST_F(CommitTest, PathFallbackNamesAreCheckedToo) {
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
  EXPECT_EQ(s.message(), "output name \"a.txt\" of record " + std::to_string(b) +
                             " is already used by record " + std::to_string(a) +
                             " in the same folder");
  EXPECT_FALSE(fs::exists(out_));

  MemStore store;  // the same name in different folders is fine
  store.UpdateField(kOutputRootId, nullptr, true, Field::make("orvane", "output_location", out_));
  for (const char* folder : {"x", "y"}) {
    const int32_t f = store.PutChild(
        2, record(v1::RECORD_TYPE_DIRECTORY, "/d", {{"input_name", folder}}), kOutput);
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
  Record replaced = record(v1::RECORD_TYPE_DIRECTORY, "", {{"output_location", out_}});
  store_.UpdateRecord(kOutputRootId, replaced);
  EXPECT_EQ(Commit(store_).message(), "the output graph does not start at the output root");
  EXPECT_FALSE(fs::exists(out_));
}

TEST_F(CommitTest, LocationWithNulFails) {
  SetLocation(out_ + std::string("\0x", 2));
  File(kOutputRootId, "a", "a");
  EXPECT_EQ(Commit(store_).message(), "output location \"" + out_ + "\\x00x\" holds a NUL byte");
  EXPECT_FALSE(fs::exists(out_));
}

}  // namespace
}  // namespace orvane
