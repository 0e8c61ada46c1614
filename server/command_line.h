// The server's start-up settings: the command line (the port, and the parent
// process that the server ends with) and the token of ORVANE_TOKEN.
#ifndef ORVANE_SERVER_COMMAND_LINE_H_
#define ORVANE_SERVER_COMMAND_LINE_H_

#include <optional>
#include <string>
#include <vector>

namespace orvane {

inline constexpr int kDefaultPort = 51911;
inline constexpr char kTokenVariable[] = "ORVANE_TOKEN";

struct CommandLine {
  int port = kDefaultPort;
  // The process the server ends with; none for a server started by hand.
  std::optional<int> parentPid;
  // How many records a checksum or identification job works on at once;
  // none: as many as the machine has cores.
  std::optional<int> threads;
  // The workspace file the records are kept in; none keeps them in memory
  // alone and writes nothing anywhere.
  std::optional<std::string> workspace;
  // PRONOM signature files that identification jobs use in place of the
  // matching part of the built-in set; none: the built-in part.
  std::optional<std::string> signatureFile;
  std::optional<std::string> containerSignatureFile;
  // What every call must present; none serves every caller.
  std::optional<std::string> token;
  // Set when the program should end at once: the text to print on standard
  // error and the exit status (0 for a request for help, 2 for a bad line or
  // an empty token).
  std::optional<std::string> exitText;
  int exitStatus = 0;
};

// Reads "-port N", "-parent-pid N", "-threads N" (1 to 1024),
// "-workspace FILE", "-signature-file FILE" and "-container-signature-file
// FILE", each also as "-name=VALUE" and with two dashes, and "-h"/"-help";
// `token` is the value of ORVANE_TOKEN, none when it is not set. An empty token is refused rather than taken for none: the
// program that set it meant to protect the server.
CommandLine ParseCommandLine(const std::vector<std::string>& args,
                             std::optional<std::string> token = std::nullopt);

}  // namespace orvane

#endif  // ORVANE_SERVER_COMMAND_LINE_H_
