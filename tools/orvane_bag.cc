// orvane-bag: checks BagIt bags on disk, and makes them.
//
//   orvane-bag validate [--fast] PATH...
//   orvane-bag make [--algorithm ALG]... [--info LABEL=VALUE]... [--profile FILE] SOURCE DEST
//
// validate prints every problem of each bag on a line of its own, naming the
// file, and "PATH: valid bag (...)" for each valid one; warnings (risks that
// leave a bag valid, one line per kind) go to standard error, each starting
// "warning: ". Exit status: 0 when every bag is valid, 1 when one is not, 2
// when one cannot be read as a bag or the command line is wrong.
//
// make writes a bag of SOURCE at DEST as the desktop's "Bagit" and "Commit"
// would (MakeBag), with a line of progress on a terminal, and prints
// "DEST: bag made: N files written and verified against their sources".
// Exit status: 0 made, 1 failed while making it (what was written stays), 2
// refused before anything was written (a wrong command line, DEST not empty,
// a profile that cannot be read).
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output/bag_validate.h"
#include "platform/directories.h"
#include "tools/bag_maker.h"
#include "tools/make_progress.h"

namespace {

constexpr char kUsage[] =
    "usage: orvane-bag validate [--fast] PATH...\n"
    "       orvane-bag make [--algorithm ALG]... [--info LABEL=VALUE]... [--profile FILE] SOURCE DEST\n"
    "validate: checks each bag against RFC 8493: declaration, completeness, fetch.txt,\n"
    "  Payload-Oxum, and every digest of its manifests and tag manifests; risks that leave\n"
    "  a bag valid are warned of on standard error.\n"
    "  --fast  all but the digests, reading no payload file's contents\n"
    "  Exit status: 0 every bag valid, 1 a bag invalid, 2 a bag unusable or a wrong command line.\n"
    "make: bags the contents of SOURCE (a folder, or one file) at DEST, which must be absent or\n"
    "  an empty folder: every file copied and verified against its digest, manifests, tag\n"
    "  manifests and bag-info.txt (Bag-Software-Agent, Bagging-Date, Payload-Oxum).\n"
    "  --algorithm ALG      a manifest of ALG (md5, sha1, sha256, sha512, blake2b256,\n"
    "                       blake2b512); repeat for more; default sha256 and sha512\n"
    "  --info LABEL=VALUE   a bag-info.txt field; repeat for more, in order\n"
    "  --profile FILE       a BagIt Profile (JSON) the bag must meet, checked before writing\n"
    "  Exit status: 0 made, 1 failed while making it, 2 refused before anything was written.\n";

int usage(FILE* out, int status) {
  std::fputs(kUsage, out);
  return status;
}

int unknownOption(const char* option) {
  std::fprintf(stderr, "orvane-bag: unknown option %s\n", option);
  return usage(stderr, 2);
}

int validate(int argc, char** argv) {
  std::vector<std::string> paths;
  orvane::BagCheckOptions options;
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
      return unknownOption(argv[i]);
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

int make(int argc, char** argv) {
  orvane::MakeBagRequest request;
  std::vector<std::string> paths;
  bool options_done = false;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool takes_value = arg == "--algorithm" || arg == "--info" || arg == "--profile";
    if (!options_done && takes_value) {
      if (i + 1 == argc) {
        std::fprintf(stderr, "orvane-bag: %s needs a value\n", argv[i]);
        return usage(stderr, 2);
      }
      const std::string value = argv[++i];
      if (arg == "--algorithm") {
        request.algorithms.push_back(value);
      } else if (arg == "--profile") {
        request.profile = value;
      } else {
        const size_t equals = value.find('=');
        if (equals == std::string::npos) {
          std::fprintf(stderr, "orvane-bag: --info takes LABEL=VALUE, not %s\n", value.c_str());
          return usage(stderr, 2);
        }
        request.info.emplace_back(value.substr(0, equals), value.substr(equals + 1));
      }
    } else if (!options_done && arg == "--") {
      options_done = true;
    } else if (!options_done && (arg == "-h" || arg == "--help")) {
      return usage(stdout, 0);
    } else if (!options_done && arg.starts_with("-")) {
      return unknownOption(argv[i]);
    } else {
      paths.emplace_back(arg);
    }
  }
  if (paths.size() != 2) return usage(stderr, 2);
  request.source = paths[0];
  request.dest = paths[1];
  // A file past the size limit then fails its copy, "File too large", rather
  // than ending the program with half a bag and no word of why.
  std::signal(SIGXFSZ, SIG_IGN);
  std::optional<orvane::MakeProgressLine> line;
  if (orvane::platform::IsTerminal(stderr)) line.emplace(stderr);
  const orvane::MakeBagOutcome outcome =
      orvane::MakeBag(request, [&](std::string_view step, orvane::TaskProgress* progress) {
        if (line) line->Step(step, progress);
      });
  if (line) line->Finish();
  switch (outcome.kind) {
    case orvane::MakeBagOutcome::Kind::kMade:
      std::printf("%s: bag made: %s\n", request.dest.c_str(), outcome.message.c_str());
      return 0;
    case orvane::MakeBagOutcome::Kind::kRefused:
      std::fprintf(stderr, "orvane-bag: %s\n", outcome.message.c_str());
      return 2;
    case orvane::MakeBagOutcome::Kind::kFailed:
      std::fprintf(stderr, "orvane-bag: %s\n", outcome.message.c_str());
      return 1;
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage(stderr, 2);
  const std::string_view command = argv[1];
  if (command == "-h" || command == "--help") return usage(stdout, 0);
  if (command == "validate") return validate(argc, argv);
  if (command == "make") return make(argc, argv);
  return usage(stderr, 2);
}
