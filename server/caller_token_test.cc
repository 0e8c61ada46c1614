// Regression: any program of any user of the machine could call the server on
// its loopback port, read every record and have it write wherever its user may.
#include <gmock/gmock.h>
#include <google/protobuf/descriptor.h>
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "platform/test_temp_dir.h"
#include "server/server_process.h"

namespace orvane {
namespace {

using ::testing::HasSubstr;
using testing::ServerProcess;

// Ends in 0, which lets a test below change the last character to 1 and get a wrong token of the
// same length.
const std::string kToken = "6f8e2a41c0d95b37e1f4a8c26d0b93f57a1e4c8d2b6f09e3a5c7d1f8b4e2a690";
// Must stay below kToken: objects in one file are initialised in the order they are defined.
const std::string kBearer = "Bearer " + kToken;

using Metadata = std::vector<std::pair<std::string, std::string>>;

// Gives the token through ORVANE_TOKEN, the environment variable the server's usage text names.
std::unique_ptr<ServerProcess> startWithToken() {
  return ServerProcess::Start({"ORVANE_TOKEN=" + kToken, "TZ=UTC"});
}

// Calls `method` with an empty request through the generic stub, so that
// every method of the contract can be called by name.
grpc::Status callByName(ServerProcess& server, const std::string& method,
                        const Metadata& metadata) {
  grpc::GenericStub stub(server.channel());
  grpc::ClientContext context;
  for (const auto& [key, value] : metadata) context.AddMetadata(key, value);
  // A message with no field set serialises to zero bytes, so one empty buffer serves as a request
  // for any method.
  grpc::Slice empty("");
  grpc::ByteBuffer request(&empty, 1);
  grpc::ByteBuffer response;
  std::promise<grpc::Status> done;
  stub.UnaryCall(&context, method, grpc::StubOptions(), &request, &response,
                 [&done](grpc::Status status) { done.set_value(std::move(status)); });
  // UnaryCall returns before the answer is in; waiting here keeps context, request and response
  // alive until the callback has run.
  return done.get_future().get();
}

// A pointer to one of the stub's blocking methods, from which call deduces the request and
// response types.
template <typename Request, typename Response>
using Method = grpc::Status (v1::OrvaneService::Stub::*)(grpc::ClientContext*, const Request&,
                                                         Response*);

// One call, with "authorization: <authorization>" unless that is empty.
template <typename Request, typename Response>
grpc::Status call(ServerProcess& server, Method<Request, Response> method, const Request& request,
                  Response* response, const std::string& authorization) {
  // A ClientContext serves one call only, so each call makes its own.
  grpc::ClientContext context;
  if (!authorization.empty()) context.AddMetadata("authorization", authorization);
  return (server.stub().*method)(&context, request, response);
}

// "/orvane.v1.OrvaneService/GetStatus" and the rest: every method of the
// contract, those added later too.
std::vector<std::string> methodPaths() {
  // The generated pool knows the services whose generated code is linked into the test, so the
  // list follows the contract without upkeep.
  const google::protobuf::ServiceDescriptor* service =
      google::protobuf::DescriptorPool::generated_pool()->FindServiceByName(
          v1::OrvaneService::service_full_name());
  std::vector<std::string> paths;
  // An unknown service gives an empty list, which the caller's lower bound on the count turns into
  // a failure.
  for (int i = 0; service != nullptr && i < service->method_count(); ++i) {
    paths.push_back("/" + service->full_name() + "/" + service->method(i)->name());
  }
  return paths;
}

v1::ListRecordsResponse root(ServerProcess& server, v1::GraphType graph) {
  v1::ListRecordsRequest request;
  request.set_id(-1);
  request.set_graph(graph);
  request.set_display(true);
  v1::ListRecordsResponse response;
  EXPECT_TRUE(
      call(server, &v1::OrvaneService::Stub::ListRecords, request, &response, kBearer).ok());
  return response;
}

TEST(CallerToken, EveryMethodRefusesACallWithoutTheToken) {
  auto server = startWithToken();
  const std::vector<std::string> paths = methodPaths();
  // Without this bound an empty list would skip the loop and the refusals would go untested.
  ASSERT_GE(paths.size(), 17u);
  for (const std::string& path : paths) {
    EXPECT_EQ(callByName(*server, path, {}).error_code(), grpc::StatusCode::UNAUTHENTICATED)
        << path;
    EXPECT_EQ(callByName(*server, path, {{"authorization", "Bearer wrong"}}).error_code(),
              grpc::StatusCode::UNAUTHENTICATED)
        << path;
  }
  // Shutdown was among the methods just called, so this answer also shows that no refused call
  // ended the server.
  EXPECT_TRUE(
      callByName(*server, "/orvane.v1.OrvaneService/GetStatus", {{"authorization", kBearer}}).ok());
}

TEST(CallerToken, OnlyTheExactBearerValueIsAccepted) {
  auto server = startWithToken();
  // CallerCheck requires exactly one value, then equal length, then equal bytes, and the entries
  // reach each step. kBearer has 71 characters, 7 for "Bearer " and 64 for the token: cut short it
  // has 70 and falls at the length, while the changed last character keeps 71 and falls at the
  // bytes. The last entry sends the right value as well and is still refused, because the count is
  // 2.
  const std::vector<std::pair<std::string, Metadata>> refused = {
      {"the bare token", {{"authorization", kToken}}},
      {"another scheme", {{"authorization", "Basic " + kToken}}},
      {"a lower-case scheme", {{"authorization", "bearer " + kToken}}},
      {"the token cut short", {{"authorization", kBearer.substr(0, kBearer.size() - 1)}}},
      {"the token and more", {{"authorization", kBearer + "0"}}},
      {"a trailing space", {{"authorization", kBearer + " "}}},
      {"the last character changed",
       {{"authorization", kBearer.substr(0, kBearer.size() - 1) + "1"}}},
      {"the scheme alone", {{"authorization", "Bearer "}}},
      {"the token under another key", {{"x-authorization", kBearer}}},
      {"a second, wrong value", {{"authorization", kBearer}, {"authorization", "Bearer x"}}},
  };
  for (const auto& [label, metadata] : refused) {
    const grpc::Status status = callByName(*server, "/orvane.v1.OrvaneService/GetStatus", metadata);
    EXPECT_EQ(status.error_code(), grpc::StatusCode::UNAUTHENTICATED) << label;
    EXPECT_THAT(status.error_message(), ::testing::Not(HasSubstr(kToken))) << label;
  }
}

TEST(CallerToken, RefusedCallsChangeNothing) {
  platform::TestTempDir dir;
  std::ofstream(dir.Join("a.txt")) << "alpha";
  auto server = startWithToken();
  // Names are taken before the refused calls, to compare with those read after them.
  const std::string inputName = root(*server, v1::GRAPH_TYPE_INPUT).name();
  const std::string outputName = root(*server, v1::GRAPH_TYPE_OUTPUT).name();

  v1::PutFilePathRequest add;
  add.set_path(dir.path());
  v1::PutFilePathResponse added;
  EXPECT_EQ(call(*server, &v1::OrvaneService::Stub::PutFilePath, add, &added, "").error_code(),
            grpc::StatusCode::UNAUTHENTICATED);
  v1::PutJobRequest job;
  job.set_action("md5");
  v1::PutJobResponse started;
  EXPECT_EQ(call(*server, &v1::OrvaneService::Stub::PutJob, job, &started, "Bearer x").error_code(),
            grpc::StatusCode::UNAUTHENTICATED);
  // Kept for the end of the test, where the same request goes out again with the token.
  v1::PutRecordRequest put;
  put.set_id(-1);
  put.set_graph(v1::GRAPH_TYPE_OUTPUT);
  put.mutable_record()->set_path("planted");
  v1::PutRecordResponse planted;
  EXPECT_EQ(call(*server, &v1::OrvaneService::Stub::PutRecord, put, &planted, "").error_code(),
            grpc::StatusCode::UNAUTHENTICATED);
  v1::UpdateFieldRequest location;
  location.set_id(2);
  location.set_overwrite(true);
  location.mutable_field()->set_namespace_("orvane");
  location.mutable_field()->set_name("output_location");
  location.mutable_field()->set_value("/tmp/elsewhere");
  v1::UpdateFieldResponse updated;
  EXPECT_EQ(
      call(*server, &v1::OrvaneService::Stub::UpdateField, location, &updated, "").error_code(),
      grpc::StatusCode::UNAUTHENTICATED);
  v1::ShutdownResponse bye;
  EXPECT_EQ(call(*server, &v1::OrvaneService::Stub::Shutdown, v1::ShutdownRequest(), &bye, "")
                .error_code(),
            grpc::StatusCode::UNAUTHENTICATED);
  // The response keeps its default, false, unless the server filled it in.
  EXPECT_FALSE(bye.success());

  // Still serving, with no task registered and nothing added or renamed.
  v1::GetStatusRequest first;
  first.set_status(0);
  v1::GetStatusResponse status;
  ASSERT_TRUE(call(*server, &v1::OrvaneService::Stub::GetStatus, first, &status, kBearer).ok());
  EXPECT_EQ(status.status(), v1::STATUS_TYPE_UNSPECIFIED) << "no task was started";
  EXPECT_EQ(root(*server, v1::GRAPH_TYPE_INPUT).name(), inputName);
  EXPECT_EQ(root(*server, v1::GRAPH_TYPE_OUTPUT).name(), outputName);
  EXPECT_EQ(root(*server, v1::GRAPH_TYPE_OUTPUT).children_size(), 0);
  // The request refused above now passes, so the token alone made the difference; the new id shows
  // that the earlier try used up no number.
  ASSERT_TRUE(call(*server, &v1::OrvaneService::Stub::PutRecord, put, &planted, kBearer).ok());
  EXPECT_EQ(planted.id(), 3) << "no record was added before";
}

TEST(CallerToken, TheTokenHolderIsServedToTheEndAndTheTokenNeverLogged) {
  platform::TestTempDir dir;
  std::ofstream(dir.Join("a.txt")) << "alpha";
  auto server = startWithToken();
  v1::PutFilePathRequest add;
  add.set_path(dir.path());
  v1::PutFilePathResponse added;
  ASSERT_TRUE(call(*server, &v1::OrvaneService::Stub::PutFilePath, add, &added, kBearer).ok());
  v1::GetStatusRequest poll;
  poll.set_status(added.status());
  v1::GetStatusResponse status;
  // ASSERT_TRUE leaves the test when a call fails, so a lost server ends the loop; any state but
  // WORKING ends it too, and DONE is checked after it.
  do {
    status.Clear();
    ASSERT_TRUE(call(*server, &v1::OrvaneService::Stub::GetStatus, poll, &status, kBearer).ok());
  } while (status.status() == v1::STATUS_TYPE_WORKING);
  EXPECT_EQ(status.status(), v1::STATUS_TYPE_DONE) << status.message();
  EXPECT_EQ(root(*server, v1::GRAPH_TYPE_INPUT).children_size(), 1);

  v1::ShutdownResponse bye;
  ASSERT_TRUE(
      call(*server, &v1::OrvaneService::Stub::Shutdown, v1::ShutdownRequest(), &bye, kBearer).ok());
  EXPECT_TRUE(bye.success());
  // Waiting for the exit first lets the log check cover what the server wrote up to its end.
  EXPECT_EQ(server->WaitForExit(), 0);
  EXPECT_THAT(server->Log(), ::testing::Not(HasSubstr(kToken)));
}

TEST(CallerToken, WithoutATokenEveryCallerIsServed) {
  auto server = ServerProcess::Start();
  // call sends no metadata for an empty string, so the two rounds are a missing header and one the
  // server must ignore.
  for (const std::string& authorization : {std::string(), std::string("Bearer anything")}) {
    v1::GetStatusResponse status;
    EXPECT_TRUE(call(*server, &v1::OrvaneService::Stub::GetStatus, v1::GetStatusRequest(), &status,
                     authorization)
                    .ok())
        << authorization;
  }
}

TEST(CallerToken, AnEmptyTokenStopsTheStart) {
  // Set to an empty string, which differs from not set: ParseCommandLine refuses it with exit
  // status 2, while an unset variable serves every caller.
  ServerProcess server({"-port", std::to_string(testing::FreePort())}, {"ORVANE_TOKEN="});
  EXPECT_EQ(server.WaitForExit(), 2);
  EXPECT_THAT(server.Log(), HasSubstr("ORVANE_TOKEN is set but empty"));
}

}  // namespace
}  // namespace orvane
