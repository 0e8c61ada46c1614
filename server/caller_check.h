// Who may call the server. A token given at start makes every call carry the
// metadata "authorization: Bearer <token>": a port on the loopback interface
// is open to every user of the machine, and the records and the files the
// server reads and writes are one user's. Without a token every caller is
// served, for servers started by hand and the programs that drive them.
#ifndef ORVANE_SERVER_CALLER_CHECK_H_
#define ORVANE_SERVER_CALLER_CHECK_H_

#include <grpcpp/grpcpp.h>

#include <optional>
#include <string>

namespace orvane {

class CallerCheck {
 public:
  // Serves every caller.
  CallerCheck() = default;
  explicit CallerCheck(std::string token);

  // OK when the call may proceed, else UNAUTHENTICATED with a text that tells
  // nothing about the token. `context` may be null only when no token is set
  // (handlers called directly, without a transport). The comparison takes the
  // same time wherever the given text differs. Thread-safe.
  grpc::Status Check(const grpc::ServerContextBase* context) const;

 private:
  std::optional<std::string> expected_;  // the whole metadata value
};

}  // namespace orvane

#endif  // ORVANE_SERVER_CALLER_CHECK_H_
