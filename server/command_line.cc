#include "server/command_line.h"

#include <charconv>

namespace orvane {
namespace {

const char kUsage[] =
    "Usage of orvaneServer:\n"
    "  -port int\n"
    "    \tPort for orvane GRPC server (default 51911)\n";

CommandLine fail(const std::string& why) {
  CommandLine line;
  line.exitText = why + "\n" + kUsage;
  line.exitStatus = 2;
  return line;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') return fail("unexpected argument: " + arg);
    arg.erase(0, arg[1] == '-' ? 2 : 1);
    if (arg == "h" || arg == "help") {
      line.exitText = kUsage;
      line.exitStatus = 0;
      return line;
    }
    std::string name = arg, value;
    bool hasValue = false;
    if (size_t eq = arg.find('='); eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      hasValue = true;
    }
    if (name != "port") return fail("flag provided but not defined: -" + name);
    if (!hasValue) {
      if (i + 1 >= args.size()) return fail("flag needs an argument: -port");
      value = args[++i];
    }
    int port = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
    if (ec != std::errc() || end != value.data() + value.size()) {
      return fail("invalid value \"" + value + "\" for flag -port: parse error");
    }
    line.port = port;
  }
  return line;
}

}  // namespace orvane
