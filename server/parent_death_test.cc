// Regression: a server started by the desktop application outlived it when the
// application was ended by a signal or crashed, keeping the user's records and
// its port with no window left to stop it.
#include <gmock/gmock.h>
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/test_temp_dir.h"
#include "server/server_process.h"

namespace orvane {
namespace {

using ::testing::HasSubstr;
using testing::ServerProcess;

bool waitUntil(const std::function<bool()>& condition, int seconds = 30) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Gone, or a zombie nobody has reaped yet: the server is no longer our child
// once its parent has ended, so waitpid cannot tell.
bool processEnded(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return true;
  const size_t close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() || text[close + 2] == 'Z' ||
         text[close + 2] == 'X';
}

// A shell that starts the server as its child on `port`, tied to the shell by
// "-parent-pid" when asked, and waits: the stand-in for the desktop
// application.
class Launcher {
 public:
  Launcher(int port, bool tied) : port_(port) {
    const std::string script = "\"$0\" -port " + std::to_string(port) +
                               (tied ? " -parent-pid $$" : "") + " 2>'" + dir_.Join("log") +
                               "' & echo $! >'" + dir_.Join("pid") + "'; wait";
    std::vector<std::string> args{"/bin/sh", "-c", script, testing::ServerBinary()};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      execv(argv[0], argv.data());
      _exit(127);
    }
  }
  ~Launcher() {
    if (::testing::Test::HasFailure()) std::fprintf(stderr, "server log:\n%s", Log().c_str());
    if (serverPid_ > 0 && !processEnded(serverPid_)) kill(serverPid_, SIGKILL);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // Waits until the server answers; its pid, or 0 when it never does.
  pid_t StartedServer() {
    waitUntil([this] {
      std::ifstream in(dir_.Join("pid"));
      return static_cast<bool>(in >> serverPid_);
    });
    auto channel = grpc::CreateChannel("localhost:" + std::to_string(port_),
                                       grpc::InsecureChannelCredentials());
    const bool serving =
        channel->WaitForConnected(std::chrono::system_clock::now() + std::chrono::seconds(20));
    return serving ? serverPid_ : 0;
  }

  // Ends the shell with `signal` and reaps it.
  void End(int signal) {
    kill(pid_, signal);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  std::string Log() const {
    std::ifstream in(dir_.Join("log"));
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  platform::TestTempDir dir_;
  int port_;
  pid_t pid_ = -1;
  pid_t serverPid_ = 0;
};

class ParentDeath : public ::testing::TestWithParam<int> {};

TEST_P(ParentDeath, EndsTheServerItsParentStarted) {
  Launcher launcher(testing::FreePort(), /*tied=*/true);
  const pid_t server = launcher.StartedServer();
  ASSERT_GT(server, 0);
  ASSERT_FALSE(processEnded(server));
  launcher.End(GetParam());
  EXPECT_TRUE(waitUntil([server] { return processEnded(server); }))
      << "the server outlived its parent";
}

INSTANTIATE_TEST_SUITE_P(Signals, ParentDeath, ::testing::Values(SIGTERM, SIGKILL),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(sigabbrev_np(info.param));
                         });

TEST(ParentDeathFlag, AParentGoneBeforeTheServerCouldTieItselfEndsItAtOnce) {
  // The pid of a process that has ended: what the server's parent is by then.
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  ServerProcess server(
      {"-port", std::to_string(testing::FreePort()), "-parent-pid", std::to_string(gone)});
  EXPECT_EQ(server.WaitForExit(), 1);
  EXPECT_THAT(server.Log(), HasSubstr("process " + std::to_string(gone) +
                                      " is not this process's parent (it may have ended already)"));
}

TEST(ParentDeathFlag, WithoutItTheServerOutlivesItsParent) {
  const int port = testing::FreePort();
  Launcher launcher(port, /*tied=*/false);
  const pid_t server = launcher.StartedServer();
  ASSERT_GT(server, 0);
  ASSERT_FALSE(processEnded(server));
  launcher.End(SIGTERM);
  EXPECT_FALSE(waitUntil([server] { return processEnded(server); }, 1));
  auto stub = v1::OrvaneService::NewStub(
      grpc::CreateChannel("localhost:" + std::to_string(port), grpc::InsecureChannelCredentials()));
  grpc::ClientContext context;
  v1::ShutdownResponse bye;
  ASSERT_TRUE(stub->Shutdown(&context, v1::ShutdownRequest(), &bye).ok());
  EXPECT_TRUE(waitUntil([server] { return processEnded(server); }));
}

}  // namespace
}  // namespace orvane
