// The lines orvane-identify prints for one file, in the formats people
// already script against: our tab-separated lines, RFC 4180 CSV, DROID's CSV
// export and JSON lines.
#ifndef ORVANE_IDENTIFICATION_REPORT_WRITER_H_
#define ORVANE_IDENTIFICATION_REPORT_WRITER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text_formats.h"
#include "identification/identifier.h"

namespace orvane::identification {

enum class ReportFormat { kTsv, kCsv, kDroid, kJson };

// "tsv", "csv", "droid" or "json"; nothing for any other text.
std::optional<ReportFormat> ParseReportFormat(std::string_view name);

struct FileReport {
  // The path as given or walked (any bytes), and the same made absolute for
  // DROID's FILE_PATH and URI columns.
  std::string path;
  std::string absolute_path;
  uint64_t size = 0;
  int64_t modified = 0;  // seconds since the epoch
  std::string hash;      // lowercase hex; empty when none was asked for
  std::vector<Identification> identifications;  // as Identifier::Identify gives them
  // With -z: the index, among the reports of one file given, of the archive
  // this member came from (-1: none), and whether this file was opened as
  // an archive.
  int parent = -1;
  bool archive = false;
};

class ReportWriter {
 public:
  // `hash_label` names the checksum algorithm ("SHA256"); empty when the
  // reports carry no hash.
  ReportWriter(ReportFormat format, std::string hash_label)
      : format_(format), hash_label_(std::move(hash_label)) {}

  // The releases of the signature set that answers ("V122", "2026-01-19"),
  // which each JSON line names; the other formats keep their columns.
  void set_signature_release(std::string_view binary, std::string_view container);

  // The header line, or empty for the formats that have none (tsv, json).
  std::string Header() const;

  // Every line for one file. `row` numbers DROID's ID column (from 1);
  // `parent_row` is its PARENT_ID (0: none).
  std::string Lines(const FileReport& report, uint64_t row, uint64_t parent_row = 0) const;

 private:
  std::string Tsv(const FileReport& report) const;
  std::string Csv(const FileReport& report) const;
  std::string Droid(const FileReport& report, uint64_t row, uint64_t parent_row) const;
  std::string Json(const FileReport& report) const;

  ReportFormat format_;
  std::string hash_label_;
  std::string json_release_;  // ',"signatures":{...}', or empty
};

// The CSV fields and JSON strings of the reports, written as every other
// export of Orvane writes them.
using ::orvane::CsvField;
using ::orvane::JsonString;

// "file:" and the absolute path, each byte outside RFC 3986's unreserved
// characters and "/" percent-encoded.
std::string FileUri(std::string_view absolute_path);

}  // namespace orvane::identification

#endif  // ORVANE_IDENTIFICATION_REPORT_WRITER_H_
