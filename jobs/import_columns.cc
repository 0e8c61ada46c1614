#include "jobs/import_columns.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <map>
#include <utility>

#include "base/wire_text.h"

namespace orvane {
namespace {

// The facts Orvane records itself, which no import may write. An empty name
// stands for every field of the namespace. Checked in order: the first that
// matches names what the column would overwrite.
struct RecordedFact {
  std::string_view ns;
  std::string_view name;
  std::string_view what;
};

constexpr RecordedFact kRecordedFacts[] = {
    {"orvane_windows", "", "a file time"},
    {"pronom", "", "an identification"},
    {"sondrel", "", "an identification"},
    {"orvane", "checksum", "a checksum"},
    {"orvane", "algorithm", "a checksum"},
    {"orvane", "hash", "a checksum"},
    {"orvane", "calculated_at", "a checksum"},
    {"orvane", "format_identification", "an identification"},
    {"orvane", "uuidv4", "a UUID"},
    {"orvane", "uuidv6", "a UUID"},
    {"orvane", "uuidv7", "a UUID"},
    {"orvane", "", "a field Orvane writes itself"},
    // The columns an export writes facts in, so that an export read back
    // is refused rather than turned into descriptions.
    {"checksum", "", "a checksum"},
    {"identification", "", "an identification"},
    {"uuid", "", "a UUID"},
};

// Export columns without a dot, refused whatever namespace such columns
// take.
constexpr std::pair<std::string_view, std::string_view> kFactColumns[] = {
    {"path", "the record's path"},
    {"size", "the file's size"},
    {"modified", "a file time"},
    {"record_type", "the record's type"},
};

// Why `part` cannot be a namespace or name; empty when it can. `dots`: the
// name after the first dot may hold more of them.
std::string invalidPart(std::string_view part, bool dots) {
  if (part.empty()) return "is empty";
  int32_t i = 0;
  const auto length = static_cast<int32_t>(part.size());
  while (i < length) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(part.data(), i, length, c);
    if (c < 0) return "holds bytes that are not text";
    if (u_isalnum(c) || c == '_' || c == '-' || (dots && c == '.')) continue;
    if (c == ' ') return "holds a space";
    if (u_iscntrl(c)) return "holds a control character";
    return "holds \"" + std::string(part.substr(static_cast<size_t>(start), static_cast<size_t>(i - start))) +
           "\"";
  }
  return {};
}

std::string columnAt(const CsvCell& cell) {
  return PositionText(cell.at) + ": column \"" + toWire(cell.text) + "\"";
}

}  // namespace

Status CheckNamespace(std::string_view ns) {
  if (ns.empty()) return Status();
  const std::string why = invalidPart(ns, false);
  if (why.empty()) return Status();
  return Status::Error("namespace \"" + toWire(ns) + "\" " + why +
                       ": a namespace holds letters, digits, \"_\" and \"-\" only");
}

Result<std::vector<ImportColumn>> ReadHeader(const CsvRow& header, std::string_view default_namespace) {
  std::vector<ImportColumn> columns;
  std::map<std::pair<Symbol, Symbol>, size_t> groups;
  for (size_t k = 1; k < header.cells.size(); ++k) {
    const CsvCell& cell = header.cells[k];
    const std::string& label = cell.text;
    const size_t dot = label.find('.');
    const std::string_view ns = dot == std::string::npos ? default_namespace : std::string_view(label).substr(0, dot);
    const std::string_view name = dot == std::string::npos ? std::string_view(label) : std::string_view(label).substr(dot + 1);
    std::string why;
    if (label.empty()) {
      why = "is empty";
    } else if (dot != std::string::npos && !(why = invalidPart(ns, false)).empty()) {
      why = "has a namespace that " + why;
    } else if (!(why = invalidPart(name, true)).empty()) {
      why = (dot == std::string::npos ? "" : "has a name that ") + why;
    }
    if (!why.empty()) {
      return Status::Error(columnAt(cell) + " is not a valid field name: it " + why +
                           " (a field name holds letters, digits, \"_\" and \"-\", and a dot "
                           "between namespace and name)");
    }
    std::string_view what;
    if (dot == std::string::npos) {
      for (const auto& [column, fact] : kFactColumns) {
        if (label == column) what = fact;
      }
    }
    for (const RecordedFact& fact : kRecordedFacts) {
      if (!what.empty()) break;
      if (fact.ns == ns && (fact.name.empty() || fact.name == name)) what = fact.what;
    }
    if (!what.empty()) {
      return Status::Error(columnAt(cell) + " would write " + std::string(what) +
                           ", which Orvane records itself: an import never changes it");
    }
    ImportColumn column;
    column.cell = k;
    column.label = label;
    column.ns = intern(ns);
    column.name = intern(name);
    column.group = groups.emplace(std::make_pair(column.ns, column.name), groups.size()).first->second;
    columns.push_back(std::move(column));
  }
  return columns;
}

}  // namespace orvane
