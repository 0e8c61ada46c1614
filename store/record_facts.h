// A record's metadata read out for the files that carry records to other
// systems (exports, a transfer's metadata.csv, the accession report), sorted
// into what Orvane records itself (file times, checksums, identifications,
// UUIDs) and what people describe: every other field.
#ifndef ORVANE_STORE_RECORD_FACTS_H_
#define ORVANE_STORE_RECORD_FACTS_H_

#include <string_view>
#include <vector>

#include "store/record.h"

namespace orvane {

// The namespaces whose fields Orvane writes itself: names and checksums
// ("orvane"), file times ("orvane_windows"), the identification engine's
// details ("sondrel") and identifications ("pronom"). A field of any other
// namespace is descriptive.
bool IsOwnNamespace(std::string_view ns);

struct ChecksumFact {
  std::string_view algorithm;  // the algorithm's label, "SHA256"
  std::string_view hash;
};

struct IdentificationFact {
  std::string_view puid, format, version, mime, format_class, basis, warning;
  // The signature files that identified it ("DROID_SignatureFile_V122.xml;
  // container-signature-20260119.xml"); empty when the record does not say.
  std::string_view signature_details;
};

struct UuidFact {
  std::string_view version;  // "v4", "v6", "v7"
  std::string_view value;
};

struct DescriptiveField {
  std::string_view ns, name, value;
  // The interned namespace and name, which tell fields apart by pointer.
  Symbol ns_symbol = nullptr, name_symbol = nullptr;
};

// Every view points into the record read, and lives as long as it stays
// unchanged.
struct RecordFacts {
  // The first LastWriteTime of its file times (namespace "orvane_windows");
  // empty when none.
  std::string_view modified;
  std::vector<ChecksumFact> checksums;  // in the record's order
  // The file's own identifications (not those of an archive's members) by
  // its latest identification run; none when it was never identified.
  std::vector<IdentificationFact> identifications;
  bool identified = false;  // whether any identification run reached it
  std::vector<UuidFact> uuids;  // in the record's order
  // Every field of a namespace not Orvane's own, at any depth outside
  // Orvane's own nodes, in preorder.
  std::vector<DescriptiveField> descriptive;
};

// Reads the record into facts, reusing its lists' memory.
void ReadFacts(const Record& record, RecordFacts& facts);

// Whether an identification says the format is unknown ("UNKNOWN", or no
// identifier at all).
bool IsUnknownFormat(const IdentificationFact& identification);

// What the record's type is called in exports: "file", "directory",
// "virtual_file", "virtual_directory", "archive", "virtual_archive", "root",
// "schema"; "unspecified" for any other number.
std::string_view RecordTypeName(int32_t typ);

}  // namespace orvane

#endif  // ORVANE_STORE_RECORD_FACTS_H_
