#include "platform/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <string>

#include "platform/platform_error.h"
#include "platform/unique_fd.h"

namespace orvane::platform {
namespace {

constexpr char kIpv4Host[] = "127.0.0.1";
constexpr char kIpv6Host[] = "[::1]";

// A socket bound to the loopback address of `family` at `port`, or the errno
// of the step that failed.
int bindLoopback(int family, int port, bool reuseAddress, UniqueFd& fd) {
  fd.Reset(socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return errno;
  if (reuseAddress) {
    // As a listener does, so that a port left in TIME_WAIT by an earlier
    // server is not taken for one in use.
    int one = 1;
    setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  }
  int bound;
  if (family == AF_INET) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bound = bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  } else {
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(static_cast<uint16_t>(port));
    address.sin6_addr = in6addr_loopback;
    bound = bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  return bound == 0 ? 0 : errno;
}

bool hasIpv6Loopback() {
  UniqueFd fd;
  const int error = bindLoopback(AF_INET6, 0, false, fd);
  // No IPv6 in the kernel, or none on the loopback interface.
  return error != EAFNOSUPPORT && error != EADDRNOTAVAIL;
}

int familyOf(const std::string& host) { return host == kIpv4Host ? AF_INET : AF_INET6; }

}  // namespace

std::vector<std::string> LoopbackHosts() {
  std::vector<std::string> hosts{kIpv4Host};
  if (hasIpv6Loopback()) hosts.push_back(kIpv6Host);
  return hosts;
}

Status CheckLoopbackPort(int port) {
  if (port < 0 || port > 65535) {
    return Status::Error("listen tcp: address " + std::to_string(port) + ": invalid port");
  }
  for (const std::string& host : LoopbackHosts()) {
    UniqueFd fd;
    if (int error = bindLoopback(familyOf(host), port, true, fd); error != 0) {
      const std::string step = fd.valid() ? ": bind" : ": socket";
      return ErrnoError("listen tcp " + host + ":" + std::to_string(port) + step, "", error);
    }
  }
  return Status();
}

Result<int> FreeLoopbackPort() {
  const std::vector<std::string> hosts = LoopbackHosts();
  // The system picks a port free on 127.0.0.1; another program may hold it on
  // ::1, which only a few tries rule out.
  constexpr int kTries = 20;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    UniqueFd first;
    if (int error = bindLoopback(AF_INET, 0, false, first); error != 0) {
      return ErrnoError("bind", "127.0.0.1:0", error);
    }
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (getsockname(first.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return ErrnoError("getsockname", "127.0.0.1:0", errno);
    }
    const int port = ntohs(address.sin_port);
    bool freeOnAll = true;
    for (size_t i = 1; i < hosts.size() && freeOnAll; ++i) {
      UniqueFd other;
      freeOnAll = bindLoopback(familyOf(hosts[i]), port, false, other) == 0;
    }
    if (freeOnAll) return port;
  }
  return Status::Error("no loopback port is free on every loopback address after " +
                       std::to_string(kTries) + " tries");
}

}  // namespace orvane::platform
