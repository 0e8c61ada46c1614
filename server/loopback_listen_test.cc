// Regression: the server listened on what "localhost" resolved to and settled
// for the addresses it could bind, so ::1 could be held by another program,
// which a client of "localhost" that tried ::1 first then reached instead.
#include <arpa/inet.h>
#include <dirent.h>
#include <gmock/gmock.h>
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "server/server_process.h"

namespace orvane {
namespace {

using ::testing::HasSubstr;
using testing::ServerProcess;

// Whether this machine has ::1, found without the code under test; the tests
// hold on machines with it and without it.
bool machineHasIpv6Loopback() {
  const int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return bound;
}

std::set<std::string> expectedAddresses(int port) {
  std::set<std::string> expected{"127.0.0.1:" + std::to_string(port)};
  if (machineHasIpv6Loopback()) expected.insert("[::1]:" + std::to_string(port));
  return expected;
}

// The addresses the process listens on, read from /proc: the inodes of its
// sockets matched to the listening rows of the system's TCP tables. Addresses
// print as the kernel stores them on a little-endian machine; the loopback
// ones are named, any other is shown raw so that a failure says what it is.
std::set<std::string> listeningAddresses(pid_t pid) {
  std::set<std::string> inodes;
  const std::string fdDir = "/proc/" + std::to_string(pid) + "/fd";
  if (DIR* dir = opendir(fdDir.c_str())) {
    while (dirent* entry = readdir(dir)) {
      char target[256];
      const std::string link = fdDir + "/" + entry->d_name;
      const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
      if (n <= 0) continue;
      const std::string text(target, static_cast<size_t>(n));
      if (text.rfind("socket:[", 0) == 0) inodes.insert(text.substr(8, text.size() - 9));
    }
    closedir(dir);
  }
  std::set<std::string> addresses;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> inode;
      if (state != "0A" || inodes.count(inode) == 0) continue;  // 0A: listening
      const size_t colon = local.find(':');
      const std::string host = local.substr(0, colon);
      const int port = std::stoi(local.substr(colon + 1), nullptr, 16);
      // The framework may listen on 127.0.0.1 through an IPv6 socket, by its
      // IPv4-mapped address.
      const bool ipv4 = host == "0100007F" || host == "0000000000000000FFFF00000100007F";
      const std::string name = ipv4                                         ? "127.0.0.1"
                               : host == "00000000000000000000000001000000" ? "[::1]"
                                                                            : host;
      addresses.insert(name + ":" + std::to_string(port));
    }
  }
  return addresses;
}

bool answersOn(const std::string& target) {
  auto channel = grpc::CreateChannel(target, grpc::InsecureChannelCredentials());
  auto stub = v1::OrvaneService::NewStub(channel);
  grpc::ClientContext context;
  context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(20));
  context.set_wait_for_ready(true);
  v1::GetStatusResponse response;
  return stub->GetStatus(&context, v1::GetStatusRequest(), &response).ok();
}

TEST(LoopbackListen, ListensOnEveryLoopbackAddressAndNoOther) {
  auto server = ServerProcess::Start();
  EXPECT_EQ(listeningAddresses(server->pid()), expectedAddresses(server->port()));
  EXPECT_TRUE(answersOn("ipv4:127.0.0.1:" + std::to_string(server->port())));
  if (machineHasIpv6Loopback()) {
    EXPECT_TRUE(answersOn("ipv6:[::1]:" + std::to_string(server->port())));
  }
}

TEST(LoopbackListen, APortTakenOnIpv6EndsWithStatusOne) {
  if (!machineHasIpv6Loopback()) GTEST_SKIP() << "this machine has no ::1 to take";
  const int port = testing::FreePort();
  const int holder = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_port = htons(static_cast<uint16_t>(port));
  address.sin6_addr = in6addr_loopback;
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(holder, 1), 0);
  ServerProcess server({"-port", std::to_string(port)});
  EXPECT_EQ(server.WaitForExit(), 1);
  EXPECT_THAT(server.Log(), HasSubstr(" grpc server tcp failure: listen tcp [::1]:" +
                                      std::to_string(port) + ": bind: Address already in use"));
  close(holder);
}

// Port 0 lets the system choose, and every address must get the same port.
TEST(LoopbackListen, PortZeroListensOnOneChosenPortOnEveryAddress) {
  ServerProcess server({"-port", "0"});
  const size_t count = machineHasIpv6Loopback() ? 2 : 1;
  std::set<std::string> addresses;
  for (int i = 0; i < 2000 && addresses.size() < count; ++i) {
    addresses = listeningAddresses(server.pid());
    if (addresses.size() < count) usleep(10 * 1000);
  }
  ASSERT_FALSE(addresses.empty()) << server.Log();
  const std::string first = *addresses.begin();
  const int port = std::stoi(first.substr(first.rfind(':') + 1));
  EXPECT_NE(port, 0);
  EXPECT_EQ(addresses, expectedAddresses(port));
  EXPECT_THAT(server.Log(), HasSubstr(" starting grpc server at localhost:0"));
}

}  // namespace
}  // namespace orvane
