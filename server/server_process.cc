/*
 * Runs the server binary as a child process, with its standard error going to a temporary file,
 * and reaches it through one gRPC channel. The constructor returns without waiting, which suits
 * tests of a server that should refuse to start; Start adds a free port and waits for the
 * connection. WaitForExit collects the child and sets pid_ to -1, which tells the destructor that
 * nothing is left to kill. The log can be read after the exit, until the destructor deletes it.
 */
#include "server/server_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include "platform/loopback.h"
#include "platform/unprivileged.h"

namespace orvane::testing {

int FreePort() {
  const Result<int> port = platform::FreeLoopbackPort();
  EXPECT_TRUE(port.ok()) << port.message();
  return port.ok() ? port.value() : 0;
}

const char* ServerBinary() {
  // A variable that is set but empty counts as set; the fallback is a macro of the same name
  // defined by the build.
  const char* binary = std::getenv("ORVANE_SERVER_BINARY");
  return binary != nullptr ? binary : ORVANE_SERVER_BINARY;
}

ServerProcess::ServerProcess(std::vector<std::string> args, std::vector<std::string> env,
                             long fileSizeLimit, bool unprivileged) {
  char name[] = "/tmp/orvane-server-log-XXXXXX";
  int logFd = mkstemp(name);
  logPath_ = name;
  // Only the two-argument form is understood: {"-port", "5000"} gives 5000, while "-port=abc"
  // leaves port_ at 0.
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "-port") port_ = std::atoi(args[i + 1].c_str());
  }
  // Everything the child needs is built before fork: after it, only calls that
  // are safe in a copy of a threaded process may run.
  std::vector<char*> argv{const_cast<char*>(ServerBinary())};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  // The given entries go ahead of the inherited ones, so a lookup that takes the first match finds
  // the test's TZ and not the machine's.
  for (std::string& e : env) envp.push_back(e.data());
  // A token set where the tests run would lock their calls out.
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string_view(*e).starts_with("ORVANE_TOKEN=")) continue;
    envp.push_back(*e);
  }
  envp.push_back(nullptr);
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  pid_ = fork();
  if (pid_ == 0) {
    dup2(logFd, STDERR_FILENO);
    dup2(null, STDOUT_FILENO);
    if (unprivileged && !platform::DropRoot()) _exit(126);
    if (fileSizeLimit >= 0) {
      const rlimit limit{static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    execve(argv[0], argv.data(), envp.data());
    // Reached only when execve fails. _exit skips the exit handlers and buffered output copied
    // from the test process; 127 sets this case apart from the 126 above.
    _exit(127);
  }
  close(null);
  close(logFd);
  channel_ = grpc::CreateChannel("localhost:" + std::to_string(port_),
                                 grpc::InsecureChannelCredentials());
  stub_ = v1::OrvaneService::NewStub(channel_);
}

ServerProcess::~ServerProcess() {
  // What the server said is the best clue to a failure, in CI above all.
  if (::testing::Test::HasFailure()) std::fprintf(stderr, "server log:\n%s", Log().c_str());
  // Without this check a collected child would lead to kill(-1, SIGKILL), which signals every
  // process the user may signal.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  unlink(logPath_.c_str());
}

std::unique_ptr<ServerProcess> ServerProcess::Start(std::vector<std::string> env,
                                                   long fileSizeLimit, bool unprivileged) {
  auto server = std::make_unique<ServerProcess>(
      std::vector<std::string>{"-port", std::to_string(FreePort())}, std::move(env),
      fileSizeLimit, unprivileged);
  EXPECT_TRUE(server->WaitUntilServing()) << server->Log();
  return server;
}

bool ServerProcess::WaitUntilServing() {
  return channel_->WaitForConnected(std::chrono::system_clock::now() + std::chrono::seconds(20));
}

std::optional<int> ServerProcess::WaitForExit(int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      pid_ = -1;
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      // Death by a signal and running out of time both answer none.
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

std::string ServerProcess::Log() const {
  std::ifstream in(logPath_);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

v1::GetStatusResponse ServerProcess::WaitForStatus(int32_t index, int pollMs) {
  v1::GetStatusRequest request;
  request.set_status(index);
  v1::GetStatusResponse response;
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (std::chrono::steady_clock::now() < end) {
    grpc::ClientContext context;
    response.Clear();
    // A failed call ends the polling with the cleared, unspecified response; running out of time
    // returns the last one, still marked as working.
    if (!stub_->GetStatus(&context, request, &response).ok()) break;
    if (response.status() != v1::STATUS_TYPE_WORKING) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
  }
  return response;
}

}  // namespace orvane::testing
