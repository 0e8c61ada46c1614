/*
 * Launches a server process and drives it over gRPC, turning a failed launch, call or task into an
 * error Status or Result that names the step. StartIngest and StartJob return as soon as their
 * call is answered, with the index from the reply, while the task itself may still be running.
 * WaitForTask takes that index and blocks until the status it polls is final or the wait gives up.
 * The server must outlive all of these calls, since each uses its stub or its log.
 */
#include "bench/server_tasks.h"

#include <utility>
#include <vector>

namespace orvane::bench {

Result<std::unique_ptr<testing::ServerProcess>> StartServer(const std::vector<std::string>& args) {
  std::vector<std::string> line = {"-port", std::to_string(testing::FreePort())};
  line.insert(line.end(), args.begin(), args.end());
  auto server = std::make_unique<testing::ServerProcess>(std::move(line), std::vector<std::string>{"TZ=UTC"});
  if (!server->WaitUntilServing()) {
    // The log is copied out here because returning the error destroys the server object it is read
    // from.
    const std::string log = server->Log();
    std::string why = "orvaneServer did not come up";
    why += log.empty() ? " and wrote nothing" : "; its log:\n";
    why += log;
    return Status::Error(why);
  }
  return server;
}

Status CheckCall(std::string_view call, const grpc::Status& status) {
  if (status.ok()) return Status();
  // Only the message text survives; the gRPC status code is dropped, so callers cannot branch on
  // the kind of failure.
  return Status::Error(std::string(call) + ": " + status.error_message());
}

Result<int32_t> StartIngest(testing::ServerProcess& server, const std::string& path) {
  v1::PutFilePathRequest request;
  request.set_path(path);
  v1::PutFilePathResponse answer;
  // A ClientContext serves a single call, so each request makes its own.
  grpc::ClientContext context;
  Status called = CheckCall("PutFilePath " + path, server.stub().PutFilePath(&context, request, &answer));
  if (!called.ok()) return called;
  return answer.status();
}

Result<int32_t> StartJob(testing::ServerProcess& server, const std::string& action) {
  v1::PutJobRequest request;
  request.set_action(action);
  v1::PutJobResponse answer;
  grpc::ClientContext context;
  Status called = CheckCall("PutJob " + action, server.stub().PutJob(&context, request, &answer));
  if (!called.ok()) return called;
  return answer.status();
}

Status WaitForTask(testing::ServerProcess& server, int32_t index, std::string_view what) {
  // Every 5 ms: the end of a job is seen within 1% of the shortest timed one,
  // and the polls (the desktop's come every 20 ms) take no core from the job.
  const v1::GetStatusResponse status = server.WaitForStatus(index, 5);
  switch (status.status()) {
    case v1::STATUS_TYPE_DONE:
      return Status();
    case v1::STATUS_TYPE_FAILED:
      return Status::Error(std::string(what) + " failed: " + status.message());
    case v1::STATUS_TYPE_WORKING:
      return Status::Error(std::string(what) + " was still working when the wait ended");
    default:
      // GetStatus itself failed, or the index was never issued.
      return Status::Error(std::string(what) + ": no status for task " + std::to_string(index) +
                           "; the server's log:\n" + server.Log());
  }
}

}  // namespace orvane::bench
