// Importing descriptive metadata from a CSV onto the records: the way in for
// what a donor's spreadsheet or a cataloguing pass describes.
#ifndef ORVANE_JOBS_METADATA_IMPORT_H_
#define ORVANE_JOBS_METADATA_IMPORT_H_

#include <string>

#include "base/status.h"
#include "base/task_progress.h"
#include "store/store.h"

namespace orvane {

struct ImportRequest {
  std::string path = {};  // the CSV file
  // Changes nothing: reads the whole file and tells what it would do.
  bool dry_run = false;
  // As TextDecoder::Open names it; empty: told from the file
  // (EncodingDetector).
  std::string encoding = {};
  // The namespace of columns without a dot; empty: the empty namespace.
  std::string default_namespace = {};
  // Where the findings are written whole as CSV, replacing any file there;
  // empty: nowhere.
  std::string findings_path = {};
};

// Reads the CSV at `request.path` and writes its fields onto the records.
//
// The first row names the columns: the first cell the file column, the
// others fields (ReadHeader, import_columns.h). Each later row names a record
// in its first cell, by its absolute path, or by a path relative to a folder
// added to the input graph, with or without "objects/" before it ("objects"
// alone names the added folder); a relative path found below several added
// folders names none of them and is reported as ambiguous, as is a path
// that several records have. A row that names no record, or several, is
// reported with its line and not applied; rows that name a folder write
// onto the folder's record. Cells are read back from the contract's form of
// names that are not UTF-8 (wire_text.h), so an export's paths name their
// records again.
//
// In a row, the non-empty cells of one field's columns, in column order,
// replace the values of that field's top-level nodes of the record in
// order, their sub-fields kept; a value beyond the nodes the record has is
// appended as a new node. An empty cell changes nothing. Running an import
// again therefore changes nothing more.
//
// Encodings: `request.encoding`, or as detected; separators: comma,
// semicolon or tab as the first row holds most of (CsvReader). The file is
// read as it streams, row by row. Malformed text, a refused column, a row
// with more cells than the header, bytes that are not text in the encoding,
// and a file that changes while it is read fail the import with the file's
// path, the line and the column, and nothing is changed.
//
// The import is one step: the store is held from the first row to the
// last, and a failure (or a cancel, at the next block of the file) puts
// back every value it changed before the store is let go, so every row or
// none is applied, and with a workspace the changes are written as one
// transaction. With `dry_run` nothing is changed.
//
// Progress counts the file's bytes. The summary says which encoding and
// separator were read and how each was chosen, the rows matched, matching
// no record and ambiguous, the records that get each field, the values that
// change, and the first 20 findings: rows that name no record or several
// first, then each matched row with the fields it writes. The findings are
// written whole to `request.findings_path` when given: line, finding
// ("matched", "no record", "ambiguous", "field"), the file cell, the
// record's path, the field, the new and the current value.
Status ImportMetadata(const ImportRequest& request, Store& store, TaskProgress* progress = nullptr);

}  // namespace orvane

#endif  // ORVANE_JOBS_METADATA_IMPORT_H_
