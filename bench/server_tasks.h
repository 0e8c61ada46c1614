// The steps of a benchmark that drives a real orvaneServer, each checked, so
// that a step that failed ends the benchmark instead of being timed.
#ifndef ORVANE_BENCH_SERVER_TASKS_H_
#define ORVANE_BENCH_SERVER_TASKS_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <grpcpp/grpcpp.h>

#include "base/status.h"
#include "server/server_process.h"

namespace orvane::bench {

// A server on a free loopback port with TZ=UTC, answering; the error holds
// its log when it never comes up.
// `args` are added to its command line ("-threads", "1").
Result<std::unique_ptr<testing::ServerProcess>> StartServer(const std::vector<std::string>& args = {});

// An error "<call>: <message>" unless the call succeeded.
Status CheckCall(std::string_view call, const grpc::Status& status);

// Starts adding `path` to the input graph; the task's status index.
Result<int32_t> StartIngest(testing::ServerProcess& server, const std::string& path);

// Starts the job `action` over every record; the task's status index.
Result<int32_t> StartJob(testing::ServerProcess& server, const std::string& action);

// Waits for the task at `index` to end; an error unless it ended done:
// "<what> failed: <message>", "<what> was still working when the wait
// ended".
Status WaitForTask(testing::ServerProcess& server, int32_t index, std::string_view what);

}  // namespace orvane::bench

#endif  // ORVANE_BENCH_SERVER_TASKS_H_
