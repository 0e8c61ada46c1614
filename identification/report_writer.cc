/*
 * Turns one FileReport into output text in the format given when the writer is built. Header gives
 * the line that opens the output, and Lines hands each report to the builder for that format. TSV
 * and CSV write one line per identification, while DROID and JSON write one line per file. No
 * counter is kept between files, so the caller supplies DROID's row numbers. An empty hash_label_
 * drops the hash from every format but DROID, whose columns are fixed, and Header must make the
 * same choice as the line builders.
 */
#include "identification/report_writer.h"

#include <cstdio>

#include "base/wire_text.h"
#include "platform/local_time.h"

namespace orvane::identification {
namespace {

// Indexes into an Identification. Slot 0 is not printed by any format. The order is also the
// column order of the TSV and CSV lines and of kNames in Json, so all of them must change
// together.
enum Field { kId = 1, kFormat, kVersion, kMime, kClass, kBasis, kWarning };

bool IsUnknown(const Identification& id) { return id[kId] == kUnknownId; }

std::string BaseName(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// DROID's METHOD: how the first (strongest) identification was made.
std::string DroidMethod(const Identification& id) {
  // rfind from position 0 can match only at the start, so these are prefix tests and any detail
  // after the prefix is ignored. A basis with none of the three prefixes leaves METHOD empty.
  const std::string& basis = id[kBasis];
  if (basis.rfind(kContainerMatch, 0) == 0) return "Container";
  if (basis.rfind("byte match", 0) == 0) return "Signature";
  if (basis.rfind("extension match", 0) == 0) return "Extension";
  return "";
}

}  // namespace

std::optional<ReportFormat> ParseReportFormat(std::string_view name) {
  if (name == "tsv") return ReportFormat::kTsv;
  if (name == "csv") return ReportFormat::kCsv;
  if (name == "droid") return ReportFormat::kDroid;
  if (name == "json") return ReportFormat::kJson;
  return std::nullopt;
}

std::string FileUri(std::string_view absolute_path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "file:";
  for (char c : absolute_path) {
    // Bytes above 0x7F may be negative as plain char, and the shift below would then index outside
    // kHex. As unsigned, a space (0x20) becomes "%20" and 0xC3 becomes "%C3".
    const auto u = static_cast<unsigned char>(c);
    const bool plain = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      out += c;
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  return out;
}

std::string ReportWriter::Header() const {
  const std::string hash = hash_label_.empty() ? "" : ",hash";
  switch (format_) {
    case ReportFormat::kCsv:
      return "path,id,format,version,mime,class,basis,warning" + hash + "\r\n";
    case ReportFormat::kDroid:
      return "\"ID\",\"PARENT_ID\",\"URI\",\"FILE_PATH\",\"NAME\",\"METHOD\",\"STATUS\",\"SIZE\","
             "\"TYPE\",\"EXT\",\"LAST_MODIFIED\",\"EXTENSION_MISMATCH\",\"HASH\",\"FORMAT_COUNT\","
             "\"PUID\",\"MIME_TYPE\",\"FORMAT_NAME\",\"FORMAT_VERSION\"\r\n";
    case ReportFormat::kTsv:
    case ReportFormat::kJson:
      break;
  }
  return {};
}

std::string ReportWriter::Lines(const FileReport& report, uint64_t row, uint64_t parent_row) const {
  switch (format_) {
    case ReportFormat::kTsv:
      return Tsv(report);
    case ReportFormat::kCsv:
      return Csv(report);
    case ReportFormat::kDroid:
      return Droid(report, row, parent_row);
    case ReportFormat::kJson:
      return Json(report);
  }
  return {};
}

// Today's lines, the path as its bytes: a shell pipeline gets back the very
// name it can open.
std::string ReportWriter::Tsv(const FileReport& report) const {
  std::string out;
  // A file with two identifications gives two lines with the same path and hash; an empty list
  // gives no line at all.
  for (const Identification& id : report.identifications) {
    out += report.path;
    for (size_t i = 1; i < id.size(); ++i) {
      out += '\t';
      out += id[i];
    }
    if (!hash_label_.empty()) {
      out += '\t';
      out += report.hash;
    }
    out += '\n';
  }
  return out;
}

std::string ReportWriter::Csv(const FileReport& report) const {
  // The conversion comes before the quoting, so quoting is decided on the text that is really
  // written. The path is the same on each line of the file, so this is done once.
  const std::string path = CsvField(toWire(report.path));
  std::string out;
  for (const Identification& id : report.identifications) {
    out += path;
    for (size_t i = 1; i < id.size(); ++i) {
      out += ',';
      out += CsvField(id[i]);
    }
    if (!hash_label_.empty()) {
      out += ',';
      // Lowercase hex holds no comma or quote, so it needs no CsvField.
      out += report.hash;
    }
    out += "\r\n";
  }
  return out;
}

// Unknown results are dropped first, so a file with no known format still gets its line, with a
// FORMAT_COUNT of 0.
std::string ReportWriter::Droid(const FileReport& report, uint64_t row, uint64_t parent_row) const {
  std::vector<const Identification*> found;
  bool mismatch = false;
  for (const Identification& id : report.identifications) {
    if (IsUnknown(id)) continue;
    found.push_back(&id);
    mismatch |= id[kWarning] == kExtensionMismatch;
  }
  // These 14 values must stay in the order of the names in Header; the last four header columns
  // come from group below.
  const std::vector<std::string> fields = {
      std::to_string(row),
      parent_row == 0 ? "" : std::to_string(parent_row),
      toWire(FileUri(report.absolute_path)),
      toWire(report.absolute_path),
      toWire(BaseName(report.path)),
      found.empty() ? "" : DroidMethod(*found[0]),
      "Done",
      std::to_string(report.size),
      report.archive ? "Container" : "File",
      toWire(ExtensionOf(report.path)),
      platform::FormatRfc3339Local(report.modified),
      mismatch ? "TRUE" : "FALSE",
      report.hash,
      std::to_string(found.size()),
  };
  std::string out;
  for (const std::string& f : fields) {
    // The first field is the row number and never empty, so an empty out can only mean that no
    // field has been written yet.
    if (!out.empty()) out += ',';
    out += CsvField(f, true);
  }
  auto group = [&](const std::string& puid, const std::string& mime, const std::string& name,
                   const std::string& version) {
    for (const std::string* f : {&puid, &mime, &name, &version}) out += "," + CsvField(*f, true);
  };
  // Four empty fields keep the line at the header's 18 columns. Each match adds its own four, so
  // two matches give 22.
  if (found.empty()) group("", "", "", "");
  for (const Identification* id : found) {
    group((*id)[kId], (*id)[kMime], (*id)[kFormat], (*id)[kVersion]);
  }
  return out + "\r\n";
}

// Built once with its leading comma, so that Json can append it as it stands. Until this is called
// the fragment is empty and the JSON lines have no "signatures" key.
void ReportWriter::set_signature_release(std::string_view binary, std::string_view container) {
  json_release_ = ",\"signatures\":{\"binary\":" + JsonString(binary) +
                  ",\"container\":" + JsonString(container) + "}";
}

// Unlike Droid, this keeps unknown results in "matches"; with no identifications the array is
// empty but still present.
std::string ReportWriter::Json(const FileReport& report) const {
  std::string out = "{\"path\":" + JsonString(toWire(report.path)) +
                    ",\"size\":" + std::to_string(report.size) +
                    ",\"modified\":" + JsonString(platform::FormatRfc3339Local(report.modified));
  if (!hash_label_.empty()) {
    out += ",\"hash_algorithm\":" + JsonString(hash_label_) + ",\"hash\":" + JsonString(report.hash);
  }
  out += json_release_;
  out += ",\"matches\":[";
  // Indexed by Field, with a placeholder for slot 0. The loop below runs to id.size(), so a longer
  // Identification needs a longer table.
  static const char* const kNames[] = {"", "id", "format", "version", "mime", "class", "basis", "warning"};
  bool first = true;
  for (const Identification& id : report.identifications) {
    out += first ? "{" : ",{";
    first = false;
    for (size_t i = kId; i < id.size(); ++i) {
      if (i > kId) out += ',';
      out += std::string("\"") + kNames[i] + "\":" + JsonString(toWire(id[i]));
    }
    out += '}';
  }
  return out + "]}\n";
}

}  // namespace orvane::identification
