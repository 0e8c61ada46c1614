/*
 * Tests that a workspace file gives back the store it was written from, and that damaged, foreign
 * or busy files are refused unchanged. A typical test opens a workspace into an empty store, fills
 * it, lets it close, and compares a full text of the store with that of a second store opened from
 * the same path. Others edit the file through SQLite or by its bytes in between. Within a scope
 * the store is declared before its workspace, so the workspace is destroyed first and can still
 * write pending changes from a live store. No test starts the writer thread.
 */
#include "store/workspace.h"

#include <sqlite3.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <tuple>
#include <memory>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "store/graph_edit.h"
#include "store/record_codec.h"
#include "store/store_fixture.h"
#include "platform/file_lock.h"
#include "platform/test_temp_dir.h"

namespace orvane {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::namedRecord;

constexpr auto kInput = v1::GRAPH_TYPE_INPUT;
constexpr auto kOutput = v1::GRAPH_TYPE_OUTPUT;

// Everything a caller can read from a store, as one text to compare.
std::string Everything(MemStore& s) {
  std::string out;
  // Walks ids rather than a graph, so a record unlinked from both graphs is still compared.
  for (int32_t id = 0; id < s.size(); ++id) {
    v1::GetRecordResponse r;
    recordToProto(*s.Get(id), &r);
    out += "record " + std::to_string(id) + " " + r.ShortDebugString() + "\n";
    for (auto graph : {kInput, kOutput}) {
      out += "  parent " + std::to_string(s.Parent(graph, id)) + " name " + s.Name(graph, id) + "\n";
    }
    if (auto c = s.Contents(id)) out += "  contents " + EncodeContents(*c) + "\n";
  }
  // The per-record lines give parents but not the order of siblings; the whole listing of each
  // graph adds it.
  for (auto graph : {kInput, kOutput}) {
    out += s.ListRecords(-1, graph, ListingMode::kWhole, 0, true, "", {}, {})->ShortDebugString();
    out += "\n";
  }
  for (const auto& [key, values] : s.reports()) {
    for (const auto& [value, count] : values) out += key + "/" + value + "=" + std::to_string(count) + "\n";
  }
  return out;
}

// GoogleTest builds a new fixture for each test, so every test starts with its own directory and
// no file at path().
class WorkspaceTest : public ::testing::Test {
 protected:
  std::string path() const { return dir_.Join("work.orvane"); }

  // Opens the workspace into a store of its own, which must answer as before.
  void ExpectReopenedAs(const std::string& before) {
    // The workspace that wrote the file must be gone before this runs, or the open is refused as
    // in use.
    MemStore again;
    auto w = OpenInto(again);
    ASSERT_TRUE(w);
    EXPECT_EQ(Everything(again), before);
  }

  // Records a failed open as a test failure and returns null, so a caller that goes on to use the
  // result checks it with ASSERT_TRUE.
  std::unique_ptr<Workspace> OpenInto(MemStore& store) {
    Result<std::unique_ptr<Workspace>> w = Workspace::Open(path(), store);
    EXPECT_TRUE(w.ok()) << w.message();
    return w.ok() ? std::move(w).value() : nullptr;
  }

  // A store with every kind of thing a workspace keeps: records of every
  // kind, shared metadata lists, both graphs (one list left unsorted by a
  // rename), report counts and virtual contents.
  void Fill(MemStore& s) {
    // A new store already holds three records, so the directory gets id 3 and the files 4, 5 and 6
    // in the order below. Tests name these ids directly, in calls and in SQL, so adding or
    // reordering records here breaks them.
    const int32_t dir = s.PutChild(-1, namedRecord(v1::RECORD_TYPE_DIRECTORY, "/in/dir"), kInput);
    std::vector<int32_t> files;
    for (const char* name : {"b.pdf", "a.txt", "c\xE9.doc"}) {
      files.push_back(
          s.PutChild(dir, namedRecord(v1::RECORD_TYPE_FILE, std::string("/in/dir/") + name, 7), kInput));
      // Pointer arithmetic past the dot: for "b.pdf" find gives 1, and name + 2 is "pdf". Each of
      // the three extensions is counted once.
      s.AddReport("extension", name + std::string(name).find('.') + 1);
    }
    // One list of candidates shared by two records, as identification gives.
    MetaNode id{Field::make("pronom", "identification", ""),
                SharedMetaList({MetaNode{Field::make("pronom", "id", "fmt/18"), {}},
                                MetaNode{Field::make("pronom", "mime", "application/pdf"), {}}})};
    // Both appends take the same node, so the two records share one child list, which the
    // reopening test checks with sharesWith.
    s.AppendMetadata(files[0], id);
    s.AppendMetadata(files[1], id);
    Path deep = makePath({{"dc", "a"}, {"dc", "b"}, {"dc", "c"}});
    s.UpdateField(files[2], &deep, false, Field::make("dc", "title", "x\ny"));
    s.LinkRecords(kOutput, kInput, -1, {dir, files[0], files[1]}, false);
    // Renames a.txt, which sorts before b.pdf, to z.txt, which sorts after it; the output list
    // keeps its old order until something is inserted.
    s.UpdateField(files[1], nullptr, true, Field::make("orvane", "output_name", "z.txt"));
    // The explicit length of 10 keeps the zero byte and the "kept" behind it; without it the
    // string would end at "bytes".
    s.PutContents(files[2], std::string("bytes\0kept", 10));
    s.PutContents(dir, ManifestOf{"SHA256", dir});
    s.PutContents(files[0], BagInfoOf{{{"Source-Organization", "Archive"}}, dir});
    s.PutContents(files[1], TagManifestOf{"MD5", {files[2], dir}});
    // Record 6 was never linked into the output, so this leaves it in neither graph. It must still
    // be kept, contents and all.
    s.UnlinkRecords(kInput, {files[2]});
  }

  platform::TestTempDir dir_;
};

TEST_F(WorkspaceTest, AReopenedStoreAnswersAsTheClosedOne) {
  std::string before;
  {
    MemStore s;
    auto w = OpenInto(s);
    ASSERT_TRUE(w);
    Fill(s);
    ASSERT_TRUE(w->Flush().ok());
    before = Everything(s);
  }
  MemStore again;
  auto w = OpenInto(again);
  ASSERT_TRUE(w);
  EXPECT_EQ(Everything(again), before);
  // The unsorted list sorts at the next insertion, as it would have.
  MemStore fresh;
  // A store that never went through a file is the yardstick: the same insertion must have the same
  // effect on it as on the reopened one.
  Fill(fresh);
  for (MemStore* s : {&again, &fresh}) {
    // Record 5 is the renamed file, so its parent's list is the unsorted one, and "0.txt" goes
    // into it in both stores.
    s->PutChild(s->Parent(kOutput, 5), namedRecord(v1::RECORD_TYPE_FILE, "/in/dir/0.txt"), kOutput);
  }
  EXPECT_EQ(Everything(again), Everything(fresh));
  // Shared lists come back shared.
  EXPECT_TRUE(again.Get(4)->metadata[1].children.sharesWith(again.Get(5)->metadata[1].children));
}

TEST_F(WorkspaceTest, EveryGraphEditReachesTheFile) {
  std::string before;
  {
    MemStore s;
    auto w = OpenInto(s);
    Fill(s);
    // Writing the filled store first means the edits below must be noted as changes of their own;
    // otherwise the file would keep the old places.
    ASSERT_TRUE(w->Flush().ok());
    NewParent(s, kOutput, 4, {4, 5});
    s.Down(kOutput, 5);
    s.Up(kOutput, 5);
    Flatten(s, kOutput, s.Parent(kOutput, 4));
    s.Purge(kInput);
    s.LinkRecords(kInput, kOutput, -1, {4}, true);
    ASSERT_TRUE(w->Flush().ok());
    before = Everything(s);
  }
  ExpectReopenedAs(before);
}

TEST_F(WorkspaceTest, ASecondOpenerIsRefusedNamingTheHolder) {
  MemStore s;
  auto w = OpenInto(s);
  ASSERT_TRUE(w);
  // The opener is refused even within the same process, so the holder named is this process
  // itself.
  MemStore other;
  Result<std::unique_ptr<Workspace>> second = Workspace::Open(path(), other);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.message(), "workspace \"" + path() + "\": in use by process " +
                                  std::to_string(platform::ProcessId()));
}

TEST_F(WorkspaceTest, FilesThatAreNoWorkspaceAreRefusedAndLeftAsTheyWere) {
  // A workspace of a newer format, and one cut short, made from a real one.
  {
    MemStore s;
    auto w = OpenInto(s);
    Fill(s);
  }
  const std::string good = platform::ReadAll(path());
  // Half of the file is then still over 4096 bytes, so the truncated case keeps the SQLite header
  // and is recognised as a workspace cut short, not as some other file.
  ASSERT_GT(good.size(), 8192u);
  std::string newer = good;
  // SQLite keeps user_version as a big-endian 32-bit number at bytes 60 to 63 of its header, so
  // this changes the lowest byte, from 1 to 2.
  newer[63] = static_cast<char>(kWorkspaceFormat + 1);
  sqlite3* db = nullptr;
  const std::string other = dir_.Join("other.db");
  ASSERT_EQ(sqlite3_open(other.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES (1);", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  const struct {
    std::string name;
    std::string bytes;
    std::string reason;
  } cases[] = {
      {"random", std::string(5000, '\x5a'), "not an Orvane workspace (not an SQLite database)"},
      {"other", platform::ReadAll(other), "not an Orvane workspace (an SQLite database of another program)"},
      {"newer", newer, "written by a newer Orvane (workspace format 2; this Orvane reads format 1 and older)"},
      {"truncated", good.substr(0, good.size() / 2), "damaged: truncated"},
  };
  for (const auto& c : cases) {
    const std::string file = dir_.Join(c.name);
    // The temporary stream closes at the end of this statement, so the bytes are on file before
    // Open reads them.
    std::ofstream(file, std::ios::binary) << c.bytes;
    MemStore s;
    Result<std::unique_ptr<Workspace>> w = Workspace::Open(file, s);
    ASSERT_FALSE(w.ok()) << c.name;
    EXPECT_THAT(w.message(), StartsWith("workspace \"" + file + "\": " + c.reason)) << c.name;
    EXPECT_EQ(platform::ReadAll(file), c.bytes) << c.name << " was changed";
    // Three is the size of a new store: a refused open must not leave records behind in it.
    EXPECT_EQ(s.size(), 3) << c.name;
    EXPECT_FALSE(CheckWorkspace(file).problems.empty()) << c.name;
  }
}

TEST_F(WorkspaceTest, ADamagedRecordIsRefusedWithItsReason) {
  {
    MemStore s;
    auto w = OpenInto(s);
    Fill(s);
  }
  // The workspace is closed by now, so a plain SQLite connection can damage one row while the
  // database itself stays sound.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path().c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "UPDATE records SET metadata = x'05ff' WHERE id = 4", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  // Read after the damage is done, so the comparison below shows only what Open did to the file.
  const std::string bytes = platform::ReadAll(path());
  MemStore s;
  Result<std::unique_ptr<Workspace>> w = Workspace::Open(path(), s);
  ASSERT_FALSE(w.ok());
  EXPECT_THAT(w.message(), HasSubstr("damaged: record 4: "));
  EXPECT_EQ(platform::ReadAll(path()), bytes);
  const WorkspaceCheck check = CheckWorkspace(path());
  // One bad record is a problem to list, not a reason to call the whole file unusable.
  EXPECT_TRUE(check.usable);
  EXPECT_THAT(check.problems, ::testing::ElementsAre(HasSubstr("record 4")));
}

TEST_F(WorkspaceTest, AWorkspaceKilledAtItsBirthOpensAsNew) {
  {
    MemStore s;
    auto w = OpenInto(s);
  }
  // As a kill between making the tables and writing the first records leaves it.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path().c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "DELETE FROM records; UPDATE meta SET value = '0' WHERE key = 'next_id';",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  MemStore fresh;
  const std::string expected = Everything(fresh);
  MemStore s;
  auto w = OpenInto(s);
  ASSERT_TRUE(w);
  EXPECT_EQ(Everything(s), expected);
  // Closing writes what is still pending, so the check judges the file as the reopened workspace
  // leaves it.
  w.reset();
  EXPECT_THAT(CheckWorkspace(path()).problems, ::testing::IsEmpty());
}

TEST_F(WorkspaceTest, ACycleInTheKeptGraphIsDamage) {
  {
    MemStore s;
    auto w = OpenInto(s);
    Fill(s);
  }
  // The SQL also empties record 1's list, where the directory, record 3, was, so that record 4
  // becomes the one that lists it.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path().c_str(), &db), SQLITE_OK);
  // Record 4 lists 3, which lists 4.
  ASSERT_EQ(sqlite3_exec(db,
                         "UPDATE records SET input_parent = 3, input_children = x'03000000' "
                         "WHERE id = 4;"
                         "UPDATE records SET input_children = NULL WHERE id = 1;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  MemStore s;
  Result<std::unique_ptr<Workspace>> w = Workspace::Open(path(), s);
  ASSERT_FALSE(w.ok());
  EXPECT_THAT(w.message(), HasSubstr("cycle"));
}

TEST_F(WorkspaceTest, AFailedWriteKeepsTheChangesForTheNextOne) {
  MemStore s;
  auto w = OpenInto(s);
  ASSERT_TRUE(w);
  Fill(s);
  ASSERT_TRUE(w->Flush().ok());
  {
    // The file may not grow past its present size, and the 2000 names below need over 400,000
    // bytes, so the write runs out of room. The limit ends with this block.
    const platform::ScopedFileSizeLimit limit(platform::ReadAll(path()).size());
    for (int i = 0; i < 2000; ++i) {
      s.PutChild(-1, namedRecord(v1::RECORD_TYPE_FILE, "/in/" + std::string(200, 'x') + std::to_string(i)),
                 kInput);
    }
    const Status failed = w->Flush();
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(w->WriteState().message(), failed.message());
  }
  // Nothing changed since the failure, so this write can succeed in full only by carrying the
  // changes the failed one kept.
  ASSERT_TRUE(w->Flush().ok());
  EXPECT_TRUE(w->WriteState().ok());
  const std::string before = Everything(s);
  w.reset();
  ExpectReopenedAs(before);
}

// The rows of the reports table, "key/value=count", in key order.
std::vector<std::string> ReportRows(const std::string& path) {
  sqlite3* db = nullptr;
  // Reads the table through SQLite itself, not through a store, so that a leftover row shows;
  // read-only, so looking changes nothing.
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT key, value, count FROM reports ORDER BY key, value", -1, &stmt,
                               nullptr),
            SQLITE_OK);
  std::vector<std::string> rows;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    // SQLite's text pointers last only until the next step, so each row is copied into a string.
    rows.push_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))) + "/" +
                   reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)) + "=" +
                   std::to_string(sqlite3_column_int(stmt, 2)));
  }
  // The statement goes first, because sqlite3_close refuses a connection that still has one open.
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return rows;
}

// Counts taken back, to zero or not, before or after their last write, and
// a value counted again after its count went: the file keeps what the store
// holds, and no row of a count that went.
TEST_F(WorkspaceTest, CountsTakenBackReachTheFile) {
  std::string before;
  {
    MemStore s;
    auto w = OpenInto(s);
    ASSERT_TRUE(w);
    for (const char* id : {"fmt/1", "fmt/1", "fmt/2", "fmt/3"}) s.AddReport("id", id);
    s.AddReport("multiple", "fmt/1+fmt/2");
    ASSERT_TRUE(w->Flush().ok());
    // From here fmt/1 falls from 2 to 1, fmt/2 and the "multiple" value fall to 0, fmt/3 goes to 0
    // and back to 1, and fmt/4 comes and goes between two writes. Just fmt/1 and fmt/3 may have
    // rows, each with 1.
    s.TakeBackReport("id", "fmt/1");
    s.TakeBackReport("id", "fmt/2");
    s.TakeBackReport("multiple", "fmt/1+fmt/2");
    s.TakeBackReport("id", "fmt/3");
    s.AddReport("id", "fmt/3");
    s.AddReport("id", "fmt/4");
    s.TakeBackReport("id", "fmt/4");
    ASSERT_TRUE(w->Flush().ok());
    before = Everything(s);
  }
  EXPECT_THAT(ReportRows(path()), ::testing::ElementsAre("id/fmt/1=1", "id/fmt/3=1"));
  ExpectReopenedAs(before);
}

TEST_F(WorkspaceTest, ACountTakenBackInAFailedWriteGoesWithTheNextOne) {
  MemStore s;
  auto w = OpenInto(s);
  ASSERT_TRUE(w);
  Fill(s);
  s.AddReport("id", "fmt/1");
  s.AddReport("id", "fmt/2");
  ASSERT_TRUE(w->Flush().ok());
  {
    const platform::ScopedFileSizeLimit limit(platform::ReadAll(path()).size());
    for (int i = 0; i < 2000; ++i) {
      s.PutChild(-1, namedRecord(v1::RECORD_TYPE_FILE, "/in/" + std::string(200, 'x') + std::to_string(i)),
                 kInput);
    }
    // The row for fmt/1 is already in the file, so its removal, too, must outlast the failed
    // write.
    s.TakeBackReport("id", "fmt/1");
    ASSERT_FALSE(w->Flush().ok());
  }
  ASSERT_TRUE(w->Flush().ok());
  const std::string before = Everything(s);
  w.reset();
  EXPECT_THAT(ReportRows(path()), ::testing::Contains("id/fmt/2=1"));
  // The "=" ends the value, so a longer one such as fmt/10 would not match.
  EXPECT_THAT(ReportRows(path()), ::testing::Not(::testing::Contains(::testing::StartsWith("id/fmt/1="))));
  ExpectReopenedAs(before);
}

TEST_F(WorkspaceTest, InfoAndCheckReadAGoodWorkspace) {
  {
    MemStore s;
    auto w = OpenInto(s);
    Fill(s);
  }
  Result<WorkspaceInfo> info = ReadWorkspaceInfo(path());
  ASSERT_TRUE(info.ok()) << info.message();
  EXPECT_EQ(info.value().format, kWorkspaceFormat);
  // The directory and three files; the three records every store starts with are not counted.
  EXPECT_EQ(info.value().records, 4);
  EXPECT_EQ(info.value().files, 3);
  // Three files of 7 bytes each, the unlinked record 6 included.
  EXPECT_EQ(info.value().bytes, 21);
  EXPECT_FALSE(info.value().created.empty());
  const WorkspaceCheck check = CheckWorkspace(path());
  EXPECT_TRUE(check.usable);
  EXPECT_THAT(check.problems, ::testing::IsEmpty());
}

TEST_F(WorkspaceTest, ACountWithoutItsFilesIsFoundByTheCheck) {
  {
    MemStore s;
    auto w = OpenInto(s);
    Fill(s);
    // Fill counts three extensions, so two more make 5, above the four records held.
    s.AddReport("extension", "pdf");
    s.AddReport("extension", "pdf");
  }
  const WorkspaceCheck check = CheckWorkspace(path());
  EXPECT_THAT(check.problems, ::testing::ElementsAre(
                                  "report \"extension\" counts 5 records where the workspace holds 4"));
}

TEST_F(WorkspaceTest, SaveCopyWritesAWorkspaceThatOpens) {
  std::string before;
  const std::string copy = dir_.Join("copy.orvane");
  {
    MemStore s;
    auto w = OpenInto(s);
    Fill(s);
    before = Everything(s);
    // No Flush comes first: the copy must include changes still pending.
    ASSERT_TRUE(w->SaveCopy(copy).ok());
  }
  MemStore again;
  Result<std::unique_ptr<Workspace>> w = Workspace::Open(copy, again);
  ASSERT_TRUE(w.ok()) << w.message();
  EXPECT_EQ(Everything(again), before);
}

// Runs orvane-workspace; its exit status and standard output.
std::pair<int, std::string> Tool(const std::string& command, const std::string& file,
                                 const std::string& out) {
  // Standard error follows standard output into the file, so messages of a failing run can be
  // compared too; the quotes keep a path with spaces as one argument.
  const std::string line = std::string(ORVANE_WORKSPACE_BINARY) + " " + command + " '" + file +
                           "' >'" + out + "' 2>&1";
  const int status = std::system(line.c_str());
  // A run that did not exit normally gives -1, which matches none of the expected statuses.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, platform::ReadAll(out)};
}

TEST_F(WorkspaceTest, TheToolSaysGoodDamagedOrUnusableByItsExitStatus) {
  {
    MemStore s;
    auto w = OpenInto(s);
    Fill(s);
  }
  const std::string out = dir_.Join("out.txt");
  auto [status, text] = Tool("info", path(), out);
  EXPECT_EQ(status, 0) << text;
  EXPECT_THAT(text, HasSubstr("records:        4\n"));
  EXPECT_THAT(text, HasSubstr("files:          3\n"));
  EXPECT_THAT(text, HasSubstr("format version: 1\n"));
  std::tie(status, text) = Tool("check", path(), out);
  EXPECT_EQ(status, 0) << text;
  EXPECT_EQ(text, path() + ": good\n");

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path().c_str(), &db), SQLITE_OK);
  // Removes a row from the middle of the ids, which the check must report as missing, with status
  // 1 for a damaged but readable workspace.
  ASSERT_EQ(sqlite3_exec(db, "DELETE FROM records WHERE id = 4", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  std::tie(status, text) = Tool("check", path(), out);
  EXPECT_EQ(status, 1) << text;
  EXPECT_EQ(text, path() + ": record 4 is missing\n");

  const std::string junk = dir_.Join("junk");
  std::ofstream(junk) << std::string(200, 'j');
  std::tie(status, text) = Tool("check", junk, out);
  EXPECT_EQ(status, 2) << text;
  EXPECT_THAT(text, HasSubstr("not an Orvane workspace"));
  EXPECT_EQ(Tool("info", junk, out).first, 2);
  // An unknown command shares status 2 with a file that cannot be used.
  EXPECT_EQ(Tool("frobnicate", junk, out).first, 2);
}

}  // namespace
}  // namespace orvane
