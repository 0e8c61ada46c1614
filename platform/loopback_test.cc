#include "platform/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <string>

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
  EXPECT_EQ(CheckLoopbackPort(port.value()).message(),
            "listen tcp 127.0.0.1:" + std::to_string(port.value()) +
                ": bind: Address already in use");
}

TEST(Loopback, PortsOutsideTheRangeAreInvalid) {
  for (int port : {-1, 65536, 1 << 30}) {
    EXPECT_EQ(CheckLoopbackPort(port).message(),
              "listen tcp: address " + std::to_string(port) + ": invalid port");
  }
}

}  // namespace
}  // namespace orvane::platform
