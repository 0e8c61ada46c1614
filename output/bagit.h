// BagIt packaging (RFC 8493): arranges the output graph as a bag, in the store
// only; the commit writes it to disk.
#ifndef ORVANE_OUTPUT_BAGIT_H_
#define ORVANE_OUTPUT_BAGIT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/status.h"
#include "output/transfer_layout.h"
#include "store/store.h"

namespace orvane {

// Puts a virtual folder "data" under the output root and moves every other
// child of the root into it, then adds the virtual file "bagit.txt" (the two
// declaration lines; the second ends without a line feed, as every bag made
// so far has it) and one virtual "manifest-<name>.txt" per checksum algorithm
// with a bag name that every file below "data" carries, in the algorithm
// table's order (SHA512, SHA256, SHA1, MD5, blake2b-512, blake2b-256; CRC and
// XXH64 never make a manifest). A manifest is stored as what it lists
// (ManifestOf), not as text: its lines are written when it is committed.
//
// Bag metadata is opt-in: when the output root carries fields of namespace
// "bagit", their labels and values go into a virtual "bag-info.txt"
// (BagInfoOf, built by the commit with Bagging-Date, Payload-Oxum and
// Bag-Software-Agent) after the manifests, followed by one
// "tagmanifest-<name>.txt" (TagManifestOf) per manifest, listing bagit.txt,
// bag-info.txt and the manifests. The field "profile" is not written: it
// names a BagIt Profile (a local JSON file) the bag must meet. Its
// BagIt-Profile-Identifier is added to bag-info unless given, and of the
// algorithms only those it allows make manifests, unless it allows none of
// them.
//
// Fails with "need to run a checksum action before creating a bag" when no
// algorithm is shared by all files, or there is no file; the payload folder
// and the declaration then stay. Fails changing nothing for: a bag-info field
// CheckBagField refuses, a Payload-Oxum given, an output already holding a
// bag with bag-info.txt, a profile that cannot be used ("profile PATH: ...")
// and a bag that would not meet the profile ("the bag would not meet profile
// PATH:" and every unmet requirement on a line of its own). `filter` is not used. Holds the store lock
// throughout, so the bag is arranged in one step.
Status Bagit(std::string_view filter, Store& store);

// The bytes that committing virtual file `id` writes: its stored bytes, the
// empty text for a virtual file without contents, or a manifest's text, built
// here from the output graph and the records' metadata as they are now: one
// line per file below its payload folder, in walk order, "<hash> <path>\n"
// (hash, one space, path), the path being the on-disk names from the payload
// folder down joined with "/", with "%", CR and LF percent-encoded. A virtual
// file inside the payload (a bag packed again) is listed with the digest of
// its own contents. Errors: "missing %s hash for %s" (label, the file's path)
// when a file lacks the algorithm's checksum; "invalid %s hash for %s" when
// the stored value is not hexadecimal; a manifest that lies inside the
// payload it lists; bags nested more than 64 deep. With `layout`, a manifest
// of its payload lists the files as the commit lays them out: the records
// below "<payload>/objects/", then the layout's own files.
Result<std::string> virtualFileContents(Store& store, int32_t id, const TransferLayout* layout = nullptr);

// A tag manifest's text: "<digest> <name>\n" per file, in order, the digest
// of `label` over its bytes; the names percent-encoded as in a manifest.
Result<std::string> TagManifestText(std::string_view label,
                                    const std::vector<std::pair<std::string, std::string>>& files);

}  // namespace orvane

#endif  // ORVANE_OUTPUT_BAGIT_H_
