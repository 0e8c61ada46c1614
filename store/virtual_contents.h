// What committing a virtual file writes. Packaging makes the virtual files:
// fixed texts whose bytes are known when they are made (a bag's declaration),
// and manifests, whose text can only be built when they are written, from the
// output graph and the checksums as they are then.
#ifndef ORVANE_STORE_VIRTUAL_CONTENTS_H_
#define ORVANE_STORE_VIRTUAL_CONTENTS_H_

#include <cstdint>
#include <string>
#include <variant>

namespace orvane {

// A BagIt payload manifest: one line per file below the payload folder.
struct ManifestOf {
  // The checksum algorithm's label, as in the algorithm table ("SHA256").
  std::string algorithm;
  // The id of the payload folder it lists.
  int32_t payload = 0;

  bool operator==(const ManifestOf&) const = default;
};

// The bytes to write, or a manifest to build.
using VirtualContents = std::variant<std::string, ManifestOf>;

}  // namespace orvane

#endif  // ORVANE_STORE_VIRTUAL_CONTENTS_H_
