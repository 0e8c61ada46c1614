// Loopback TCP ports: the server checks its own before listening, and the
// programs that start a server of their own pick a free one.
#ifndef ORVANE_PLATFORM_LOOPBACK_H_
#define ORVANE_PLATFORM_LOOPBACK_H_

#include "base/status.h"

namespace orvane::platform {

// Ok when `port` on 127.0.0.1 can be bound now (without SO_REUSEPORT, so a
// port held by any other program is refused). The failure reads as the
// listener would report it: "listen tcp 127.0.0.1:N: bind: Address already in
// use", "listen tcp: address N: invalid port" outside 0 to 65535.
Status CheckLoopbackPort(int port);

// A loopback port nothing listens on right now, as the system hands out one.
Result<int> FreeLoopbackPort();

}  // namespace orvane::platform

#endif  // ORVANE_PLATFORM_LOOPBACK_H_
