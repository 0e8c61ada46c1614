// Exporting records for the systems that come after Orvane: a catalogue, a
// collection management system, a script.
#ifndef ORVANE_JOBS_RECORD_EXPORT_H_
#define ORVANE_JOBS_RECORD_EXPORT_H_

#include <string>

#include "base/status.h"
#include "base/task_progress.h"
#include "store/store.h"

namespace orvane {

struct ExportRequest {
  std::string path = {};    // the file to write, replaced when it is whole
  std::string format = {};  // "csv" or "jsonl"
  std::string query = {};   // as ListRecords reads one; empty: every record
  // The input or the output graph; any other value: the records of both,
  // each once.
  v1::GraphType graph = v1::GRAPH_TYPE_UNSPECIFIED;
};

// Writes one row (CSV) or line (JSON lines) per record of the graph that
// the query selects, in the graph's order (both graphs: the input graph's,
// then the records only the output holds), the roots left out. A row holds
// the record's path, type, size, modified time (LastWriteTime), each
// checksum by algorithm, each identification of its latest run (PUID,
// format name, version, MIME type, basis, warning), its UUIDs and every
// descriptive field (record_facts.h). Texts that are not UTF-8 are written
// in the contract's form (wire_text.h), as orvane-identify writes them.
//
// CSV (RFC 4180, UTF-8 without a byte order mark, CRLF): the columns are
// path, record_type, size, modified, then "checksum.<LABEL>" per algorithm
// any record has (in the algorithm table's order), "identification.<n>.puid",
// ".format", ".version", ".mime", ".basis", ".warning" for n up to the most
// identifications a record has, "uuid.<version>" as often as a record has
// the most of one version, and "<namespace>.<name>" per descriptive field
// (the name alone for the empty namespace) as often as a record repeats it,
// in the order first met; a cell a record has no value for is empty, and a
// record's repeated fields fill their columns in order. The first column
// names the record as ImportMetadata reads it, so an export edited in a
// spreadsheet can be imported again (its fact columns are refused; remove
// them).
//
// JSON lines: one object per record: "id", "path", "record_type", "size"
// (a number), "modified", "checksums" (label to hash), "identifications"
// (objects with "puid", "format", "version", "mime", "basis", "warning"),
// "uuids" (objects with "version" and "value") and "fields" (objects with
// "namespace", "name" and "value", in order).
//
// The file is written beside its destination and takes its place only
// when whole (platform::ReplacingFile); a failure or a cancel leaves the
// destination as it was. The store is held for each block of records, not
// across the export. Progress counts records; the summary reads "N records
// written to PATH".
Status ExportRecords(const ExportRequest& request, Store& store, TaskProgress* progress = nullptr);

// The ids of the records an export writes, in its order: those of `graph`
// (input or output; any other value: both, each once, the input graph's
// first) that `query` selects, the roots left out. Locks: the store, for a
// walk of each graph.
std::vector<int32_t> SelectRecords(Store& store, v1::GraphType graph, std::string_view query);

}  // namespace orvane

#endif  // ORVANE_JOBS_RECORD_EXPORT_H_
