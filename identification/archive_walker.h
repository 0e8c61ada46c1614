// orvane-identify -z: the members of archives identified in turn, each named
// "ARCHIVE!/member" (nested: "a.zip!/b.tar!/c.pdf"), within limits on
// nesting, member count and expanded bytes that say so when reached.
#ifndef ORVANE_IDENTIFICATION_ARCHIVE_WALKER_H_
#define ORVANE_IDENTIFICATION_ARCHIVE_WALKER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "checksum/algorithms.h"
#include "identification/byte_source.h"
#include "identification/identifier.h"
#include "identification/report_writer.h"

namespace orvane::identification {

struct ArchiveLimits {
  int max_depth = 5;                           // archives inside archives
  uint64_t max_members = 10000;                // per file given, all depths
  uint64_t max_expanded = uint64_t{1} << 30;   // bytes decompressed per file given
  // A member up to this size is held whole (so containers and archives in
  // it can be opened); of a larger one only the ends the engine reads.
  uint64_t whole_member = uint64_t{16} << 20;
};

// Appends to `reports` one report per member of the archive `report` (the
// last of `reports`, already identified, read from `source`), depth first,
// with each report's `parent` set. A limit reached, or damage met, ends the
// walk of that archive with a warning on its report ("archive: ..."), never
// an error: the members read so far stay.
void WalkArchive(const Identifier& identifier, ByteSource& source, const checksum::Algorithm* hash,
                 const ArchiveLimits& limits, std::vector<FileReport>* reports);

// Appends `warning` to the report's first identification's warning.
void AddWarning(FileReport* report, const std::string& warning);

}  // namespace orvane::identification

#endif  // ORVANE_IDENTIFICATION_ARCHIVE_WALKER_H_
