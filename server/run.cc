#include "server/run.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <grpc/support/log.h>
#include <grpcpp/grpcpp.h>

#include "store/mem_store.h"
#include "store/workspace.h"
#include "platform/log_line.h"
#include "platform/loopback.h"

namespace orvane {
namespace {

// Every line on standard error carries the local time, the framework's too.
void logThroughOurs(gpr_log_func_args* args) { platform::LogLine(args->message); }

class Stopper {
 public:
  void request() {
    std::lock_guard<std::mutex> lock(mu_);
    requested_ = true;
    cv_.notify_all();
  }
  void waitForRequest() {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [this] { return requested_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool requested_ = false;
};

}  // namespace

int RunServer(int port, CallerCheck callers, JobFunc job, unsigned threads,
              const std::optional<std::string>& workspace,
              std::optional<v1::SignatureSet> signatures) {
  gpr_set_log_function(logThroughOurs);
  gpr_set_log_verbosity(GPR_LOG_SEVERITY_ERROR);

  // Store and server object live until the process ends; exit happens without
  // destroying them, since abandoned background tasks may still be using them.
  auto* store = NewMemStore().release();
  std::unique_ptr<Workspace> kept;
  if (workspace) {
    Result<std::unique_ptr<Workspace>> opened = Workspace::Open(*workspace, *store);
    if (!opened.ok()) {
      platform::LogLine(opened.message());
      return 1;
    }
    kept = std::move(opened).value();
    platform::LogLine("workspace \"" + *workspace + "\": " + std::to_string(store->size() - kFirstAddedId) +
                      " records");
    // Ingest and jobs change records by the thousand; their changes reach
    // the file in batches, so a kill loses at most the last tenth of a
    // second. Small batches also keep an edit from waiting long behind one.
    kept->StartWriter(std::chrono::milliseconds(100));
  }

  // The framework reports a failed bind only in its own log; binding first
  // gives the system's reason for the user.
  if (Status free = platform::CheckLoopbackPort(port); !free.ok()) {
    platform::LogLine("grpc server tcp failure: " + free.message());
    return 1;
  }
  const std::string address = "localhost:" + std::to_string(port);
  platform::LogLine("starting grpc server at " + address);

  // The system chooses for port 0 once, so that every address has the same.
  int listenPort = port;
  if (port == 0) {
    const Result<int> chosen = platform::FreeLoopbackPort();
    if (!chosen.ok()) {
      platform::LogLine("grpc server tcp failure: " + chosen.message());
      return 1;
    }
    listenPort = chosen.value();
  }
  const std::vector<std::string> hosts = platform::LoopbackHosts();

  auto* stopper = new Stopper;
  auto* service = new orvaneServiceServer(
      *store, std::move(job), [stopper] { stopper->request(); }, std::move(callers), threads,
      kept.get(), std::move(signatures));

  // Each address is added on its own, so that one refused makes the whole
  // start fail, where "localhost" would settle for those that could be bound.
  grpc::ServerBuilder builder;
  std::vector<int> selected(hosts.size(), -1);
  std::string listening;
  for (size_t i = 0; i < hosts.size(); ++i) {
    const std::string hostPort = hosts[i] + ":" + std::to_string(listenPort);
    builder.AddListeningPort(hostPort, grpc::InsecureServerCredentials(), &selected[i]);
    listening += (i == 0 ? "" : " and ") + hostPort;
  }
  builder.AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);
  builder.RegisterService(service);
  std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
  if (!server || std::any_of(selected.begin(), selected.end(), [](int p) { return p <= 0; })) {
    platform::LogLine("grpc server tcp failure: cannot listen on " + listening);
    return 1;
  }
  grpc::Server* srv = server.release();
  std::thread([srv, stopper] {
    stopper->waitForRequest();
    // An immediate deadline: calls still in progress are cancelled at once.
    srv->Shutdown(std::chrono::system_clock::now());
  }).detach();
  srv->Wait();
  platform::LogLine("grpc server shutting down");
  // Writes what the tasks left pending and folds the log into the file. The
  // workspace lives on, as the store does, for a task still running.
  if (kept) {
    if (Status s = kept->Checkpoint(); !s.ok()) {
      platform::LogLine("workspace \"" + *workspace + "\": the last changes could not be written: " +
                        s.message());
    }
    (void)kept.release();
  }
  return 0;
}

}  // namespace orvane
