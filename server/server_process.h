// Test-only: runs the real orvaneServer binary on a free loopback port.
#ifndef ORVANE_SERVER_SERVER_PROCESS_H_
#define ORVANE_SERVER_SERVER_PROCESS_H_

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orvane/v1/orvane.grpc.pb.h"

namespace orvane::testing {

// A port nothing listens on right now.
int FreePort();

// The orvaneServer binary the tests run: ORVANE_SERVER_BINARY from the
// environment when set (e.g. a build with sanitizers), else this build's.
const char* ServerBinary();

class ServerProcess {
 public:
  // Starts the binary with args and the environment entries given (e.g.
  // "TZ=UTC"; an ORVANE_TOKEN of the tests' own environment is not passed
  // on), with a file-size limit in bytes when one is given, and as the
  // unprivileged user "nobody" when asked and run as root (root reads every
  // file, so permission faults can only be shown without it).
  ServerProcess(std::vector<std::string> args, std::vector<std::string> env = {},
                long fileSizeLimit = -1, bool unprivileged = false);
  // Kills the process if it still runs.
  ~ServerProcess();

  // A server on a fresh free port, connected; fails the test if it does not come up.
  static std::unique_ptr<ServerProcess> Start(std::vector<std::string> env = {"TZ=UTC-10"},
                                              long fileSizeLimit = -1, bool unprivileged = false);

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  v1::OrvaneService::Stub& stub() { return *stub_; }
  const std::shared_ptr<grpc::Channel>& channel() const { return channel_; }
  // Waits until the channel is connected (bounded); false if it never is.
  bool WaitUntilServing();
  // Waits for the process to end; its exit status, or none if it was killed by
  // a signal or did not end within the bound.
  std::optional<int> WaitForExit(int seconds = 30);
  // Everything it wrote to standard error so far.
  std::string Log() const;
  // Polls GetStatus every pollMs until the task is no longer working (bounded
  // to a few minutes).
  v1::GetStatusResponse WaitForStatus(int32_t index, int pollMs = 20);

 private:
  int port_ = 0;
  pid_t pid_ = -1;
  std::string logPath_;
  std::shared_ptr<grpc::Channel> channel_;
  std::unique_ptr<v1::OrvaneService::Stub> stub_;
};

}  // namespace orvane::testing

#endif  // ORVANE_SERVER_SERVER_PROCESS_H_
