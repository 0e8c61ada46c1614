// The accession report: what came in, as one file that documents the
// accession for the archive's records and reads without Orvane.
#ifndef ORVANE_JOBS_ACCESSION_REPORT_H_
#define ORVANE_JOBS_ACCESSION_REPORT_H_

#include <string>

#include "base/status.h"
#include "base/task_progress.h"
#include "store/store.h"

namespace orvane {

// Writes the report of the records of both graphs (each once) to `path` as
// one self-contained XHTML file (well-formed XML, UTF-8; its style and
// charts inline, nothing fetched): the totals (files, folders, bytes,
// identified, unidentified, not yet identified, duplicate files, files with
// several identifications); a section per distribution, each with a chart
// drawn as inline SVG (svg_chart.h) and a table of every value: sizes (the
// size buckets), extensions, modification months, formats (the PUID with
// its format's name and version), MIME types, format classes, duplicates
// (files sharing a checksum: the hashes the checksum jobs counted more
// than once, checked against the files, with the files' paths) and
// multiple identifications; the list of unidentified files (every
// identification "UNKNOWN"); and the signature releases the files were
// identified with, as their ("sondrel", "signature_details") say.
// Distributions count as the analysis page's reports do: a format, MIME
// type or class once per identification of a file.
//
// Sections, tables and charts carry fixed ids ("totals", "sizes",
// "extensions", "modified", "formats", "mime", "classes", "duplicates",
// "multiple", "unidentified", "signatures"; charts "chart-<section>") for
// scripts that read the report. Names that are not UTF-8 show each such
// byte as \xHH (readable_text.h).
//
// The file takes its place only when whole; the store is held per block of
// records. Progress counts records; the summary reads "Accession report of
// N files written to PATH".
Status WriteAccessionReport(const std::string& path, Store& store, TaskProgress* progress = nullptr);

}  // namespace orvane

#endif  // ORVANE_JOBS_ACCESSION_REPORT_H_
