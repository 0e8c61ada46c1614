// What committing a virtual file writes. Packaging makes the virtual files:
// fixed texts whose bytes are known when they are made (a bag's declaration),
// manifests, whose text can only be built when they are written, from the
// output graph and the checksums as they are then, and a bag's metadata and
// tag manifests, which describe the bytes the commit wrote and so can only be
// built after the payload and the manifests are on disk.
#ifndef ORVANE_STORE_VIRTUAL_CONTENTS_H_
#define ORVANE_STORE_VIRTUAL_CONTENTS_H_

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace orvane {

// A BagIt payload manifest: one line per file below the payload folder.
struct ManifestOf {
  // The checksum algorithm's label, as in the algorithm table ("SHA256").
  std::string algorithm;
  // The id of the payload folder it lists.
  int32_t payload = 0;

  bool operator==(const ManifestOf&) const = default;
};

// A bag's bag-info.txt: the fields given, in order, then Bagging-Date,
// Payload-Oxum (of what the commit wrote below the payload folder) and
// Bag-Software-Agent.
struct BagInfoOf {
  // Label and value, each checked as a bag-info field when the bag was made.
  std::vector<std::pair<std::string, std::string>> fields;
  // The id of the payload folder whose written files Payload-Oxum counts.
  int32_t payload = 0;

  bool operator==(const BagInfoOf&) const = default;
};

// A BagIt tag manifest: one line per tag file of the bag, each with the digest
// of the bytes the commit wrote for it.
struct TagManifestOf {
  std::string algorithm;  // as ManifestOf::algorithm
  // The virtual files it lists, in order (declaration, bag-info, manifests).
  std::vector<int32_t> files;

  bool operator==(const TagManifestOf&) const = default;
};

// The bytes to write, or a text to build.
using VirtualContents = std::variant<std::string, ManifestOf, BagInfoOf, TagManifestOf>;

}  // namespace orvane

#endif  // ORVANE_STORE_VIRTUAL_CONTENTS_H_
