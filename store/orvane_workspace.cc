// orvane-workspace: reads a workspace file without a server.
//
//   orvane-workspace info FILE
//   orvane-workspace check FILE
//
// Neither holds the file nor changes it, so both may run while a server has
// it open. Exit status: 0 good, 1 damaged, 2 unusable (not a workspace, a
// newer format, unreadable) or a wrong command line.
#include <cstdio>
#include <string>
#include <string_view>

#include "store/reports.h"
#include "store/workspace.h"

namespace {

constexpr char kUsage[] =
    "usage: orvane-workspace info FILE\n"
    "       orvane-workspace check FILE\n"
    "  info   prints the records, files and bytes a workspace holds, when it was\n"
    "         created and last opened, and the Orvane and format versions\n"
    "  check  runs SQLite's integrity check and Orvane's own (every record\n"
    "         present, graphs acyclic, report counts borne out by the records)\n"
    "Exit status: 0 good, 1 damaged, 2 unusable or a wrong command line.\n";

int usage(FILE* out, int status) {
  std::fputs(kUsage, out);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string_view(argv[1]) == "-h" || std::string_view(argv[1]) == "--help")) {
    return usage(stdout, 0);
  }
  if (argc != 3) return usage(stderr, 2);
  const std::string_view command = argv[1];
  const std::string path = argv[2];
  if (command == "info") {
    const orvane::Result<orvane::WorkspaceInfo> info = orvane::ReadWorkspaceInfo(path);
    if (!info.ok()) {
      std::fprintf(stderr, "%s\n", info.message().c_str());
      return 2;
    }
    const orvane::WorkspaceInfo& i = info.value();
    std::printf("workspace:      %s\n", path.c_str());
    std::printf("records:        %lld\n", static_cast<long long>(i.records));
    std::printf("files:          %lld\n", static_cast<long long>(i.files));
    std::printf("bytes:          %lld (%s)\n", static_cast<long long>(i.bytes),
                orvane::sizeText(i.bytes).c_str());
    std::printf("created:        %s\n", i.created.c_str());
    std::printf("last opened:    %s\n", i.last_opened.c_str());
    std::printf("orvane version: %s\n", i.orvane_version.c_str());
    std::printf("format version: %d\n", i.format);
    return 0;
  }
  if (command == "check") {
    const orvane::WorkspaceCheck check = orvane::CheckWorkspace(path);
    for (const std::string& problem : check.problems) {
      std::printf("%s: %s\n", path.c_str(), problem.c_str());
    }
    if (!check.usable) return 2;
    if (!check.problems.empty()) return 1;
    std::printf("%s: good\n", path.c_str());
    return 0;
  }
  return usage(stderr, 2);
}
