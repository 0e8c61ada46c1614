// orvane-bag: checks BagIt bags on disk.
//
//   orvane-bag validate [--fast] PATH...
//
// Prints every problem of each bag on a line of its own, naming the file, and
// "PATH: valid bag (...)" for each valid one; warnings (risks that leave a
// bag valid, one line per kind) go to standard error, each starting
// "warning: ". Exit status: 0 when every bag is valid, 1 when one is not, 2
// when one cannot be read as a bag or the command line is wrong.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "output/bag_validate.h"

namespace {

constexpr char kUsage[] =
    "usage: orvane-bag validate [--fast] PATH...\n"
    "  Checks each bag against RFC 8493: declaration, completeness, Payload-Oxum,\n"
    "  and every digest of its manifests and tag manifests.\n"
    "  --fast  completeness and Payload-Oxum only, reading no file's contents\n"
    "Exit status: 0 every bag valid, 1 a bag invalid, 2 a bag unusable or a wrong command line.\n";

int usage(FILE* out, int status) {
  std::fputs(kUsage, out);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> paths;
  orvane::BagCheckOptions options;
  if (argc < 2) return usage(stderr, 2);
  const std::string_view command = argv[1];
  if (command == "-h" || command == "--help") return usage(stdout, 0);
  if (command != "validate") return usage(stderr, 2);
  bool options_done = false;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!options_done && arg == "--") {
      options_done = true;
    } else if (!options_done && arg == "--fast") {
      options.fast = true;
    } else if (!options_done && (arg == "-h" || arg == "--help")) {
      return usage(stdout, 0);
    } else if (!options_done && arg.starts_with("-")) {
      std::fprintf(stderr, "orvane-bag: unknown option %s\n", argv[i]);
      return usage(stderr, 2);
    } else {
      paths.emplace_back(arg);
    }
  }
  if (paths.empty()) return usage(stderr, 2);
  int status = 0;
  for (const std::string& path : paths) {
    orvane::BagReport report = orvane::CheckBag(path, options);
    // Warnings go apart, so a script reading the verdict is not misled by them.
    for (const std::string& warning : report.warnings) {
      const std::string line = "warning: " + warning + "\n";
      std::fwrite(line.data(), 1, line.size(), stderr);
    }
    report.warnings.clear();
    const std::string text = orvane::BagReportText(path, report);
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (report.outcome == orvane::BagReport::Outcome::kUnusable) {
      status = 2;
    } else if (report.outcome == orvane::BagReport::Outcome::kInvalid && status == 0) {
      status = 1;
    }
  }
  std::fflush(stdout);
  return status;
}
