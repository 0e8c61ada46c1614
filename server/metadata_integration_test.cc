// Metadata in and out through the real server: a CSV imported (a dry run,
// then every row or none, durable in a workspace), records exported and
// read back by Python's csv and json, and the accession report.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include <google/protobuf/util/json_util.h>
#include <gmock/gmock.h>
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include "platform/test_temp_dir.h"
#include "server/server_process.h"
#include "store/store.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::ServerProcess;
using Stub = v1::OrvaneService::Stub;

// Sends one request and returns its reply. A call that fails or takes longer than 60 seconds is
// recorded as a test failure but does not stop the test, because ASSERT macros cannot be used in a
// function that returns a value. The caller then goes on with whatever the response holds.
template <typename Request, typename Response>
Response Ask(ServerProcess& s, grpc::Status (Stub::*method)(grpc::ClientContext*, const Request&, Response*),
             const Request& request) {
  // A ClientContext serves a single call, so each request gets its own.
  grpc::ClientContext context;
  context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(60));
  Response response;
  const grpc::Status status = (s.stub().*method)(&context, request, &response);
  EXPECT_TRUE(status.ok()) << status.error_message();
  return response;
}

std::string ReadAll(const std::string& path) {
  // Binary mode keeps the \r\n line ends that the export checks look for. A file that cannot be
  // opened reads as an empty string, so a HasSubstr check on it fails instead of crashing.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The values of the record's top-level fields of that namespace and name.
std::vector<std::string> Values(const v1::GetRecordResponse& record, const std::string& ns, const std::string& name) {
  // Keeps the order of the record and keeps repeats, so a dc.subject set twice gives two entries.
  // Children of a field are not searched, and an empty result means that the record has no such
  // field at its top level.
  std::vector<std::string> out;
  for (const v1::Metadata& m : record.metadata()) {
    if (m.field().namespace_() == ns && m.field().name() == name) out.push_back(m.field().value());
  }
  return out;
}

// Fixture for tests that drive a real server process over gRPC. Long operations follow one path
// through the helpers: a request is sent with Ask, its reply carries the index of a task, and Run
// waits for that task and returns its final state. A test therefore has to check both the call,
// which Ask does, and the task's status, which it must do itself.
class MetadataServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    in_ = dir_.Join("in");
    fs::create_directories(in_ + "/sub");
    Write("a.txt", "alpha");
    Write("b.pdf", "%PDF-1.4\n%%EOF\n");
    Write("sub/inner.bin", "inner bytes");
    // The byte E9 alone is not valid UTF-8, so this name cannot travel unchanged in a protobuf
    // string. The export test looks the file up by its replacement form.
    Write("sub/caf\xE9.txt", "latin-1 name");
  }

  void Write(const std::string& name, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the bytes are on disk before a
    // server is asked to read them. The directory must exist already, since a stream that cannot
    // open drops the text without an error.
    std::ofstream(in_ + "/" + name, std::ios::binary) << text;
  }
  // Puts the file beside the ingested folder, not in it, so that an ingest does not make a record
  // of it. Using a name again replaces the earlier contents.
  std::string Csv(const std::string& name, const std::string& bytes) {
    const std::string path = dir_.Join(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  std::unique_ptr<ServerProcess> StartOn(const std::string& workspace) {
    // A fresh port is asked for at each start. In the POSIX notation of TZ the sign counts
    // westwards, so UTC-10 is ten hours ahead of UTC.
    auto s = std::make_unique<ServerProcess>(
        std::vector<std::string>{"-port", std::to_string(testing::FreePort()), "-workspace", workspace},
        std::vector<std::string>{"TZ=UTC-10"});
    EXPECT_TRUE(s->WaitUntilServing()) << s->Log();
    return s;
  }
  // Asks the server to end and expects exit status 0. The pointer is taken by reference and is
  // null afterwards, so it must be assigned again before further use.
  void Shutdown(std::unique_ptr<ServerProcess>& s) {
    Ask(*s, &Stub::Shutdown, v1::ShutdownRequest());
    EXPECT_EQ(s->WaitForExit(), 0) << s->Log();
    s.reset();
  }

  // The index is the status() value of the reply that started the task. It identifies the task and
  // says nothing about its success.
  v1::GetStatusResponse Run(ServerProcess& s, int32_t index) { return s.WaitForStatus(index); }
  v1::GetStatusResponse Ingest(ServerProcess& s, const std::string& path) {
    v1::PutFilePathRequest r;
    r.set_path(path);
    return Run(s, Ask(s, &Stub::PutFilePath, r).status());
  }
  v1::GetStatusResponse Import(ServerProcess& s, const std::string& path, bool dry_run,
                               const std::string& findings = "", const std::string& ns = "") {
    v1::ImportMetadataRequest r;
    r.set_path(path);
    r.set_dry_run(dry_run);
    r.set_findings_path(findings);
    r.set_namespace_(ns);
    return Run(s, Ask(s, &Stub::ImportMetadata, r).status());
  }
  v1::GetStatusResponse Job(ServerProcess& s, const std::string& action) {
    v1::PutJobRequest r;
    r.set_action(action);
    return Run(s, Ask(s, &Stub::PutJob, r).status());
  }
  v1::GetStatusResponse Export(ServerProcess& s, const std::string& path, const std::string& format) {
    v1::ExportRecordsRequest r;
    r.set_path(path);
    r.set_format(format);
    return Run(s, Ask(s, &Stub::ExportRecords, r).status());
  }
  void SetField(ServerProcess& s, int32_t id, const std::string& ns, const std::string& name,
                const std::string& value, const v1::FieldPath* path = nullptr) {
    v1::UpdateFieldRequest r;
    r.set_id(id);
    // Without a path the field is left unset in the message, which protobuf keeps distinct from a
    // path that is present but empty.
    if (path != nullptr) *r.mutable_path() = *path;
    r.mutable_field()->set_namespace_(ns);
    r.mutable_field()->set_name(name);
    r.mutable_field()->set_value(value);
    Ask(s, &Stub::UpdateField, r);
  }
  // Runs a Python script of testdata/ with the arguments; its exit status,
  // and what it printed in `output`.
  int Python(const std::string& script, const std::vector<std::string>& args, std::string* output) {
    // Each argument goes between single quotes for the shell, so spaces are fine, but an argument
    // must not itself contain a single quote.
    std::string command = "python3 '" + std::string(ORVANE_SERVER_TESTDATA) + "/" + script + "'";
    for (const std::string& arg : args) command += " '" + arg + "'";
    // Sends the error stream down the same pipe, so that a Python traceback ends up in the output
    // that a failing test prints.
    command += " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output->append(buffer, n);
    const int status = pclose(pipe);
    // -1 stands for a script ended by a signal, as it does above for a pipe that could not be
    // opened. Neither can be mistaken for an exit status, which is 0 to 255.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  v1::GetRecordResponse Record(ServerProcess& s, int32_t id) {
    v1::GetRecordRequest r;
    r.set_id(id);
    return Ask(s, &Stub::GetRecord, r);
  }
  // The id of the record with this path; -1 when none.
  int32_t IdOf(ServerProcess& s, const std::string& path) {
    // Asks for one id after another and stops at the first that has no record type, so it relies
    // on ids being given without gaps. The bound of 200 suits the small tree of SetUp; a larger
    // one would need a higher limit.
    for (int32_t id = kFirstAddedId; id < 200; ++id) {
      const v1::GetRecordResponse r = Record(s, id);
      if (r.typ() == v1::RECORD_TYPE_UNSPECIFIED) break;
      if (r.path() == path) return id;
    }
    return -1;
  }

  platform::TestTempDir dir_;
  // The folder that gets ingested, a subfolder of dir_. CSV files, exports and workspaces are
  // placed directly in dir_ and so stay out of the records.
  std::string in_;
};

TEST_F(MetadataServerTest, ADryRunTellsThenTheImportApplies) {
  auto s = ServerProcess::Start();
  ASSERT_EQ(Ingest(*s, in_).status(), v1::STATUS_TYPE_DONE);
  const int32_t a = IdOf(*s, in_ + "/a.txt");
  const int32_t sub = IdOf(*s, in_ + "/sub");
  const int32_t inner = IdOf(*s, in_ + "/sub/inner.bin");
  ASSERT_GT(a, 0);
  // Windows-1252 with semicolons, as a spreadsheet on Windows saves it.
  const std::string csv = Csv("metadata.csv",
                              "filename;dc.title;dc.subject;dc.subject;note\r\n"
                              "objects/a.txt;Caf\xE9 minutes;one;two;x\r\n"
                              "sub;The folder;;;\r\n"
                              "sub/inner.bin;Inner;;;\r\n"
                              "missing.txt;M;;;\r\n");
  const std::string findings = dir_.Join("findings.csv");
  // Passing "local" gives the heading without a namespace one, so the column "note" is reported as
  // local.note.
  const v1::GetStatusResponse dry = Import(*s, csv, true, findings, "local");
  ASSERT_EQ(dry.status(), v1::STATUS_TYPE_DONE) << dry.message();
  EXPECT_THAT(dry.summary(), HasSubstr("Read as Windows-1252 (detected: not UTF-8), separated by semicolons (detected)."));
  EXPECT_THAT(dry.summary(), HasSubstr("Dry run: nothing was changed."));
  EXPECT_THAT(dry.summary(), HasSubstr("4 rows: 3 matched, 1 matching no record, 0 ambiguous."));
  // These figures count records, not values: a.txt has two subjects but adds one record to
  // dc.subject.
  EXPECT_THAT(dry.summary(), HasSubstr("dc.title: 3 records; dc.subject: 1 record; local.note: 1 record."));
  EXPECT_THAT(dry.summary(), HasSubstr("line 5: \"missing.txt\" matches no record"));
  EXPECT_EQ(dry.unit(), "bytes");
  // Progress is measured in bytes of the CSV, and a dry run also has to reach the end of it.
  EXPECT_EQ(dry.done(), dry.total());
  EXPECT_TRUE(Values(Record(*s, a), "dc", "title").empty());
  // The findings are written in UTF-8: the single byte E9 of the Windows-1252 input comes out as
  // C3 A9.
  EXPECT_THAT(ReadAll(findings), HasSubstr("2,field,objects/a.txt," + in_ + "/a.txt,dc.title,Caf\xC3\xA9 minutes,\r\n"));

  const v1::GetStatusResponse applied = Import(*s, csv, false, "", "local");
  ASSERT_EQ(applied.status(), v1::STATUS_TYPE_DONE) << applied.message();
  // Four values on a.txt (a title, two subjects and a note) and one title each on sub and
  // inner.bin make 6. The empty cells add nothing.
  EXPECT_THAT(applied.summary(), HasSubstr("6 values changed on 3 records."));
  const v1::GetRecordResponse record = Record(*s, a);
  EXPECT_THAT(Values(record, "dc", "title"), ::testing::ElementsAre("Caf\xC3\xA9 minutes"));
  EXPECT_THAT(Values(record, "dc", "subject"), ::testing::ElementsAre("one", "two"));
  EXPECT_THAT(Values(record, "local", "note"), ::testing::ElementsAre("x"));
  EXPECT_THAT(Values(Record(*s, sub), "dc", "title"), ::testing::ElementsAre("The folder"));
  EXPECT_THAT(Values(Record(*s, inner), "dc", "title"), ::testing::ElementsAre("Inner"));

  // Importing the same file again must find the values already in place. If the import appended
  // instead, the two subjects would become four.
  const v1::GetStatusResponse again = Import(*s, csv, false, "", "local");
  EXPECT_THAT(again.summary(), HasSubstr("0 values changed on 0 records."));
}

TEST_F(MetadataServerTest, MalformedInputFailsTheTaskChangingNothing) {
  auto s = ServerProcess::Start();
  ASSERT_EQ(Ingest(*s, in_).status(), v1::STATUS_TYPE_DONE);
  const int32_t a = IdOf(*s, in_ + "/a.txt");
  const struct {
    std::string bytes;
    std::string message;
  } cases[] = {
      {"file,dc.title\na.txt,A\nb.pdf,\"open\n", "line 3, column 7: a quote opened here is never closed"},
      {"file,dc.title\na.txt,A\nb.pdf,B,C\n", "line 3, column 9: this row has 3 cells, the header 2"},
      {"file,dc.title,dc:title\na.txt,A,B\n", "line 1, column 15: column \"dc:title\" is not a valid field name"},
      {"file,pronom.id\na.txt,fmt/1\n", "line 1, column 6: column \"pronom.id\" would write an identification"},
  };
  for (const auto& c : cases) {
    const std::string csv = Csv("bad.csv", c.bytes);
    const v1::GetStatusResponse status = Import(*s, csv, false);
    ASSERT_EQ(status.status(), v1::STATUS_TYPE_FAILED) << c.message;
    EXPECT_THAT(status.message(), HasSubstr(csv + ": " + c.message));
    // Checked after each input, so a title left by one of them is reported with the message of
    // that input.
    EXPECT_TRUE(Values(Record(*s, a), "dc", "title").empty()) << c.message;
  }
  // The call itself succeeds even with no path given. The refusal arrives as a failed task, which
  // is why Ask can be used here.
  v1::ImportMetadataRequest none;
  const v1::GetStatusResponse status = Run(*s, Ask(*s, &Stub::ImportMetadata, none).status());
  EXPECT_EQ(status.status(), v1::STATUS_TYPE_FAILED);
  EXPECT_EQ(status.message(), "no CSV file given");
}

// Every field of an export, CSV and JSON lines, read back by Python's own
// modules, equals what GetRecord answers for the record.
TEST_F(MetadataServerTest, ExportsReadBackEqualGetRecord) {
  auto s = ServerProcess::Start();
  ASSERT_EQ(Ingest(*s, in_).status(), v1::STATUS_TYPE_DONE);
  // Each job is waited for before the next starts, and all end before the export, so the exports
  // and the later GetRecord calls see the same fields.
  for (const char* action : {"md5,sha256", "uuid4", "uuid7", "sondrel"}) {
    ASSERT_EQ(Job(*s, action).status(), v1::STATUS_TYPE_DONE) << action;
  }
  const int32_t a = IdOf(*s, in_ + "/a.txt");
  // The contract carries the name's byte E9 as U+10FFE9.
  const int32_t latin = IdOf(*s, in_ + "/sub/caf\xF4\x8F\xBF\xA9.txt");
  // IdOf answers -1 if the name came back in another form, and the edits below would then be sent
  // with that id.
  ASSERT_GT(latin, 0);
  // A comma, double quotes and a line break in one value: each of them forces a CSV writer to
  // quote the cell, and the quotes must also be doubled.
  SetField(*s, a, "dc", "title", "Minutes, \"draft\"\nsecond line");
  SetField(*s, a, "dc", "subject", "one");
  SetField(*s, a, "dc", "subject", "two");
  SetField(*s, a, "", "note", "no namespace");
  v1::FieldPath creator;
  creator.add_entries()->set_name("creator");
  SetField(*s, latin, "dc", "creator", "R\xC3\xA9mi");
  SetField(*s, latin, "local", "role", "author", &creator);
  // The same four bytes as in the file name, this time typed into a value, so the exports are also
  // compared for a value that looks like a replaced byte.
  SetField(*s, latin, "dc", "title", "caf\xF4\x8F\xBF\xA9 in the contract's form");

  const std::string csv = dir_.Join("records.csv"), jsonl = dir_.Join("records.jsonl");
  const v1::GetStatusResponse csv_status = Export(*s, csv, "csv");
  ASSERT_EQ(csv_status.status(), v1::STATUS_TYPE_DONE) << csv_status.message();
  const v1::GetStatusResponse jsonl_status = Export(*s, jsonl, "jsonl");
  ASSERT_EQ(jsonl_status.status(), v1::STATUS_TYPE_DONE) << jsonl_status.message();

  std::string records;
  int32_t count = 0;
  google::protobuf::util::JsonPrintOptions options;
  // Keeps the field names as the .proto file spells them; the printer would otherwise turn them
  // into lowerCamelCase.
  options.preserve_proto_field_names = true;
  for (int32_t id = kFirstAddedId;; ++id) {
    const v1::GetRecordResponse record = Record(*s, id);
    if (record.typ() == v1::RECORD_TYPE_UNSPECIFIED) break;
    std::string json;
    ASSERT_TRUE(google::protobuf::util::MessageToJsonString(record, &json, options).ok());
    // The printer adds no line breaks by default, so each record stays on one line.
    records += "{\"id\": " + std::to_string(id) + ", \"record\": " + json + "}\n";
    ++count;
  }
  EXPECT_EQ(csv_status.summary(), std::to_string(count) + " records written to " + csv);
  EXPECT_EQ(csv_status.done(), count);
  const std::string expected = dir_.Join("expected.jsonl");
  std::ofstream(expected, std::ios::binary) << records;
  std::string output;
  EXPECT_EQ(Python("check_export.py", {expected, csv, jsonl}, &output), 0) << output;
  EXPECT_THAT(ReadAll(csv), HasSubstr("identification.1.puid"));
  // The line end in the expected text fixes these as the last columns. The field set without a
  // namespace has the bare heading "note", with no leading dot.
  EXPECT_THAT(ReadAll(csv), HasSubstr(",note,dc.creator,local.role\r\n"));

  v1::ExportRecordsRequest bad;
  bad.set_path(csv);
  bad.set_format("xlsx");
  const v1::GetStatusResponse refused = Run(*s, Ask(*s, &Stub::ExportRecords, bad).status());
  EXPECT_EQ(refused.status(), v1::STATUS_TYPE_FAILED);
  EXPECT_EQ(refused.message(), "unknown export format \"xlsx\": choose csv or jsonl");
}

// The report through the real server, read by Python's XML parser: every
// section and chart, the totals and the unidentified files.
TEST_F(MetadataServerTest, TheReportIsWellFormedXhtmlWithEverySectionAndChart) {
  // Both files are written before the ingest. With the four of SetUp they make the 6 files of the
  // summary, and folders are not counted.
  Write("unknown.zzz", "\x01\x02\x03 nothing known");
  Write("copy-of-a.txt", "alpha");
  auto s = ServerProcess::Start();
  ASSERT_EQ(Ingest(*s, in_).status(), v1::STATUS_TYPE_DONE);
  for (const char* action : {"sha256", "sondrel"}) ASSERT_EQ(Job(*s, action).status(), v1::STATUS_TYPE_DONE);
  const std::string report = dir_.Join("accession.xhtml");
  v1::WriteReportRequest r;
  r.set_path(report);
  const v1::GetStatusResponse status = Run(*s, Ask(*s, &Stub::WriteReport, r).status());
  ASSERT_EQ(status.status(), v1::STATUS_TYPE_DONE) << status.message();
  EXPECT_EQ(status.summary(), "Accession report of 6 files written to " + report);
  std::string output;
  EXPECT_EQ(Python("check_report.py", {report, "6", "1"}, &output), 0) << output;
  EXPECT_THAT(ReadAll(report), HasSubstr("DROID_SignatureFile_V"));

  // The folder "missing" does not exist, and the report must fail with the system's own reason
  // instead of creating it.
  r.set_path(dir_.Join("missing/accession.xhtml"));
  const v1::GetStatusResponse refused = Run(*s, Ask(*s, &Stub::WriteReport, r).status());
  EXPECT_EQ(refused.status(), v1::STATUS_TYPE_FAILED);
  EXPECT_EQ(refused.message(), "create " + dir_.Join("missing/accession.xhtml") + ": No such file or directory");
}

// The import reaches the workspace as one transaction: a server killed in
// the middle of it reopens with none of its rows, one killed after it with
// all of them.
TEST_F(MetadataServerTest, AnImportReachesTheWorkspaceWholeOrNotAtAll) {
  // Write does not create folders, so this has to come first.
  fs::create_directories(in_ + "/many");
  constexpr int kFiles = 200;
  for (int i = 0; i < kFiles; ++i) Write("many/f" + std::to_string(i), "x");
  std::string text = "file,dc.title\n";
  // Each file named many times, so that the file spans several of the
  // blocks the import reads; the last value of each file wins.
  constexpr int kRounds = 500;
  for (int round = 0; round < kRounds; ++round) {
    for (int i = 0; i < kFiles; ++i) text += "many/f" + std::to_string(i) + ",round " + std::to_string(round) + "\n";
  }
  // 200 files times 500 rounds gives 100,000 rows. The last round is number 499, so "round 499" is
  // the one title a file may end up with.
  const std::string csv = Csv("many.csv", text);
  int killed_within = 0;
  // Attempts 0 and 1 try to kill the server during the import, and attempt 2 lets the import end
  // first. Each has a workspace of its own, so titles from an earlier attempt cannot be counted
  // again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::string workspace = dir_.Join("work" + std::to_string(attempt) + ".orvane");
    auto s = StartOn(workspace);
    ASSERT_EQ(Ingest(*s, in_).status(), v1::STATUS_TYPE_DONE);
    v1::ImportMetadataRequest r;
    r.set_path(csv);
    const int32_t index = Ask(*s, &Stub::ImportMetadata, r).status();
    // Killed as soon as it has read a block, or after it ended.
    bool within = false;
    // Polls without a pause, to see the first progress as early as possible.
    for (;;) {
      v1::GetStatusRequest q;
      q.set_status(index);
      const v1::GetStatusResponse status = Ask(*s, &Stub::GetStatus, q);
      if (status.status() != v1::STATUS_TYPE_WORKING) break;
      if (status.done() > 0 && attempt < 2) {
        // With every byte read the task may still be working, and the kill can then fall on either
        // side of the commit. That case is not counted as within the import.
        within = status.done() < status.total();
        break;
      }
    }
    // SIGKILL cannot be caught, so the server gets no chance to finish or undo anything. What the
    // next start finds is what had already reached the workspace.
    kill(s->pid(), SIGKILL);
    s->WaitForExit();
    // Destroys the old process object before the new server starts; the assignment below would do
    // so only after StartOn had returned.
    s.reset();
    s = StartOn(workspace);
    int titled = 0;
    for (int32_t id = kFirstAddedId;; ++id) {
      const v1::GetRecordResponse record = Record(*s, id);
      if (record.typ() == v1::RECORD_TYPE_UNSPECIFIED) break;
      const std::vector<std::string> titles = Values(record, "dc", "title");
      if (titles.empty()) continue;
      ++titled;
      // Exactly one title is expected, from the last round. An earlier round would mean that part
      // of the import had been kept.
      EXPECT_THAT(titles, ::testing::ElementsAre("round " + std::to_string(kRounds - 1))) << record.path();
    }
    if (within) {
      ++killed_within;
      EXPECT_EQ(titled, 0) << "killed in the middle of the import";
    } else {
      // Here the kill may have come before or after the commit, so none and all 200 are both
      // right, but nothing in between.
      EXPECT_TRUE(titled == 0 || titled == kFiles) << titled << " of " << kFiles << " files kept their titles";
    }
    if (attempt == 2) {
      EXPECT_EQ(titled, kFiles) << "killed after the import ended";
    }
    Shutdown(s);
  }
  // Goes into the test report and is not asserted, since timing decides how many kills landed
  // within the import.
  RecordProperty("killed_within", killed_within);
}

}  // namespace
}  // namespace orvane
