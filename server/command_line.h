// The server's command line: one option, the port.
#ifndef ORVANE_SERVER_COMMAND_LINE_H_
#define ORVANE_SERVER_COMMAND_LINE_H_

#include <optional>
#include <string>
#include <vector>

namespace orvane {

inline constexpr int kDefaultPort = 51911;

struct CommandLine {
  int port = kDefaultPort;
  // Set when the program should end at once: the text to print on standard
  // error and the exit status (0 for a request for help, 2 for a bad line).
  std::optional<std::string> exitText;
  int exitStatus = 0;
};

// Reads "-port N", "-port=N" (also with two dashes) and "-h"/"-help".
CommandLine ParseCommandLine(const std::vector<std::string>& args);

}  // namespace orvane

#endif  // ORVANE_SERVER_COMMAND_LINE_H_
