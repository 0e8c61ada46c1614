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
  // Risks that leave the bag valid, one line per kind (BagWarnings), after
  // "<bag>/bagit.txt: BagIt-Version V is older than 1.0 (RFC 8493)" where
  // that holds.
  std::vector<std::string> warnings;
  int64_t files = 0;   // payload files on disk
  int64_t octets = 0;  // their bytes
};

// Checks the bag in folder `bag`, whoever made it, reading nothing outside
// it: every file is reached from the bag's folder, a link followed only
// while it stays inside (platform::ContainedFolder).
//
// Read: BagIt 0.96, 0.97 and 1.0 (older ones with a warning); bagit.txt held
// to its exact form (ReadBagDeclaration); every other tag file in the
// encoding it declares (TagFileText), lines ended by CR, LF or CRLF.
// Manifest paths are percent-decoded as RFC 8493 has it from 1.0 (%0A, %0D,
// %25) and taken as written before; where that reading names no file and
// the other does, the other is taken (with a warning for a 1.0 bag). A
// "./" prefix or "." element, md5sum's "*" before a path, and a payload name
// in another Unicode normalization than the file's are read as that file,
// each with a warning.
//
// Problems: a declaration out of form or of a version newer than 1.0, or an
// encoding not known here; no payload manifest, or no payload folder; a
// manifest line that is not "<hex digest> <path>" or names nothing inside
// the bag (absolute, "..", outside data/ for a payload manifest); one path
// listed twice in one manifest with different digests; a payload file
// missing from a manifest, a listed file missing from disk; fetch.txt lines
// that are not "URL LENGTH PATH" or name a path outside data/ (absolute,
// "..", starting with "~"), files it lists that the bag lacks ("incomplete
// bag: N files to fetch": nothing is fetched) or that a manifest does not;
// Payload-Oxum against the payload (unless files are still to fetch); a
// payload link leading outside the bag (not followed); and, unless `fast`,
// every digest of every manifest and tag manifest, each file read once for
// all its manifests, by several threads, memory bounded by the number of
// files.
//
// Warnings: the same path twice in one manifest with the same digest;
// names differing from a sibling only in case, or from another only in
// Unicode normalization; "./", "." and "*" as above; system files in the
// payload; a manifest of an algorithm not known here; a version before 1.0.
//
// Unusable (no folder, no bagit.txt, an unreadable one) is an outcome of its
// own. Never fails otherwise: whatever cannot be read is a problem of the
// report.
BagReport CheckBag(const std::string& bag, const BagCheckOptions& options = {});

// The report as text: warnings ("warning: ..."), then problems, one a line;
// then "<bag>: valid bag (N files, B bytes)" for a valid bag.
std::string BagReportText(const std::string& bag, const BagReport& report);

}  // namespace orvane

#endif  // ORVANE_OUTPUT_BAG_VALIDATE_H_
