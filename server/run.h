// The server process from listening to exit.
#ifndef ORVANE_SERVER_RUN_H_
#define ORVANE_SERVER_RUN_H_

#include "server/server.h"

namespace orvane {

// Listens on localhost:port, serves until Shutdown, and answers the process's
// exit status: 0 after Shutdown, 1 when it cannot listen or serve.
int RunServer(int port, JobFunc job);

}  // namespace orvane

#endif  // ORVANE_SERVER_RUN_H_
