// A workspace through the real server: a reopened server answers as the
// closed one did, a kill at any moment loses no answered edit and leaves the
// file consistent, a held workspace is refused, a full disk is reported.
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include <gmock/gmock.h>
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include "store/store.h"
#include "store/workspace.h"
#include "platform/test_temp_dir.h"
#include "server/server_process.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::ServerProcess;
using Stub = v1::OrvaneService::Stub;

#if defined(__SANITIZE_ADDRESS__)
// The kill test runs three rounds for each of these: 9 under AddressSanitizer, which slows the
// program down, and 30 otherwise.
constexpr int kKills = 3;
#else
constexpr int kKills = 10;
#endif

// Takes the call as a pointer to a stub method, from which the request and response types are
// deduced. It returns the bare status, for tests in which a refusal or a broken connection is
// expected. The deadline turns a hanging server into an error after 60 seconds.
template <typename Request, typename Response>
grpc::Status Call(ServerProcess& s, grpc::Status (Stub::*method)(grpc::ClientContext*, const Request&, Response*),
                  const Request& request, Response* response) {
  grpc::ClientContext context;
  context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(60));
  return (s.stub().*method)(&context, request, response);
}

// For calls that must succeed. A failure is recorded but does not end the test, since ASSERT
// cannot be used in a function that returns a value; the caller then goes on with the response as
// it stands.
template <typename Request, typename Response>
Response Ask(ServerProcess& s, grpc::Status (Stub::*method)(grpc::ClientContext*, const Request&, Response*),
             const Request& request) {
  Response response;
  const grpc::Status status = Call(s, method, request, &response);
  EXPECT_TRUE(status.ok()) << status.error_message();
  return response;
}

// Blocks until WaitForStatus returns, then gives the task's final state and, when asked, its
// message.
v1::StatusType Finish(ServerProcess& s, int32_t index, std::string* message = nullptr) {
  const v1::GetStatusResponse status = s.WaitForStatus(index);
  if (message != nullptr) *message = status.message();
  return status.status();
}

// Returns the index of the background task without waiting for it; pass it to Finish before
// relying on the records.
int32_t Ingest(ServerProcess& s, const std::string& path) {
  v1::PutFilePathRequest r;
  r.set_path(path);
  return Ask(s, &Stub::PutFilePath, r).status();
}

int32_t Job(ServerProcess& s, const std::string& action) {
  v1::PutJobRequest r;
  r.set_action(action);
  return Ask(s, &Stub::PutJob, r).status();
}

// Overwrite is set, so that an edit repeated on the same field replaces its value; the kill test
// edits one field of a record many times.
v1::UpdateFieldRequest FieldRequest(int32_t id, const std::string& ns, const std::string& name,
                                    const std::string& value) {
  v1::UpdateFieldRequest r;
  r.set_id(id);
  r.set_overwrite(true);
  r.mutable_field()->set_namespace_(ns);
  r.mutable_field()->set_name(name);
  r.mutable_field()->set_value(value);
  return r;
}

// Every answer a client can read, as one text: records, listings of every
// kind, counts, volumes and reports.
std::string Answers(ServerProcess& s) {
  std::string out;
  auto add = [&out](const std::string& what, const google::protobuf::Message& m) {
    // One line per message, as ShortDebugString escapes line breaks inside values.
    // IdentificationAnswers relies on this when it cuts out a single record's line.
    out += what + ": " + m.ShortDebugString() + "\n";
  };
  int32_t last = 0;
  // Ids are read upwards until the first with neither a type nor metadata, which is taken as the
  // end; 1000 is only a bound. A record without a type still counts if it has metadata.
  for (int32_t id = 0; id < 1000; ++id) {
    v1::GetRecordRequest r;
    r.set_id(id);
    const v1::GetRecordResponse record = Ask(s, &Stub::GetRecord, r);
    if (record.typ() == v1::RECORD_TYPE_UNSPECIFIED && record.metadata_size() == 0) break;
    add("record " + std::to_string(id), record);
    last = id;
  }
  v1::FieldPath hash;
  hash.add_entries()->set_name("hash");
  for (auto graph : {v1::GRAPH_TYPE_INPUT, v1::GRAPH_TYPE_OUTPUT}) {
    const std::string g = std::to_string(graph);
    // Four pages, two queries and two display settings make 16 listings per graph. The label
    // leaves display out; the fixed loop order keeps two texts comparable line by line.
    for (int32_t page : {-1, 0, 1, 2}) {
      for (const char* query : {"", "Extension=txt"}) {
        for (bool display : {false, true}) {
          v1::ListRecordsRequest r;
          r.set_id(-1);
          r.set_graph(graph);
          r.set_page(page);
          r.set_query(query);
          r.set_display(display);
          *r.add_fields() = hash;
          add("list " + g + " " + std::to_string(page) + " " + query, Ask(s, &Stub::ListRecords, r));
        }
      }
    }
    for (const char* query : {"", "Extension=txt", "Sizes=<1KB"}) {
      v1::CountRecordsRequest c;
      c.set_id(-1);
      c.set_graph(graph);
      c.set_query(query);
      add("count " + g + query, Ask(s, &Stub::CountRecords, c));
      v1::TotalVolumeRequest v;
      v.set_id(-1);
      v.set_graph(graph);
      v.set_query(query);
      add("volume " + g + query, Ask(s, &Stub::TotalVolume, v));
    }
    v1::CountFeaturesRequest f;
    f.set_id(-1);
    f.set_graph(graph);
    *f.mutable_feature() = hash;
    add("features " + g, Ask(s, &Stub::CountFeatures, f));
  }
  v1::CountRecordsRequest all;
  all.set_graph(v1::GRAPH_TYPE_UNSPECIFIED);
  add("count all", Ask(s, &Stub::CountRecords, all));
  // Walking the enum's descriptor takes in each report the contract defines, so a newly added one
  // is compared without a change here.
  const google::protobuf::EnumDescriptor* reports = v1::ReportType_descriptor();
  for (int i = 0; i < reports->value_count(); ++i) {
    v1::PreparedFeatureCountRequest r;
    r.set_report(static_cast<v1::ReportType>(reports->value(i)->number()));
    add("report " + reports->value(i)->name(), Ask(s, &Stub::PreparedFeatureCount, r));
  }
  for (bool byAlgorithm : {false, true}) {
    v1::PreparedFeatureAvailableRequest r;
    r.set_duplicates_by_algorithm(byAlgorithm);
    add("available", Ask(s, &Stub::PreparedFeatureAvailable, r));
  }
  out += "last " + std::to_string(last) + "\n";
  return out;
}

// Gives each test its own temporary directory with five input files and a path for a workspace
// that does not exist yet. Servers are held in the test bodies, so they are gone before the
// directory is removed.
class WorkspaceServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    in_ = dir_.Join("in");
    fs::create_directories(in_ + "/sub");
    // Equal contents under two names, so that the checksum jobs produce a duplicate.
    Write("same-1.txt", "identical");
    Write("same-2.txt", "identical");
    Write("b.pdf", "%PDF-1.4\n%%EOF\n");
    Write("sub/inner.bin", "inner bytes");
    // The byte E9 alone is not valid UTF-8, so this file shows how names outside UTF-8 survive
    // storage and a reopen.
    Write("sub/caf\xE9.txt", "latin-1 name");
    file_ = dir_.Join("work.orvane");
  }

  void Write(const std::string& name, const std::string& text) {
    std::ofstream(in_ + "/" + name, std::ios::binary) << text;
  }

  std::unique_ptr<ServerProcess> StartOn(const std::string& file) {
    // In POSIX notation UTC-10 is ten hours ahead of UTC, so local and universal time differ for
    // the server.
    auto s = std::make_unique<ServerProcess>(
        std::vector<std::string>{"-port", std::to_string(testing::FreePort()), "-workspace", file},
        std::vector<std::string>{"TZ=UTC-10"});
    EXPECT_TRUE(s->WaitUntilServing()) << s->Log();
    return s;
  }

  // Waits for the process to end before clearing the pointer, so that the workspace is released
  // and the caller can start another server on it.
  void Shutdown(std::unique_ptr<ServerProcess>& s) {
    Ask(*s, &Stub::Shutdown, v1::ShutdownRequest());
    EXPECT_EQ(s->WaitForExit(), 0) << s->Log();
    s.reset();
  }

  // Takes the entries of page 1 in listing order and does not descend into their children. The
  // tests pick records by position in this list.
  std::vector<int32_t> InputIds(ServerProcess& s) {
    v1::ListRecordsRequest r;
    r.set_id(-1);
    r.set_graph(v1::GRAPH_TYPE_INPUT);
    r.set_page(1);
    std::vector<int32_t> ids;
    const v1::ListRecordsResponse page = Ask(s, &Stub::ListRecords, r);
    for (const auto& c : page.children()) ids.push_back(c.id());
    return ids;
  }

  platform::TestTempDir dir_;
  std::string in_, file_;
};

TEST_F(WorkspaceServerTest, AReopenedServerAnswersAsTheClosedOneAndCommitsItsBag) {
  auto s = StartOn(file_);
  ASSERT_EQ(Finish(*s, Ingest(*s, in_)), v1::STATUS_TYPE_DONE);
  for (const char* action : {"md5", "sha256", "uuid4", "sondrel", "sondrel-z"}) {
    std::string message;
    ASSERT_EQ(Finish(*s, Job(*s, action), &message), v1::STATUS_TYPE_DONE) << action << message;
  }
  const std::vector<int32_t> ids = InputIds(*s);
  // Positions up to 4 are used below, so a short list must stop the test here.
  ASSERT_GE(ids.size(), 6u);
  // Edits of every kind: fields, a record replaced and one put, graph edits.
  Ask(*s, &Stub::UpdateField, FieldRequest(ids[2], "dc", "title", "A title\non two lines"));
  v1::GetRecordRequest get;
  get.set_id(ids[3]);
  v1::UpdateRecordRequest replace;
  replace.set_id(ids[3]);
  *replace.mutable_record() = Ask(*s, &Stub::GetRecord, get);
  // The record is sent back as it was just read apart from its size, so a difference after the
  // reopen points at storage.
  replace.mutable_record()->set_size(12345);
  Ask(*s, &Stub::UpdateRecord, replace);
  v1::PutRecordRequest put;
  put.set_id(-1);
  put.set_graph(v1::GRAPH_TYPE_INPUT);
  put.mutable_record()->set_typ(v1::RECORD_TYPE_VIRTUAL_DIRECTORY);
  put.mutable_record()->set_path("made by hand");
  Ask(*s, &Stub::PutRecord, put);
  v1::LinkRecordsRequest link;
  link.set_id(-1);
  link.set_graph(v1::GRAPH_TYPE_OUTPUT);
  link.set_origin(v1::GRAPH_TYPE_INPUT);
  link.set_shift(true);
  // Fills the output graph from the input graph. This has to come before the new parent, which
  // groups two of these records there, and before the bag, which is made from the output.
  for (int32_t id : ids) link.mutable_records()->add_id(id);
  Ask(*s, &Stub::LinkRecords, link);
  v1::EditGraphRequest parent;
  parent.set_typ(v1::EDIT_TYPE_NEW_PARENT);
  parent.set_graph(v1::GRAPH_TYPE_OUTPUT);
  parent.set_id(ids[1]);
  parent.mutable_records()->add_id(ids[1]);
  parent.mutable_records()->add_id(ids[2]);
  Ask(*s, &Stub::EditGraph, parent);
  v1::EditGraphRequest move;
  move.set_typ(v1::EDIT_TYPE_MOVE_DOWN);
  move.set_id(ids[4]);
  Ask(*s, &Stub::EditGraph, move);
  Ask(*s, &Stub::UpdateField, FieldRequest(ids[1], "orvane", "output_name", "renamed.txt"));
  v1::UnlinkRecordsRequest unlink;
  unlink.set_graph(v1::GRAPH_TYPE_INPUT);
  unlink.mutable_records()->add_id(ids[0]);
  Ask(*s, &Stub::UnlinkRecords, unlink);
  Ask(*s, &Stub::UpdateField, FieldRequest(kOutputRootId, "bagit", "Source-Organization", "Archive"));
  // A bag names its files in UTF-8: the Latin-1 name is given one for the output.
  v1::ListRecordsRequest outputPage;
  outputPage.set_id(-1);
  outputPage.set_graph(v1::GRAPH_TYPE_OUTPUT);
  outputPage.set_page(1);
  const v1::ListRecordsResponse output = Ask(*s, &Stub::ListRecords, outputPage);
  for (const auto& c : output.children()) {
    // The search stops before the accented letter, because that byte need not come back in a
    // response as it was written on disk.
    if (c.name().find("caf") != std::string::npos) {
      Ask(*s, &Stub::UpdateField, FieldRequest(c.id(), "orvane", "output_name", "cafe.txt"));
    }
  }
  std::string message;
  ASSERT_EQ(Finish(*s, Job(*s, "bagit"), &message), v1::STATUS_TYPE_DONE) << message;
  // Taken after the last change and before the shutdown, so it is exactly what the reopened server
  // has to repeat.
  const std::string before = Answers(*s);
  Shutdown(s);

  s = StartOn(file_);
  EXPECT_EQ(Answers(*s), before);
  // The bag packaged before the close commits and validates.
  const std::string out = dir_.Join("out");
  // Set only after the comparison, since it is itself an edit and would change the answers.
  Ask(*s, &Stub::UpdateField, FieldRequest(kOutputRootId, "orvane", "output_location", out));
  ASSERT_EQ(Finish(*s, Job(*s, "commit"), &message), v1::STATUS_TYPE_DONE) << message;
  v1::ValidateBagRequest validate;
  validate.set_path(out);
  // Validation is a background task as well: the call returns an index, and the verdict comes with
  // the task's end.
  ASSERT_EQ(Finish(*s, Ask(*s, &Stub::ValidateBag, validate).status(), &message), v1::STATUS_TYPE_DONE)
      << message;
  EXPECT_THAT(platform::ReadAll(out + "/bag-info.txt"), HasSubstr("Source-Organization: Archive\n"));
  Shutdown(s);
  // Checked once the server has exited and no longer holds the file.
  EXPECT_THAT(CheckWorkspace(file_).problems, IsEmpty());
}

TEST_F(WorkspaceServerTest, WithoutTheFlagNothingIsWritten) {
  // Counts only the direct entries of the directory. The same number at the end shows that neither
  // a workspace nor the refused copy was left there.
  const auto before = std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator());
  auto s = ServerProcess::Start();
  ASSERT_EQ(Finish(*s, Ingest(*s, in_)), v1::STATUS_TYPE_DONE);
  const v1::GetWorkspaceResponse where = Ask(*s, &Stub::GetWorkspace, v1::GetWorkspaceRequest());
  EXPECT_EQ(where.path(), "");
  v1::SaveWorkspaceCopyRequest copy;
  copy.set_path(dir_.Join("copy.orvane"));
  // The refusal arrives in the response's error field while the call itself succeeds, which is why
  // Ask can be used.
  EXPECT_THAT(Ask(*s, &Stub::SaveWorkspaceCopy, copy).error(), HasSubstr("memory alone"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), before);
}

TEST_F(WorkspaceServerTest, ASecondServerOnAHeldWorkspaceExitsNamingTheHolder) {
  auto s = StartOn(file_);
  // It gets a port of its own, so a clash over the port cannot be what stops it.
  ServerProcess second({"-port", std::to_string(testing::FreePort()), "-workspace", file_});
  EXPECT_EQ(second.WaitForExit(), 1);
  EXPECT_THAT(second.Log(), HasSubstr("workspace \"" + file_ + "\": in use by process " +
                                      std::to_string(s->pid())));
  // A file that is no workspace stops the start the same way, unchanged.
  const std::string other = dir_.Join("notes.txt");
  std::ofstream(other) << "not a workspace";
  ServerProcess third({"-port", std::to_string(testing::FreePort()), "-workspace", other});
  EXPECT_EQ(third.WaitForExit(), 1);
  EXPECT_THAT(third.Log(), HasSubstr("not an Orvane workspace"));
  EXPECT_EQ(platform::ReadAll(other), "not a workspace");
}

TEST_F(WorkspaceServerTest, ACopySavedWhileServingOpensWithTheSameAnswers) {
  auto s = StartOn(file_);
  ASSERT_EQ(Finish(*s, Ingest(*s, in_)), v1::STATUS_TYPE_DONE);
  ASSERT_EQ(Finish(*s, Job(*s, "sha256")), v1::STATUS_TYPE_DONE);
  const std::string copy = dir_.Join("copy.orvane");
  v1::SaveWorkspaceCopyRequest request;
  request.set_path(copy);
  EXPECT_EQ(Ask(*s, &Stub::SaveWorkspaceCopy, request).error(), "");
  // Now the target is the very file the server is working on.
  request.set_path(file_);
  EXPECT_THAT(Ask(*s, &Stub::SaveWorkspaceCopy, request).error(), HasSubstr("in use"))
      << "the workspace itself is never overwritten";
  EXPECT_EQ(Ask(*s, &Stub::GetWorkspace, v1::GetWorkspaceRequest()).path(), file_);
  const std::string before = Answers(*s);
  // The first server is still running: the copy is a separate file, so holding the original does
  // not block it.
  auto c = StartOn(copy);
  EXPECT_EQ(Answers(*c), before);
}

// What the analysis page reads of identification: every answer, the schema
// record's apart (it keeps a template per run), and for each value of each
// identification report the records it selects and the values found at the
// identification fields.
std::string IdentificationAnswers(ServerProcess& s) {
  std::string out = Answers(s);
  const size_t schema = out.find("record 0: ");
  // Removes the line from its first character through its line break. With the line at 0 and its
  // break at 50, 51 characters go.
  out.erase(schema, out.find('\n', schema) + 1 - schema);
  const std::pair<v1::ReportType, const char*> queries[] = {{v1::REPORT_TYPE_FILE_FORMAT, "Format"},
                                                            {v1::REPORT_TYPE_MIME_TYPE, "Mime"},
                                                            {v1::REPORT_TYPE_FORMAT_CLASS, "Class"},
                                                            {v1::REPORT_TYPE_MULTIPLE_IDENTIFICATION, "MultipleID"}};
  for (const auto& [type, key] : queries) {
    v1::PreparedFeatureCountRequest r;
    r.set_report(type);
    const v1::PreparedFeatureCountResponse report = Ask(s, &Stub::PreparedFeatureCount, r);
    for (const auto& f : report.features()) {
      v1::CountRecordsRequest c;
      c.set_id(-1);
      c.set_graph(v1::GRAPH_TYPE_INPUT);
      // The value goes into the query as the report gave it, as in "MultipleID=fmt/353+fmt/2090".
      c.set_query(std::string(key) + "=" + f.value());
      const int32_t selected = Ask(s, &Stub::CountRecords, c).count();
      out += c.query() + " selects " + std::to_string(selected) + "\n";
      // A value selects the files it counts.
      if (type == v1::REPORT_TYPE_FILE_FORMAT || type == v1::REPORT_TYPE_MULTIPLE_IDENTIFICATION) {
        // For the other two reports the selected number is only written to the text, where a later
        // run must repeat it.
        EXPECT_EQ(selected, f.count()) << c.query();
      }
    }
  }
  for (const char* name : {"format_identification", "id", "mime", "class"}) {
    v1::CountFeaturesRequest f;
    f.set_id(-1);
    f.set_graph(v1::GRAPH_TYPE_INPUT);
    f.mutable_feature()->add_entries()->set_name(name);
    out += std::string("features ") + name + ": " + Ask(s, &Stub::CountFeatures, f).ShortDebugString() + "\n";
  }
  return out;
}

// Identification run again with the same signatures ("sondrel" and
// "sondrel-z" are one engine) answers as one run did, and so does the
// workspace reopened; only the schema record keeps a template per run.
TEST_F(WorkspaceServerTest, IdentifyingAgainAnswersAsIdentifyingOnce) {
  // Two identifications by signature, and several by extension alone.
  Write("kodak.tif", std::string("MM\0*", 4) + std::string(60, '\0') +
                         "This image file was created by a Kodak DCS" + std::string(5, '\0') + "digital camera.");
  // The content is not XML, so only the extension speaks for that format.
  Write("sub/notes.xml", "not really");
  auto s = StartOn(file_);
  ASSERT_EQ(Finish(*s, Ingest(*s, in_)), v1::STATUS_TYPE_DONE);
  v1::GetStatusResponse status = s->WaitForStatus(Job(*s, "sondrel"));
  ASSERT_EQ(status.status(), v1::STATUS_TYPE_DONE) << status.message();
  EXPECT_FALSE(status.has_summary()) << "a first identification is no news";
  const std::string once = IdentificationAnswers(*s);
  // Makes sure that a file with two identifications is among the answers; without one, the
  // comparisons below would not cover that case.
  ASSERT_THAT(once, HasSubstr("MultipleID=fmt/353+fmt/2090 selects 1\n"));

  for (const char* action : {"sondrel-z", "sondrel"}) {
    status = s->WaitForStatus(Job(*s, action));
    ASSERT_EQ(status.status(), v1::STATUS_TYPE_DONE) << status.message();
    // Seven are the five files of SetUp and the two written above.
    EXPECT_EQ(status.summary(), "7 files identified again; none changed its answer") << action;
    EXPECT_EQ(IdentificationAnswers(*s), once) << action;
  }
  v1::GetRecordRequest schema;
  schema.set_id(kSchemaId);
  int templates = 0;
  const v1::GetRecordResponse schema_record = Ask(*s, &Stub::GetRecord, schema);
  for (const v1::Metadata& node : schema_record.metadata()) {
    templates += node.field().name() == "format_identification";
  }
  // One from the first run and one from each of the two repeats.
  EXPECT_EQ(templates, 3);

  // Taken whole, schema record included: the reopened server must also hold the same three
  // templates.
  const std::string before = Answers(*s);
  Shutdown(s);
  s = StartOn(file_);
  EXPECT_EQ(Answers(*s), before);
  EXPECT_EQ(IdentificationAnswers(*s), once);
  Shutdown(s);
  EXPECT_THAT(CheckWorkspace(file_).problems, IsEmpty());
}

// Kills the server at a random moment while an ingest, a checksum job and a
// burst of edits run, then reopens: the file must be consistent and hold
// every edit that was answered.
TEST_F(WorkspaceServerTest, AKillAtAnyMomentLosesNoAnsweredEdit) {
  const std::string many = dir_.Join("many");
  // 20 directories of 100 files, 2000 in all, give the ingest enough work that a kill can fall in
  // the middle of it.
  for (int d = 0; d < 20; ++d) {
    fs::create_directories(many + "/d" + std::to_string(d));
    for (int f = 0; f < 100; ++f) {
      std::ofstream(many + "/d" + std::to_string(d) + "/f" + std::to_string(f) + ".txt")
          << "file " << d << " " << f;
    }
  }
  // The fixed seed repeats the delays from run to run; what the server is doing when the kill
  // arrives still varies.
  std::mt19937 random(20261218);
  std::map<int32_t, std::string> answered;  // record id -> the last value answered
  std::map<int32_t, std::string> maybe;     // record id -> a later edit never answered
  // The count found at the start of the latest round. It may grow through a killed ingest but must
  // not shrink.
  int64_t records = 0;
  for (int round = 0; round < 3 * kKills; ++round) {
    auto s = StartOn(file_);
    ASSERT_TRUE(s);
    // The edits of earlier rounds are all there.
    for (const auto& [id, value] : answered) {
      v1::GetRecordRequest get;
      get.set_id(id);
      const v1::GetRecordResponse r = Ask(*s, &Stub::GetRecord, get);
      bool found = false;
      for (const auto& m : r.metadata()) {
        if (m.field().name() != "note") continue;
        // Accepts the last answered value or, where a later edit was cut off, that edit's value.
        // The count is checked first so that reading maybe adds no entry.
        found = found || m.field().value() == value || (maybe.count(id) > 0 && m.field().value() == maybe[id]);
      }
      EXPECT_TRUE(found) << "round " << round << ": record " << id << " lost \"" << value << "\"";
    }
    v1::CountRecordsRequest count;
    count.set_graph(v1::GRAPH_TYPE_UNSPECIFIED);
    const int64_t now = Ask(*s, &Stub::CountRecords, count).count();
    EXPECT_GE(now, records) << "round " << round << ": answered records lost";
    records = now;
    // Rounds 0, 3, 6 start an ingest, rounds 1, 4, 7 a checksum job, and rounds 2, 5, 8 leave the
    // edits alone. The task is not waited for, as the kill is meant to interrupt it.
    switch (round % 3) {
      case 0:
        Ingest(*s, many);
        break;
      case 1:
        // Among the job rounds the parity alternates: round 1 runs sha256, round 4 md5, round 7
        // sha256 again.
        Job(*s, round % 2 == 0 ? "md5" : "sha256");
        break;
      default:
        break;
    }
    // A burst of edits on a thread of its own, each noted once answered.
    std::atomic<bool> stop{false};
    std::map<int32_t, std::string> burst;
    // The edit in flight when the kill came may or may not have been kept.
    std::map<int32_t, std::string> unanswered;
    std::mutex burst_mu;
    std::thread editor([&, round] {
      // Ends on stop or at the first failed call, so a round leaves at most one unanswered edit.
      for (int i = 0; !stop; ++i) {
        // Records known to exist: those counted at the start of the round.
        const int32_t id = records == 0 ? kOutputRootId : static_cast<int32_t>(kFirstAddedId + i % records);
        const std::string value = "round " + std::to_string(round) + " edit " + std::to_string(i);
        v1::UpdateFieldResponse response;
        const bool ok = Call(*s, &Stub::UpdateField, FieldRequest(id, "test", "note", value), &response).ok();
        std::lock_guard<std::mutex> l(burst_mu);
        (ok ? burst : unanswered)[id] = value;
        if (!ok) break;
      }
    });
    // Between 0 and 399 milliseconds, so the kill can hit the first edits as well as a later stage
    // of the task.
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 400));
    // SIGKILL cannot be caught, so the server gets no chance to write anything out.
    kill(s->pid(), SIGKILL);
    // Set after the kill, so that edits keep coming right up to it.
    stop = true;
    editor.join();
    // The process must be gone before its file is checked and opened again by the next round.
    s->WaitForExit();
    s.reset();
    // An answered edit replaces older uncertain values, so it clears them. The cut-off edit came
    // after it and is noted in the next loop; in the reverse order this erase would drop it, and a
    // kept value would be taken for a loss.
    for (auto& [id, value] : burst) {
      answered[id] = value;
      maybe.erase(id);
    }
    for (auto& [id, value] : unanswered) maybe[id] = value;
    // No server is running here, so this judges the file just as the kill left it, before a reopen
    // could change it.
    const WorkspaceCheck check = CheckWorkspace(file_);
    EXPECT_TRUE(check.usable) << "round " << round;
    EXPECT_THAT(check.problems, IsEmpty()) << "round " << round;
  }
}

// A small file system of its own fills up under the workspace: the call is
// refused with the system's reason, nothing answered is lost, and once room
// is made the server writes again.
TEST_F(WorkspaceServerTest, AFullDiskRefusesChangesUntilThereIsRoom) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  const std::string mnt = dir_.Join("small");
  fs::create_directories(mnt);
  ASSERT_EQ(mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=4m"), 0) << std::strerror(errno);
  // Unmounts on leaving the test, also when an ASSERT returns early. Declared before the server,
  // it is destroyed after it, and still before the fixture removes the directory. MNT_DETACH lets
  // the unmount succeed even if something is still open there.
  struct Unmount {
    std::string at;
    ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
  } unmount{mnt};
  const std::string file = mnt + "/work.orvane";
  const std::string filler = mnt + "/filler";
  auto s = StartOn(file);
  ASSERT_EQ(Finish(*s, Ingest(*s, in_)), v1::STATUS_TYPE_DONE);
  // Fill what is left, then ask for a change too big for any page left.
  {
    std::ofstream fill(filler, std::ios::binary);
    const std::string block(4096, 'x');
    // Up to 16 MiB is offered to a file system of 4 MiB, so the loop ends at the first write that
    // fails. The stream closes with the block, before the change is asked for.
    for (int i = 0; i < 4096 && fill.write(block.data(), block.size()); ++i) {
    }
  }
  v1::UpdateFieldResponse response;
  const grpc::Status refused =
      Call(*s, &Stub::UpdateField, FieldRequest(kFirstAddedId, "dc", "description", std::string(200000, 'd')),
           &response);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error_code(), grpc::StatusCode::UNAVAILABLE);
  EXPECT_THAT(refused.error_message(), HasSubstr("No space left on device"));
  // Further changes are refused while the disk stays full, with the reason.
  EXPECT_FALSE(Call(*s, &Stub::UpdateField, FieldRequest(kFirstAddedId, "dc", "title", "t"), &response).ok());
  // Reading still works on the full disk, and the reason is kept where a client can ask for it.
  const v1::GetWorkspaceResponse state = Ask(*s, &Stub::GetWorkspace, v1::GetWorkspaceRequest());
  EXPECT_THAT(state.error(), HasSubstr("No space left on device"));
  std::string message;
  // The job is accepted as a call and fails as a task, so the reason is found in the task's
  // message.
  EXPECT_EQ(Finish(*s, Job(*s, "md5"), &message), v1::STATUS_TYPE_FAILED);
  EXPECT_THAT(message, HasSubstr("No space left on device"));
  // Room again: the pending change is written with the next one.
  fs::remove(filler);
  EXPECT_TRUE(Call(*s, &Stub::UpdateField, FieldRequest(kFirstAddedId, "dc", "title", "t"), &response).ok());
  // Compared with the reopened server, this shows that what the running server answers after the
  // full disk is also what reached the file.
  const std::string before = Answers(*s);
  Shutdown(s);
  s = StartOn(file);
  EXPECT_EQ(Answers(*s), before);
}

}  // namespace
}  // namespace orvane
