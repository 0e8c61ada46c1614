/*
 * Turns the argument list and the optional token into a CommandLine that holds either settings or
 * an exit text with its status. Arguments are read from left to right and the first bad one ends
 * the parse through fail, with status 2; a request for help ends it with status 0. The token is
 * looked at only after every argument has passed.
 */
#include "server/command_line.h"

#include <charconv>
#include <utility>

namespace orvane {
namespace {

// Flag names are repeated here by hand, so a flag added to ParseCommandLine needs its entry here
// too.
const char kUsage[] =
    "Usage of orvaneServer:\n"
    "  -container-signature-file string\n"
    "    \tIdentify with this PRONOM container signature file\n"
    "    \t(container-signature-*.xml) in place of the built-in one\n"
    "  -parent-pid int\n"
    "    \tEnd as soon as process <int>, the one that started the server, ends\n"
    "    \t(the desktop application passes its own; without it the server runs\n"
    "    \tuntil Shutdown)\n"
    "  -port int\n"
    "    \tPort for orvane GRPC server (default 51911)\n"
    "  -signature-file string\n"
    "    \tIdentify with this PRONOM binary signature file\n"
    "    \t(DROID_SignatureFile_V*.xml) in place of the built-in one; a file\n"
    "    \tthat cannot be loaded stops the start with the reason\n"
    "  -threads int\n"
    "    \tFiles a checksum or identification job works on at once (default:\n"
    "    \tthe number of cores); with 1, an ingest also walks on one thread\n"
    "  -workspace string\n"
    "    \tKeep the records in this workspace file (SQLite), created when\n"
    "    \tmissing, so that they survive the server; without it they live in\n"
    "    \tmemory alone and nothing is written\n"
    "\n"
    "The server listens on every loopback address: 127.0.0.1, and ::1 where the\n"
    "machine has it; it does not start when the port is taken on any of them.\n"
    "\n"
    "Environment:\n"
    "  ORVANE_TOKEN\n"
    "    \tWhen set (not empty), every call must carry the metadata\n"
    "    \t\"authorization: Bearer <token>\"; any other call is answered\n"
    "    \tUNAUTHENTICATED and changes nothing. When not set, every caller on\n"
    "    \tthis machine is served.\n";

// Starts from a fresh CommandLine, so settings read before the error do not reach the caller.
CommandLine fail(const std::string& why) {
  CommandLine line;
  line.exitText = why + "\n" + kUsage;
  line.exitStatus = 2;
  return line;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args,
                             std::optional<std::string> token) {
  CommandLine line;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    // The size test comes first because the next line reads arg[1]; a lone "-" is refused here.
    if (arg.size() < 2 || arg[0] != '-') return fail("unexpected argument: " + arg);
    // Both "-port=1" and "--port=1" become "port=1".
    arg.erase(0, arg[1] == '-' ? 2 : 1);
    if (arg == "h" || arg == "help") {
      line.exitText = kUsage;
      line.exitStatus = 0;
      return line;
    }
    std::string name = arg, value;
    bool hasValue = false;
    // Splits at the first =, so "workspace=a=b" gives the value "a=b".
    if (size_t eq = arg.find('='); eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      hasValue = true;
    }
    const bool file = name == "workspace" || name == "signature-file" ||
                      name == "container-signature-file";
    if (name != "port" && name != "parent-pid" && name != "threads" && !file) {
      return fail("flag provided but not defined: -" + name);
    }
    if (!hasValue) {
      if (i + 1 >= args.size()) return fail("flag needs an argument: -" + name);
      // Takes the next argument whatever it looks like: "-threads -port" reads "-port" as the
      // number and fails as a parse error.
      value = args[++i];
    }
    // A repeated flag overwrites the earlier value.
    if (file) {
      if (value.empty()) return fail("invalid value \"\" for flag -" + name + ": no file named");
      (name == "workspace"        ? line.workspace
       : name == "signature-file" ? line.signatureFile
                                  : line.containerSignatureFile) = value;
      continue;
    }
    int number = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
    // from_chars stops at the first character that does not fit, so "80x" is caught by end, and an
    // overflow or an empty value by ec.
    if (ec != std::errc() || end != value.data() + value.size()) {
      return fail("invalid value \"" + value + "\" for flag -" + name + ": parse error");
    }
    if (name == "port") {
      line.port = number;
    } else if (name == "threads") {
      if (number < 1 || number > 1024) {
        return fail("invalid value \"" + value + "\" for flag -threads: not from 1 to 1024");
      }
      line.threads = number;
    } else if (number <= 0) {
      return fail("invalid value \"" + value + "\" for flag -parent-pid: not a process id");
    } else {
      line.parentPid = number;
    }
  }
  // No token at all is allowed; an empty one is refused, so that a variable set to nothing does
  // not pass for a real token.
  if (token && token->empty()) {
    return fail(std::string(kTokenVariable) + " is set but empty: set a secret or unset it");
  }
  line.token = std::move(token);
  return line;
}

}  // namespace orvane
