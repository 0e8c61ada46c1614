// The columns of a metadata CSV: what field each writes, and the columns an
// import refuses.
#ifndef ORVANE_JOBS_IMPORT_COLUMNS_H_
#define ORVANE_JOBS_IMPORT_COLUMNS_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "jobs/csv_reader.h"
#include "store/symbol.h"

namespace orvane {

struct ImportColumn {
  size_t cell = 0;  // its position in a row (the first cell names the file)
  std::string label;  // as the header gives it
  Symbol ns = nullptr;
  Symbol name = nullptr;
  // Columns of one field share a group; values of repeated columns go to
  // the field's occurrences in column order.
  size_t group = 0;
};

// The fields a header's columns after the first write: each split at its
// first dot into namespace and name ("dc.title": "dc", "title"), one
// without a dot taking `default_namespace`. A column name must be a valid
// field name: a namespace and a name that are not empty and hold letters,
// digits, "_" and "-" only (the name also "."). Refused, naming the column
// at its line and column: an invalid name, and a column that would write a
// fact Orvane records itself (file times, size, path, checksums,
// identifications, UUIDs, and any field of the namespaces "orvane",
// "orvane_windows", "sondrel" and "pronom"), among them the columns an
// export writes these in ("size", "checksum.SHA256", ...).
Result<std::vector<ImportColumn>> ReadHeader(const CsvRow& header, std::string_view default_namespace);

// Ok when `ns` can stand as a field's namespace: empty, or letters, digits,
// "_" and "-"; otherwise why not.
Status CheckNamespace(std::string_view ns);

}  // namespace orvane

#endif  // ORVANE_JOBS_IMPORT_COLUMNS_H_
