// The transfer layout that ingest systems document for what they take in
// (Archivematica's "standard transfer", its documentation's "Import
// metadata" and "Transfer checksums" pages): the files under "objects/", and
// beside them "metadata/metadata.csv", a row of descriptive metadata per file
// or folder, and "metadata/checksum.<algorithm>" files in the sha256sum
// format. A commit writes it when the output root asks for it; in a bag it
// lies inside "data/", listed by the manifests like any payload.
#ifndef ORVANE_OUTPUT_TRANSFER_LAYOUT_H_
#define ORVANE_OUTPUT_TRANSFER_LAYOUT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/status.h"
#include "store/record.h"
#include "store/store.h"

namespace orvane {

// The output root's ("orvane", "output_layout") field with this value asks
// a commit for the transfer layout; absent or empty, for the plain copy.
inline constexpr std::string_view kLayoutField = "output_layout";
inline constexpr std::string_view kTransferLayout = "transfer";

// Whether the output root asks for the transfer layout. Any other value
// than "transfer" or none is refused: "unknown output layout "X": set
// output_layout to "transfer", or remove it".
Result<bool> WantsTransferLayout(const Record& output_root);

// How a commit lays out the payload: the folder records are written into
// below the payload folder, and the files it adds beside them.
struct TransferLayout {
  // The record whose folder holds the layout: the output root, or a bag's
  // payload folder ("data").
  int32_t payload = 0;
  // Below the payload folder: "objects", then "metadata/metadata.csv" and
  // the checksum files, with their bytes.
  std::string objects = "objects";
  std::vector<std::pair<std::string, std::string>> files;
};

// The layout's files, built from the records below `payload` in the output
// graph as they are now. metadata.csv (RFC 4180, UTF-8 without a byte order
// mark, CRLF): the column "filename" first, "objects/<path>" in it, then the
// descriptive fields (record_facts.h), "dc.*" columns first, then the
// others, each in the order first met and repeated as often as a record
// repeats the field; a row per file, and per folder that carries a
// descriptive field (virtual files, which Orvane makes itself, are left
// out of both files). Per checksum algorithm of MD5, SHA1, SHA256 and SHA512
// that every file carries, "metadata/checksum.md5" (".sha1", ".sha256",
// ".sha512"): "<hash>  ../objects/<path>" per file, LF line ends, no byte
// order mark, a name holding a backslash or a line break escaped as
// sha256sum does (the line starts with a backslash).
// Fails: "this name is not UTF-8: rename it in the output: PATH" (both
// files are text other systems read as UTF-8); "need to run a checksum
// action (MD5, SHA1, SHA256 or SHA512) before writing a transfer" when the
// files share none of those algorithms. Locks: the store, for a walk.
Result<TransferLayout> BuildTransferLayout(Store& store, int32_t payload);

}  // namespace orvane

#endif  // ORVANE_OUTPUT_TRANSFER_LAYOUT_H_
