#include "output/transfer_layout.h"

#include <algorithm>
#include <map>
#include <optional>
#include <unordered_map>

#include "base/text_formats.h"
#include "base/wire_text.h"
#include "checksum/algorithms.h"
#include "store/field_names.h"
#include "store/record_facts.h"

namespace orvane {
namespace {

// The algorithms ingest systems verify a transfer's checksums with, by
// their checksum file's extension, in the order the files are written.
constexpr std::pair<std::string_view, std::string_view> kChecksumFiles[] = {
    {"MD5", "md5"}, {"SHA1", "sha1"}, {"SHA256", "sha256"}, {"SHA512", "sha512"}};

// A line of a sha256sum file: a name with a backslash or a line break has
// them escaped, and the line then starts with a backslash.
std::string checksumLine(std::string_view hash, std::string_view path) {
  std::string escaped;
  bool escapes = false;
  for (char c : path) {
    if (c == '\\') {
      escaped += "\\\\";
      escapes = true;
    } else if (c == '\n') {
      escaped += "\\n";
      escapes = true;
    } else if (c == '\r') {
      escaped += "\\r";
      escapes = true;
    } else {
      escaped += c;
    }
  }
  // Built piece by piece: GCC 12 warns (-Wrestrict), wrongly, about a
  // string literal put before a string with operator+.
  std::string line = escapes ? "\\" : "";
  line += hash;
  line += "  ";
  line += escaped;
  line += '\n';
  return line;
}

struct Row {
  std::string filename;
  std::vector<std::pair<std::string, std::string>> fields;  // column label, value
};

std::string label(std::string_view ns, std::string_view name) {
  return ns.empty() ? std::string(name) : std::string(ns) + "." + std::string(name);
}

}  // namespace

Result<bool> WantsTransferLayout(const Record& output_root) {
  const std::string* value = firstValue(output_root.metadata, names().orvane, findSymbol(kLayoutField));
  if (value == nullptr || value->empty()) return false;
  if (*value == kTransferLayout) return true;
  return Status::Error("unknown output layout \"" + toWire(*value) + "\": set " + std::string(kLayoutField) +
                       " to \"" + std::string(kTransferLayout) + "\", or remove it");
}

Result<TransferLayout> BuildTransferLayout(Store& store, int32_t payload) {
  TransferLayout layout;
  layout.payload = payload;
  std::vector<Row> rows;
  // Per checksum file: its lines, or none once a file lacks the algorithm.
  std::vector<std::optional<std::string>> sums(std::size(kChecksumFiles), std::string());
  bool any_file = false;
  std::vector<std::string> folders{"objects"};
  std::map<std::string, size_t> most;  // column label -> how often a record repeats it
  std::vector<std::string> order;      // column labels, in the order first met
  RecordFacts facts;
  Status s = store.Walk(payload, v1::GRAPH_TYPE_OUTPUT, [&](const Record& record, int32_t, int32_t depth) {
    if (depth == 0 || folders.size() < static_cast<size_t>(depth)) return Status();
    folders.resize(depth);
    const std::string path = folders.back() + "/" + outputName(record);
    const bool folder = isContainer(&record);
    if (folder) folders.push_back(path);
    // Virtual files are Orvane's own (a bag packed into the output): no
    // archivist described them, and no checksum of them is kept.
    if (!folder && record.typ != v1::RECORD_TYPE_FILE) return Status();
    if (!isUtf8(path)) return Status::Error("this name is not UTF-8: rename it in the output: " + path);
    ReadFacts(record, facts);
    if (!folder) {
      any_file = true;
      for (size_t k = 0; k < std::size(kChecksumFiles); ++k) {
        if (!sums[k]) continue;
        const auto found = std::find_if(facts.checksums.begin(), facts.checksums.end(),
                                        [&](const ChecksumFact& c) { return c.algorithm == kChecksumFiles[k].first; });
        if (found == facts.checksums.end() || found->hash.empty()) {
          sums[k].reset();
        } else {
          *sums[k] += checksumLine(found->hash, "../" + path);
        }
      }
    } else if (facts.descriptive.empty()) {
      return Status();
    }
    Row row;
    row.filename = path;
    std::map<std::string, size_t> counts;
    for (const DescriptiveField& f : facts.descriptive) {
      std::string column = label(f.ns, f.name);
      const size_t n = ++counts[column];
      auto [at, added] = most.try_emplace(column, 0);
      if (added) order.push_back(column);
      at->second = std::max(at->second, n);
      row.fields.emplace_back(std::move(column), toWire(f.value));
    }
    rows.push_back(std::move(row));
    return Status();
  });
  if (!s.ok()) return s;

  // Dublin Core first, as the ingest systems' own examples have it.
  std::stable_partition(order.begin(), order.end(), [](const std::string& c) { return c.starts_with("dc."); });
  std::string csv = "filename";
  std::unordered_map<std::string, size_t> first_cell;  // column label -> its first column after filename
  size_t cells = 0;
  for (const std::string& column : order) {
    first_cell[column] = cells;
    for (size_t k = 0; k < most[column]; ++k, ++cells) {
      csv += ',';
      AppendCsvField(csv, column);
    }
  }
  csv += "\r\n";
  std::vector<std::string> line(cells);
  for (const Row& row : rows) {
    std::fill(line.begin(), line.end(), std::string());
    std::unordered_map<std::string, size_t> used;
    for (const auto& [column, value] : row.fields) line[first_cell[column] + used[column]++] = value;
    AppendCsvField(csv, row.filename);
    for (const std::string& cell : line) {
      csv += ',';
      AppendCsvField(csv, cell);
    }
    csv += "\r\n";
  }
  layout.files.emplace_back("metadata/metadata.csv", std::move(csv));

  bool any_sum = false;
  for (size_t k = 0; k < std::size(kChecksumFiles); ++k) {
    if (!sums[k] || !any_file) continue;
    any_sum = true;
    layout.files.emplace_back("metadata/checksum." + std::string(kChecksumFiles[k].second), std::move(*sums[k]));
  }
  if (any_file && !any_sum) {
    return Status::Error("need to run a checksum action (MD5, SHA1, SHA256 or SHA512) before writing a transfer");
  }
  return layout;
}

}  // namespace orvane
