// Prepared reports drawn from the counts that ingest and actions feed, the digest
// text, and feature counts over a walk.
#ifndef ORVANE_STORE_REPORTS_H_
#define ORVANE_STORE_REPORTS_H_

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "store/metadata.h"
#include "orvane/v1/orvane.pb.h"

namespace orvane {

class Store;

// Counts by report key, then by value. Looked up by views, so counting an
// existing value allocates nothing.
using ValueCounts = std::map<std::string, int32_t, std::less<>>;
using ReportCounts = std::map<std::string, ValueCounts, std::less<>>;

// The report key a type is drawn from; empty for an unknown type.
std::string_view reportKey(v1::ReportType type);

// A byte count in decimal units, e.g. "1.2 MB".
std::string sizeText(int64_t bytes);

// The reports that hold data in their fixed order, duplicates last, and the
// digest text (file counts and volumes of both graphs from the store). The
// duplicates' line counts hashes from the counts, or with duplicateFiles the
// files of the whole store that share a checksum of one algorithm with
// another file, each once, and names those algorithms.
v1::PreparedFeatureAvailableResponse availableReports(const ReportCounts& counts, Store& store,
                                                      bool duplicateFiles);

// The files behind duplicateFiles: how many, and the algorithms (ascending)
// under which at least two files share a hash.
struct DuplicateFiles {
  int64_t files = 0;
  std::vector<std::string> algorithms;
};
DuplicateFiles duplicateFiles(Store& store);

// The groups of files with the same content in the whole store: files that
// share a checksum of any algorithm, joined, so that a group found by
// several algorithms is one. One feature per group, most files first: the
// value its shared hashes joined with "," (a "Duplicates" query selects the
// group's files), the count its files, the label its first file's name.
v1::PreparedFeatureCountResponse duplicateGroups(Store& store);

// One report's value/count pairs, sorted as that report is read.
v1::PreparedFeatureCountResponse preparedReport(const ReportCounts& counts, v1::ReportType type);

// The values found at path over the records a walk from id visits, counted.
v1::CountFeaturesResponse featureReport(Store& store, int32_t id, v1::GraphType graph,
                                        const Path* path);

}  // namespace orvane

#endif  // ORVANE_STORE_REPORTS_H_
