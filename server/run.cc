#include "server/run.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include <grpc/support/log.h>
#include <grpcpp/grpcpp.h>

#include "store/mem_store.h"
#include "platform/log_line.h"

namespace orvane {
namespace {

// Every line on standard error carries the local time, the framework's too.
void logThroughOurs(gpr_log_func_args* args) { platform::LogLine(args->message); }

// The framework reports a failed bind only in its own log; binding first gives
// the system's reason for the user. Without SO_REUSEPORT a port held by any
// other program, another server of ours included, is refused here.
std::string bindError(int port) {
  if (port < 0 || port > 65535) return "listen tcp: address " + std::to_string(port) + ": invalid port";
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::string("socket: ") + std::strerror(errno);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string error;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    error = "listen tcp 127.0.0.1:" + std::to_string(port) + ": bind: " + std::strerror(errno);
  }
  close(fd);
  return error;
}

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

int RunServer(int port, JobFunc job) {
  gpr_set_log_function(logThroughOurs);
  gpr_set_log_verbosity(GPR_LOG_SEVERITY_ERROR);

  if (std::string error = bindError(port); !error.empty()) {
    platform::LogLine("grpc server tcp failure: " + error);
    return 1;
  }
  const std::string address = "localhost:" + std::to_string(port);
  platform::LogLine("starting grpc server at " + address);

  // Store and server object live until the process ends; exit happens without
  // destroying them, since abandoned background tasks may still be using them.
  auto* store = NewMemStore().release();
  auto* stopper = new Stopper;
  auto* service = new orvaneServiceServer(*store, std::move(job), [stopper] { stopper->request(); });

  grpc::ServerBuilder builder;
  int selected = -1;
  builder.AddListeningPort(address, grpc::InsecureServerCredentials(), &selected);
  builder.AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);
  builder.RegisterService(service);
  std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
  if (!server || selected < 0) {
    platform::LogLine("grpc server tcp failure: cannot listen on " + address);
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
  return 0;
}

}  // namespace orvane
