// Checking a bag on disk against RFC 8493, whoever wrote it: every problem is
// reported, one line each, naming the file.
#ifndef ORVANE_OUTPUT_BAG_VALIDATE_H_
#define ORVANE_OUTPUT_BAG_VALIDATE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "base/task_progress.h"

namespace orvane {

struct BagCheckOptions {
  // Completeness and Payload-Oxum only: no file is read.
  bool fast = false;
  // Files hashed at once; 0: one per processor.
  unsigned threads = 0;
  // When given: bytes hashed against the payload's total, and the request to
  // stop (the report then holds "cancelled" as its last problem).
  TaskProgress* progress = nullptr;
};

struct BagReport {
  enum class Outcome { kValid, kInvalid, kUnusable };
  Outcome outcome = Outcome::kValid;
  // "<path>: <what is wrong>", the path the bag's own joined with the file's;
  // in order of the file's path within the bag.
  std::vector<std::string> problems;
  // Things read leniently, such as a manifest path with an unencoded "%".
  std::vector<std::string> warnings;
  int64_t files = 0;   // payload files on disk
  int64_t octets = 0;  // their bytes
};

// Checks the bag in folder `bag`: its declaration (bagit.txt: BagIt-Version
// and UTF-8 tag files); that there is a payload manifest; that every payload
// file is listed in every payload manifest and every listed file is there;
// bag-info.txt's Payload-Oxum against the payload; that every file a tag
// manifest lists is there; and, unless `fast`, every digest of every
// manifest and tag manifest, each file read once for all its manifests, by
// several threads, memory bounded by the number of files. Manifest paths are
// read as RFC 8493 has them, percent-decoding %0A, %0D and %25; a path whose
// decoded form names no file while its literal form does (a "%" another tool
// did not encode) is read literally, with a warning. Unusable (no folder, no
// bagit.txt, an unreadable one) is an outcome of its own. Never fails
// otherwise: whatever cannot be read is a problem of the report.
BagReport CheckBag(const std::string& bag, const BagCheckOptions& options = {});

// The report as text: warnings ("warning: ..."), then problems, one a line;
// then "<bag>: valid bag (N files, B bytes)" for a valid bag.
std::string BagReportText(const std::string& bag, const BagReport& report);

}  // namespace orvane

#endif  // ORVANE_OUTPUT_BAG_VALIDATE_H_
