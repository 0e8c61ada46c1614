/*
 * Tests the loopback port functions against real sockets. FreeLoopbackPort supplies a port, the
 * tests bind it themselves, and CheckLoopbackPort must then accept it or refuse it with the exact
 * message. Cases that need ::1 first probe the machine for it.
 */
#include "platform/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/unique_fd.h"

namespace orvane::platform {
namespace {

TEST(Loopback, AFreePortCanBeBoundAndAHeldOneIsRefusedWithTheReason) {
  const Result<int> port = FreeLoopbackPort();
  ASSERT_TRUE(port.ok()) << port.message();
  ASSERT_GT(port.value(), 0);
  EXPECT_TRUE(CheckLoopbackPort(port.value()).ok());

  UniqueFd holder(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port.value()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(holder.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(holder.get(), 1), 0);
  // The IPv4 address is tried first, so it is the one named.
  EXPECT_EQ(CheckLoopbackPort(port.value()).message(),
            "listen tcp 127.0.0.1:" + std::to_string(port.value()) +
                ": bind: Address already in use");
}

// Whether this machine has ::1, found without the code under test.
bool machineHasIpv6Loopback() {
  // The port stays 0, so the system picks one and a port in use cannot pass for a missing address.
  UniqueFd fd(socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  return fd.valid() && bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

// The port is held only while the returned descriptor lives. A failed bind or listen is recorded
// as a test failure, and the descriptor is still returned.
UniqueFd listenOnIpv6Loopback(int port) {
  UniqueFd fd(socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_port = htons(static_cast<uint16_t>(port));
  address.sin6_addr = in6addr_loopback;
  EXPECT_EQ(bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(listen(fd.get(), 1), 0);
  return fd;
}

TEST(Loopback, HostsAreIpv4AndIpv6WhereTheMachineHasIt) {
  const std::vector<std::string> expected = machineHasIpv6Loopback()
                                                ? std::vector<std::string>{"127.0.0.1", "[::1]"}
                                                : std::vector<std::string>{"127.0.0.1"};
  EXPECT_EQ(LoopbackHosts(), expected);
}

TEST(Loopback, APortHeldOnlyOnIpv6IsRefused) {
  if (!machineHasIpv6Loopback()) GTEST_SKIP() << "this machine has no ::1";
  const Result<int> port = FreeLoopbackPort();
  ASSERT_TRUE(port.ok()) << port.message();
  UniqueFd holder = listenOnIpv6Loopback(port.value());
  EXPECT_EQ(CheckLoopbackPort(port.value()).message(),
            "listen tcp [::1]:" + std::to_string(port.value()) + ": bind: Address already in use");
}

TEST(Loopback, AFreePortIsFreeOnEveryLoopbackAddress) {
  for (int i = 0; i < 10; ++i) {
    const Result<int> port = FreeLoopbackPort();
    ASSERT_TRUE(port.ok()) << port.message();
    EXPECT_TRUE(CheckLoopbackPort(port.value()).ok());
    // The returned descriptor is a temporary, closed at the end of this statement, so each round
    // releases its port.
    if (machineHasIpv6Loopback()) listenOnIpv6Loopback(port.value());
  }
}

TEST(Loopback, PortsOutsideTheRangeAreInvalid) {
  // Cast to 16 bits, -1 would become 65535 and the other two 0, which binds to a port of the
  // system's choice; the range check must therefore come before the cast.
  for (int port : {-1, 65536, 1 << 30}) {
    EXPECT_EQ(CheckLoopbackPort(port).message(),
              "listen tcp: address " + std::to_string(port) + ": invalid port");
  }
}

}  // namespace
}  // namespace orvane::platform
