// The server process from listening to exit.
#ifndef ORVANE_SERVER_RUN_H_
#define ORVANE_SERVER_RUN_H_

#include <optional>
#include <string>

#include "server/caller_check.h"
#include "server/server.h"

namespace orvane {

// Listens on port on every loopback address (all or none: a client of
// "localhost" may reach any of them), serves the callers that `callers` lets
// through until Shutdown, and answers the process's exit status: 0 after
// Shutdown, 1 when it cannot listen or serve. Port 0 takes one the system
// chooses, the same on every address.
// `threads` bounds the threads of an ingest (the jobs take theirs in `job`).
// With a workspace file, the records are loaded from it before the server
// listens and kept in it (store/workspace.h); a workspace that cannot be
// opened ends the start with the reason (status 1).
// `signatures` describes the signature set `job` identifies with (none: the
// built-in one), for GetSignatureSet.
int RunServer(int port, CallerCheck callers, JobFunc job, unsigned threads = 2,
              const std::optional<std::string>& workspace = std::nullopt,
              std::optional<v1::SignatureSet> signatures = std::nullopt);

}  // namespace orvane

#endif  // ORVANE_SERVER_RUN_H_
