// The real orvaneServer binary, driven through the generated client.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>

#include <gmock/gmock.h>
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include "platform/test_temp_dir.h"
#include "server/server_process.h"
#include "store/store.h"

namespace orvane {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::ServerProcess;

// Matches the blocking form of a stub method, so that call() can be handed &Stub::GetStatus and
// the like and deduce the request and response types from the pointer.
template <typename Request, typename Response>
using Method = grpc::Status (v1::OrvaneService::Stub::*)(grpc::ClientContext*, const Request&,
                                                         Response*);

template <typename Request, typename Response>
Response call(ServerProcess& server, Method<Request, Response> method, const Request& request) {
  // A ClientContext serves a single call, so a new one is made here. It carries no deadline: a
  // server that hangs makes the test hang with it.
  grpc::ClientContext context;
  Response response;
  grpc::Status status = (server.stub().*method)(&context, request, &response);
  // EXPECT, as ASSERT cannot be used in a function that returns a value. After a failed call the
  // test goes on with a response it must not rely on.
  EXPECT_TRUE(status.ok()) << status.error_message();
  return response;
}

// The newline that ends the log adds no empty entry, so lines.back() is the last message written.
std::vector<std::string> logLines(const std::string& log) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The tests pass -1 as id to get the root of the chosen graph. With `display` the names are the
// short ones shown to a user; without it, an added folder shows the path it was added with.
v1::ListRecordsResponse list(ServerProcess& s, int32_t id, v1::GraphType graph, bool display) {
  v1::ListRecordsRequest request;
  request.set_id(id);
  request.set_graph(graph);
  request.set_display(display);
  return call(s, &v1::OrvaneService::Stub::ListRecords, request);
}

// Direct children only, in the order of the answer, so ElementsAre on the result checks the
// sorting as well as the names.
std::vector<std::string> names(const v1::ListRecordsResponse& node) {
  std::vector<std::string> out;
  for (const auto& c : node.children()) out.push_back(c.name());
  return out;
}

// What comes back is the index of the started task, not its outcome; hand it to WaitForStatus to
// learn whether the path was taken in.
int32_t putFilePath(ServerProcess& s, const std::string& path) {
  v1::PutFilePathRequest request;
  request.set_path(path);
  return call(s, &v1::OrvaneService::Stub::PutFilePath, request).status();
}

// An action the server does not know still gets a task index; the refusal shows up later, in that
// task's status.
int32_t putJob(ServerProcess& s, const std::string& action) {
  v1::PutJobRequest request;
  request.set_action(action);
  return call(s, &v1::OrvaneService::Stub::PutJob, request).status();
}

TEST(Server, LogsStartsAndStopsOnShutdown) {
  auto server = ServerProcess::Start();
  v1::ShutdownResponse answer =
      call(*server, &v1::OrvaneService::Stub::Shutdown, v1::ShutdownRequest());
  EXPECT_TRUE(answer.success());
  // The exit is awaited before the log is read, as the closing line may be written after the
  // Shutdown answer has arrived.
  EXPECT_EQ(server->WaitForExit(), 0);
  const std::vector<std::string> lines = logLines(server->Log());
  ASSERT_GE(lines.size(), 2u);
  // regex_match must cover the whole line, so a line without a leading stamp such as "2026/01/31
  // 09:05:07 " fails, whichever part of the server wrote it.
  const std::regex stamped(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} .*)");
  for (const std::string& line : lines) EXPECT_TRUE(std::regex_match(line, stamped)) << line;
  EXPECT_THAT(lines.front(),
              ::testing::EndsWith(" starting grpc server at localhost:" +
                                  std::to_string(server->port())));
  EXPECT_THAT(lines.back(), ::testing::EndsWith(" grpc server shutting down"));

  // Made by hand instead of through call(), which would count the expected failure as an error.
  // The deadline bounds the wait should the port still accept connections.
  grpc::ClientContext context;
  context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(5));
  v1::GetStatusResponse response;
  EXPECT_FALSE(server->stub().GetStatus(&context, v1::GetStatusRequest(), &response).ok());
}

TEST(Server, APortInUseEndsWithStatusOne) {
  int holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  // The port stays 0 from the empty initializer, so bind picks a free one and getsockname below
  // reads back which it was.
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(holder, 1), 0);
  socklen_t len = sizeof addr;
  getsockname(holder, reinterpret_cast<sockaddr*>(&addr), &len);
  // Constructed directly, as Start() would fail the test when the server does not come up. The
  // holder socket stays open until the exit has been checked, so the port remains taken all that
  // time.
  ServerProcess server({"-port", std::to_string(ntohs(addr.sin_port))});
  EXPECT_EQ(server.WaitForExit(), 1);
  EXPECT_THAT(server.Log(), HasSubstr(" grpc server tcp failure: "));
  EXPECT_THAT(server.Log(), HasSubstr("Address already in use"));
  close(holder);
}

TEST(Server, AMalformedCommandLinePrintsUsageAndFails) {
  ServerProcess server({"-port=abc"});
  std::optional<int> status = server.WaitForExit();
  // No value means death by a signal or no exit in time; neither counts as an orderly refusal of
  // the command line.
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(*status, 0);
  EXPECT_THAT(server.Log(), HasSubstr("Port for orvane GRPC server"));
}

TEST(Server, TasksCountFromZeroWhateverTheirKind) {
  auto server = ServerProcess::Start();
  // No index is set, so the server reads 0, and no task 0 exists yet. The answer is an OK call
  // with an unspecified status, not an error.
  v1::GetStatusRequest first;
  v1::GetStatusResponse before = call(*server, &v1::OrvaneService::Stub::GetStatus, first);
  EXPECT_EQ(before.status(), v1::STATUS_TYPE_UNSPECIFIED);
  EXPECT_FALSE(before.has_message());

  // Paths and jobs draw from one counter: the path gets 0, the two jobs 1 and 2. The empty path
  // still starts a task, which ends as done.
  EXPECT_EQ(putFilePath(*server, ""), 0);
  EXPECT_EQ(putJob(*server, "SHA256"), 1);
  EXPECT_EQ(putJob(*server, "SHA256"), 2);
  EXPECT_EQ(server->WaitForStatus(0).status(), v1::STATUS_TYPE_DONE);
  EXPECT_FALSE(server->WaitForStatus(0).has_message());
  for (int32_t index : {1, 2}) {
    v1::GetStatusResponse failed = server->WaitForStatus(index);
    EXPECT_EQ(failed.status(), v1::STATUS_TYPE_FAILED);
    EXPECT_EQ(failed.message(), "invalid action SHA256");
  }
  // The indexes just outside the 0 to 2 handed out above: one below the first and one past the
  // last.
  for (int32_t never : {-1, 3}) {
    v1::GetStatusRequest request;
    request.set_status(never);
    v1::GetStatusResponse answer = call(*server, &v1::OrvaneService::Stub::GetStatus, request);
    EXPECT_EQ(answer.status(), v1::STATUS_TYPE_UNSPECIFIED) << never;
    EXPECT_FALSE(answer.has_message());
  }
  EXPECT_EQ(list(*server, -1, v1::GRAPH_TYPE_INPUT, true).name(),
            "Input - add content to get started")
      << "an empty path changes nothing, not even the root's name";
}

TEST(Server, AMissingPathFailsWithTheSystemsText) {
  auto server = ServerProcess::Start();
  int32_t index = putFilePath(*server, "/no/such/folder");
  v1::GetStatusResponse status = server->WaitForStatus(index);
  EXPECT_EQ(status.status(), v1::STATUS_TYPE_FAILED);
  EXPECT_EQ(status.message(), "lstat /no/such/folder: No such file or directory");
  // A failed add still turns the root's name from the hint for an empty pane into "Input", unlike
  // the empty path in the test before.
  EXPECT_EQ(list(*server, -1, v1::GRAPH_TYPE_INPUT, true).name(), "Input");
}

TEST(Server, IngestsAFolderAndAnswersListingsCountsAndReports) {
  platform::TestTempDir dir;
  const std::string root = dir.Join("photos");
  mkdir(root.c_str(), 0755);
  mkdir(dir.Join("photos/sub").c_str(), 0755);
  // Four files of 4 bytes and, below, one of 0 bytes: five files and 16 bytes in all, which the
  // counts and the volume further down rely on.
  for (const char* name : {"photos/README", "photos/b", "photos/B", "photos/sub/x.tar.gz"}) {
    std::ofstream(dir.Join(name)) << "data";
  }
  std::ofstream(dir.Join("photos/empty.txt"));
  // Replaces Start's default of UTC-10, so that the time checked near the end of this test ends in
  // "Z".
  auto server = ServerProcess::Start({"TZ=UTC"});
  v1::GetStatusResponse status = server->WaitForStatus(putFilePath(*server, root + "/"));
  ASSERT_EQ(status.status(), v1::STATUS_TYPE_DONE) << status.message();

  v1::ListRecordsResponse input = list(*server, -1, v1::GRAPH_TYPE_INPUT, true);
  EXPECT_EQ(input.name(), "Input");
  ASSERT_EQ(input.children_size(), 1);
  // Byte order, not dictionary order: capitals sort before small letters, so "README" comes ahead
  // of "b".
  EXPECT_THAT(names(input.children(0)), ElementsAre("B", "README", "b", "empty.txt", "sub"));
  // Without `display` the name is the path as it was given, trailing slash included.
  EXPECT_EQ(list(*server, -1, v1::GRAPH_TYPE_INPUT, false).children(0).name(), root + "/");

  v1::ListRecordsRequest schema;  // no id: record 0
  schema.set_display(true);
  EXPECT_EQ(call(*server, &v1::OrvaneService::Stub::ListRecords, schema).name(), "Schema");

  v1::CountRecordsRequest count;
  count.set_id(-1);
  count.set_graph(v1::GRAPH_TYPE_INPUT);
  // 8 is the Input root, photos, sub and the five files; the root counts itself. With the file
  // type added, the five files remain.
  EXPECT_EQ(call(*server, &v1::OrvaneService::Stub::CountRecords, count).count(), 8);
  count.add_typs(v1::RECORD_TYPE_FILE);
  EXPECT_EQ(call(*server, &v1::OrvaneService::Stub::CountRecords, count).count(), 5);
  v1::TotalVolumeRequest volume;
  volume.set_id(-1);
  volume.set_graph(v1::GRAPH_TYPE_INPUT);
  // Both ranges are needed to take in all five files: the empty one by "0", the 4-byte ones by
  // "<1KB". The sum is 4 x 4 + 0 = 16.
  volume.set_query("Sizes=0,<1KB");
  EXPECT_EQ(call(*server, &v1::OrvaneService::Stub::TotalVolume, volume).volume(), 16);

  v1::PreparedFeatureAvailableResponse available = call(
      *server, &v1::OrvaneService::Stub::PreparedFeatureAvailable,
      v1::PreparedFeatureAvailableRequest());
  EXPECT_THAT(available.report(), ElementsAre(v1::REPORT_TYPE_SIZES, v1::REPORT_TYPE_MODIFIED,
                                              v1::REPORT_TYPE_EXTENSIONS));
  EXPECT_THAT(available.digest(), ::testing::StartsWith("5 files in the input pane"));
  v1::PreparedFeatureCountRequest extensions;
  extensions.set_report(v1::REPORT_TYPE_EXTENSIONS);
  v1::PreparedFeatureCountResponse ext =
      call(*server, &v1::OrvaneService::Stub::PreparedFeatureCount, extensions);
  ASSERT_EQ(ext.features_size(), 3);
  // README, b and B have no extension and are counted together as "empty". That entry comes last
  // although its count is the highest.
  EXPECT_EQ(ext.features(2).value(), "empty");
  EXPECT_EQ(ext.features(2).count(), 3);

  v1::GetRecordRequest get;
  get.set_id(input.children(0).children(0).id());
  v1::GetRecordResponse record = call(*server, &v1::OrvaneService::Stub::GetRecord, get);
  // The slash given at the end of the folder's path is not doubled in the paths of its files.
  EXPECT_EQ(record.path(), root + "/B");
  EXPECT_EQ(record.size(), 4);
  ASSERT_EQ(record.metadata_size(), 2);
  EXPECT_THAT(record.metadata(1).children(2).field().value(), ::testing::EndsWith("Z"));
  // An id no record has gets an OK call with an empty answer, so a client must look at the
  // content, not at the call's status.
  get.set_id(999);
  EXPECT_EQ(call(*server, &v1::OrvaneService::Stub::GetRecord, get).ByteSizeLong(), 0u);
}

// Files and folders the server may not read: every task that meets one fails
// with the system's text, and what was done before it stays.
TEST(Server, UnreadableFilesAndFoldersFailTheirTasks) {
  platform::TestTempDir dir;
  // The server may run as another user here, who must be able to pass through this folder to reach
  // the files.
  chmod(dir.path().c_str(), 0777);
  const std::string root = dir.Join("r");
  mkdir(root.c_str(), 0755);
  std::ofstream(root + "/a.txt") << "alpha";
  // The name sorts between a.txt and z.txt, so the walk has recorded a.txt when it meets the
  // locked folder and has not yet reached z.txt.
  const std::string locked = root + "/locked";
  mkdir(locked.c_str(), 0755);
  std::ofstream(root + "/z.txt") << "zulu";
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  auto server = ServerProcess::Start({"TZ=UTC"}, -1, /*unprivileged=*/true);

  v1::GetStatusResponse status = server->WaitForStatus(putFilePath(*server, root));
  EXPECT_EQ(status.status(), v1::STATUS_TYPE_FAILED);
  EXPECT_EQ(status.message(), "open " + locked + ": Permission denied");
  v1::ListRecordsResponse input = list(*server, -1, v1::GRAPH_TYPE_INPUT, true);
  ASSERT_EQ(input.children_size(), 1);
  EXPECT_THAT(names(input.children(0)), ElementsAre("a.txt", "locked"))
      << "the folder's own record and those before it stay";

  // Taken away only now: the record exists from the ingest, so the jobs below find the file and
  // fail on opening it.
  ASSERT_EQ(chmod((root + "/a.txt").c_str(), 0), 0);
  for (const char* action : {"md5", "sondrel"}) {
    status = server->WaitForStatus(putJob(*server, action));
    EXPECT_EQ(status.status(), v1::STATUS_TYPE_FAILED) << action;
    EXPECT_THAT(status.message(), HasSubstr(root + "/a.txt")) << action;
    EXPECT_THAT(status.message(), HasSubstr("Permission denied")) << action;
  }

  // Puts a.txt, the first child of the added folder, under the output root, so that the commit has
  // one file to copy.
  v1::LinkRecordsRequest link;
  link.set_id(-1);
  link.set_graph(v1::GRAPH_TYPE_OUTPUT);
  link.set_origin(v1::GRAPH_TYPE_INPUT);
  link.set_shift(true);
  link.mutable_records()->add_id(input.children(0).children(0).id());
  call(*server, &v1::OrvaneService::Stub::LinkRecords, link);
  v1::UpdateFieldRequest location;
  location.set_id(kOutputRootId);
  location.set_overwrite(true);
  location.mutable_field()->set_namespace_("orvane");
  location.mutable_field()->set_name("output_location");
  location.mutable_field()->set_value(dir.Join("out"));
  call(*server, &v1::OrvaneService::Stub::UpdateField, location);
  status = server->WaitForStatus(putJob(*server, "commit"));
  EXPECT_EQ(status.status(), v1::STATUS_TYPE_FAILED);
  EXPECT_THAT(status.message(), HasSubstr("error executing copy from " + root + "/a.txt"));
  EXPECT_EQ(names(list(*server, -1, v1::GRAPH_TYPE_OUTPUT, true)), std::vector<std::string>{"a.txt"})
      << "the output graph is kept after a failed commit";
  // An ordinary user cannot list a folder of mode 0, which removing the tree requires.
  chmod(locked.c_str(), 0755);
}

TEST(Server, FieldsAndGraphEditsGoThroughTheContract) {
  auto server = ServerProcess::Start();
  v1::PutRecordRequest put;
  put.set_id(-1);
  put.set_graph(v1::GRAPH_TYPE_OUTPUT);
  put.mutable_record()->set_typ(v1::RECORD_TYPE_DIRECTORY);
  put.mutable_record()->set_path("folder");
  // On a fresh server the first record added gets id 3 and the next one 4; the rest of the test
  // addresses them by these numbers.
  EXPECT_EQ(call(*server, &v1::OrvaneService::Stub::PutRecord, put).id(), 3);
  put.mutable_record()->set_typ(v1::RECORD_TYPE_FILE);
  put.mutable_record()->set_path("file");
  put.set_id(3);
  EXPECT_EQ(call(*server, &v1::OrvaneService::Stub::PutRecord, put).id(), 4);

  v1::EditGraphRequest edit;
  edit.set_typ(v1::EDIT_TYPE_MOVE_UP);
  edit.set_id(4);
  // Names the input graph on purpose while record 4 sits in the output graph. The file still moves
  // out of the folder to stand beside it under the output root.
  edit.set_graph(v1::GRAPH_TYPE_INPUT);
  call(*server, &v1::OrvaneService::Stub::EditGraph, edit);
  EXPECT_THAT(names(list(*server, -1, v1::GRAPH_TYPE_OUTPUT, true)), ElementsAre("file", "folder"))
      << "moves always edit the output graph";
  edit.set_typ(v1::EDIT_TYPE_UNSPECIFIED);
  EXPECT_EQ(call(*server, &v1::OrvaneService::Stub::EditGraph, edit).ByteSizeLong(), 0u);

  v1::UpdateFieldRequest location;
  location.set_id(kOutputRootId);
  location.set_overwrite(true);
  location.mutable_field()->set_namespace_("orvane");
  location.mutable_field()->set_name("output_location");
  location.mutable_field()->set_value("/srv/out");
  call(*server, &v1::OrvaneService::Stub::UpdateField, location);
  EXPECT_EQ(list(*server, -1, v1::GRAPH_TYPE_OUTPUT, true).name(), "Output - /srv/out");

  v1::ListRecordsRequest withFields;
  withFields.set_id(kOutputRootId);
  withFields.set_graph(v1::GRAPH_TYPE_OUTPUT);
  // The middle name has no value. Its place in the answer is kept by an empty field, so the
  // answers line up with the entries asked for: 0, 1, 2.
  for (const char* name : {"output_location", "nothing", "output_name"}) {
    auto* entry = withFields.add_fields()->add_entries();
    entry->set_namespace_("orvane");
    entry->set_name(name);
  }
  v1::ListRecordsResponse listed =
      call(*server, &v1::OrvaneService::Stub::ListRecords, withFields);
  ASSERT_EQ(listed.fields_size(), 3);
  EXPECT_EQ(listed.fields(0).value(), "/srv/out");
  EXPECT_EQ(listed.fields(1).ByteSizeLong(), 0u);
  EXPECT_EQ(listed.fields(2).value(), "Output - /srv/out");

  v1::LinkRecordsRequest cycle;  // the folder under its own child
  cycle.set_id(4);
  cycle.set_graph(v1::GRAPH_TYPE_OUTPUT);
  cycle.mutable_records()->add_id(3);
  // Record 4 lies below the output root, so linking the root under it would close a loop.
  cycle.mutable_records()->add_id(kOutputRootId);
  call(*server, &v1::OrvaneService::Stub::LinkRecords, cycle);
  v1::CountRecordsRequest count;
  count.set_id(-1);
  count.set_graph(v1::GRAPH_TYPE_OUTPUT);
  // The root, the file and the folder, once each. That a count comes back at all shows that the
  // walk over the graph ends.
  EXPECT_EQ(call(*server, &v1::OrvaneService::Stub::CountRecords, count).count(), 3);
}

}  // namespace
}  // namespace orvane
