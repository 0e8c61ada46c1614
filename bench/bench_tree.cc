/*
 * Builds a folder tree whose names and file sizes depend only on the loop counters, so equal
 * arguments give equal trees, and reads a process's resident memory from /proc.
 */
#include "bench/bench_tree.h"

#include <sys/stat.h>

#include <fstream>

namespace orvane::bench {

void MakeTree(const std::string& root, int series) {
  static const char* const kStems[] = {"IMG_20240105_123456", "Quarterly report 2023 Q4 final",
                                       "scan-0001-letter-to-the-council", "minutes_board_meeting",
                                       "DSC04711", "budget-2025-draft-v3", "photo of the harbour"};
  static const char* const kExts[] = {"jpg", "docx", "pdf", "xlsx", "tif", "txt", "png"};
  mkdir(root.c_str(), 0755);
  for (int a = 0; a < series; ++a) {
    const std::string da = root + "/Series " + std::to_string(a) + " - correspondence";
    mkdir(da.c_str(), 0755);
    for (int b = 0; b < 10; ++b) {
      const std::string db = da + "/" + std::to_string(1990 + b);
      mkdir(db.c_str(), 0755);
      for (int c = 0; c < 10; ++c) {
        const std::string dc = db + "/Box " + std::to_string(c);
        mkdir(dc.c_str(), 0755);
        for (int f = 0; f < 100; ++f) {
          // Stem and extension together repeat after 49 files, so the number keeps names unique:
          // files 0 and 49 share both.
          const std::string name = dc + "/" + kStems[f % 7] + " " + std::to_string(f) + "." +
                                   kExts[(f / 7) % 7];
          // Sizes grow by 13 bytes a file, from an empty file 0 to 1287 bytes for file 99.
          std::ofstream(name) << std::string(f * 13 % 4096, 'x');
        }
      }
    }
  }
}

long ResidentKiB(pid_t pid) {
  std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  // The second field counts pages, taken here as 4 KiB each. If the file cannot be read, the
  // result is 0.
  return resident * 4;
}

}  // namespace orvane::bench
