// Loopback TCP ports. A client of "localhost" may try ::1 before 127.0.0.1,
// so a server that holds only one of them leaves the other to any program
// that binds it first; the server therefore listens on every loopback address
// with one port, and the programs that start a server of their own pick a
// port that is free on all of them.
#ifndef ORVANE_PLATFORM_LOOPBACK_H_
#define ORVANE_PLATFORM_LOOPBACK_H_

#include <string>
#include <vector>

#include "base/status.h"

namespace orvane::platform {

// The loopback addresses as a listener names them with a port appended:
// "127.0.0.1", and "[::1]" when this machine has the IPv6 loopback (an IPv6
// socket can be bound to it).
std::vector<std::string> LoopbackHosts();

// Ok when `port` can be bound now on every address of LoopbackHosts()
// (without SO_REUSEPORT, so a port held by any other program is refused). The
// failure names the first address refused, as the listener would report it:
// "listen tcp [::1]:N: bind: Address already in use", and "listen tcp:
// address N: invalid port" outside 0 to 65535.
Status CheckLoopbackPort(int port);

// A port nothing listens on right now on any loopback address, as the system
// hands out one.
Result<int> FreeLoopbackPort();

}  // namespace orvane::platform

#endif  // ORVANE_PLATFORM_LOOPBACK_H_
