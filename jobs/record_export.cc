/*
 * Turns the records a query selects into a CSV or JSON lines file. The ids are collected once, by
 * walking the graphs, and from then on are worked through in blocks. CSV takes two passes over
 * them: the first measures which columns the records need and yields the header, the second writes
 * rows that must follow that header cell for cell. JSON lines needs the second pass alone. Rows
 * gather in one buffer that goes to a replacing file, and the destination changes only when that
 * file is kept at the end, so every early return before that leaves it alone.
 */
#include "jobs/record_export.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/text_formats.h"
#include "base/wire_text.h"
#include "checksum/algorithms.h"
#include "platform/replacing_file.h"
#include "store/query.h"
#include "store/record_facts.h"

namespace orvane {
namespace {

// Records formatted per hold of the store: enough that holding it costs
// little, few enough that a listing waits only a moment.
constexpr size_t kBlock = 2048;
// Bytes gathered before they are written.
constexpr size_t kWriteAt = size_t{1} << 20;

// Fixed once the request's text is checked, so that the row code never compares strings.
enum class Format { kCsv, kJsonLines };

// The order is shared with the switch in identificationValue: a name's index here is the case that
// gives its value. The same names serve as CSV column endings and as JSON keys, so a change here
// shows in both formats.
constexpr std::string_view kIdentificationColumns[] = {"puid", "format", "version", "mime", "basis", "warning"};

// Callers keep `column` below the length of kIdentificationColumns, so the default stands for
// index 5, the warning. A column added to the table needs its own case, or it would repeat the
// warning.
std::string_view identificationValue(const IdentificationFact& id, size_t column) {
  switch (column) {
    case 0: return id.puid;
    case 1: return id.format;
    case 2: return id.version;
    case 3: return id.mime;
    case 4: return id.basis;
    default: return id.warning;
  }
}

std::string fieldLabel(std::string_view ns, std::string_view name) {
  std::string label;
  // The dot comes only after a namespace: "dc" and "title" give "dc.title", while an empty
  // namespace and "note" give "note", not ".note".
  if (!ns.empty()) {
    label.append(ns);
    label += '.';
  }
  label.append(name);
  return label;
}

}  // namespace

// Walks the wanted graphs in turn and shares one set of seen ids between them, which is how a
// record held by both comes out once, at its place in the input graph. The query is parsed a
// single time and applied to every record walked.
std::vector<int32_t> SelectRecords(Store& store, v1::GraphType graph, std::string_view query) {
  const queryFunc match = parseQuery(query);
  std::vector<int32_t> ids;
  // Indexed by record id and kept across both walks; clearing it between them would list shared
  // records twice.
  std::vector<bool> seen;
  std::vector<v1::GraphType> graphs;
  if (graph == v1::GRAPH_TYPE_INPUT || graph == v1::GRAPH_TYPE_OUTPUT) {
    graphs = {graph};
  } else {
    graphs = {v1::GRAPH_TYPE_INPUT, v1::GRAPH_TYPE_OUTPUT};
  }
  for (const v1::GraphType walked : graphs) {
    (void)store.Walk(-1, walked, [&](const Record& r, int32_t id, int32_t depth) {
      // Leaves out the root itself but returns OK, so the walk goes on to what lies below it.
      if (depth == 0 || r.typ == v1::RECORD_TYPE_ROOT) return Status();
      const auto at = static_cast<size_t>(id);
      // Grows to beyond the id with room to spare, so that rising ids do not resize it each time:
      // id 0 gives 1 entry, id 5 gives 11.
      if (at >= seen.size()) seen.resize(at * 2 + 1);
      if (seen[at]) return Status();
      // Marked before the query is tried, so a record that does not match is not tried again in
      // the second graph.
      seen[at] = true;
      if (match(r)) ids.push_back(id);
      return Status();
    });
  }
  return ids;
}

namespace {

// The columns of a CSV export: what the records hold at most.
struct Columns {
  using FieldKey = std::pair<Symbol, Symbol>;  // namespace, name

  std::vector<std::string> algorithms;  // labels
  // The most identifications met on one record; each of them takes a full set of the six
  // identification columns.
  size_t identifications = 0;
  std::vector<std::pair<std::string, size_t>> uuids;  // version, columns
  std::vector<std::pair<FieldKey, size_t>> fields;    // columns

  // Widens the columns to fit one more record. Counts only rise, so after all records are added
  // each holds the maximum over them: a record with two dc.subject values sets that field to 2,
  // and a later one with a single value leaves it there.
  void Add(const RecordFacts& facts) {
    for (const ChecksumFact& c : facts.checksums) {
      if (std::find(algorithms.begin(), algorithms.end(), c.algorithm) == algorithms.end()) {
        algorithms.emplace_back(c.algorithm);
      }
    }
    identifications = std::max(identifications, facts.identifications.size());
    counts_.clear();
    for (const UuidFact& u : facts.uuids) {
      // A linear search keeps the versions in the order first met; the index found also serves as
      // the slot in counts_.
      size_t at = 0;
      while (at < uuids.size() && uuids[at].first != u.version) ++at;
      if (at == uuids.size()) uuids.emplace_back(std::string(u.version), 0);
      Count(uuids[at].second, at);
    }
    // UUID versions and fields both number their slots from 0. Without this second clearing, a
    // record with one UUID and one title could count the title twice and gain an extra column.
    counts_.clear();
    for (const DescriptiveField& f : facts.descriptive) {
      const FieldKey key(f.ns_symbol, f.name_symbol);
      // The map only finds a field's place. Its own order is that of the symbols, so the order
      // first met is kept by the `fields` vector, whose next index is what a new key receives.
      auto [at, added] = field_at_.try_emplace(key, fields.size());
      if (added) fields.emplace_back(key, 0);
      Count(fields[at->second].second, at->second);
    }
  }

  // Algorithms in the table's order, then any others as met.
  void Order() {
    std::vector<std::string> ordered;
    for (const checksum::Algorithm& a : checksum::kAlgorithms) {
      if (std::find(algorithms.begin(), algorithms.end(), a.label) != algorithms.end()) ordered.emplace_back(a.label);
    }
    // Labels the table does not list still get their column, behind the known ones.
    for (const std::string& a : algorithms) {
      if (std::find(ordered.begin(), ordered.end(), a) == ordered.end()) ordered.push_back(a);
    }
    algorithms = std::move(ordered);
  }

  // Must name the columns in the very order in which RowWriter::Csv writes its cells: fixed ones,
  // checksums, identifications, UUIDs, fields. Call it after Order, since that rearranges the
  // algorithms both of them loop over.
  std::string Header() const {
    std::string out = "path,record_type,size,modified";
    const auto column = [&out](const std::string& name) {
      out += ',';
      AppendCsvField(out, toWire(name));
    };
    for (const std::string& a : algorithms) column("checksum." + a);
    // Numbered from 1 for the reader, while the rows index from 0. Two identifications at most
    // give twelve columns, six under "identification.1." and six under "identification.2.".
    for (size_t n = 1; n <= identifications; ++n) {
      for (std::string_view c : kIdentificationColumns) column("identification." + std::to_string(n) + "." + std::string(c));
    }
    for (const auto& [version, count] : uuids) {
      for (size_t k = 0; k < count; ++k) column("uuid." + version);
    }
    for (const auto& [key, count] : fields) {
      for (size_t k = 0; k < count; ++k) column(fieldLabel(*key.first, *key.second));
    }
    return out + "\r\n";
  }

 private:
  // Raises `most` to how often this record holds the column `index`.
  void Count(size_t& most, size_t index) {
    if (index >= counts_.size()) counts_.resize(index + 1, 0);
    // The count is raised before the comparison, so a first occurrence already asks for one
    // column.
    most = std::max(most, ++counts_[index]);
  }
  std::map<FieldKey, size_t> field_at_;  // into fields
  std::vector<size_t> counts_;  // per record: column index -> occurrences
};

bool isAscii(std::string_view text) {
  // A plain char may be signed, in which case bytes from 0x80 up would be negative and pass the
  // test without the cast.
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The contract's form of bytes as a CSV field or a JSON string, appended;
// ASCII, nearly every text, goes as it is without a copy.
void appendCsv(std::string& out, std::string_view bytes) {
  if (isAscii(bytes)) {
    AppendCsvField(out, bytes);
  } else {
    AppendCsvField(out, toWire(bytes));
  }
}
void appendJson(std::string& out, std::string_view bytes) {
  if (isAscii(bytes)) {
    AppendJsonString(out, bytes);
  } else {
    AppendJsonString(out, toWire(bytes));
  }
}

// Formats one record at a time onto the end of a buffer, in either format. It refers to the
// caller's Columns, which must outlive it and, for CSV, be complete before the first row. The
// facts and the list of seen algorithms are members so that their storage is reused from record to
// record.
class RowWriter {
 public:
  RowWriter(Format format, const Columns& columns) : format_(format), columns_(columns) {}

  void Write(const Record& r, int32_t id, std::string& out) {
    ReadFacts(r, facts_);
    if (format_ == Format::kCsv) {
      Csv(r, out);
    } else {
      Json(r, id, out);
    }
  }

 private:
  // The comma goes in front of the cell, which is why Csv writes the path, the first cell, without
  // this method.
  static void Cell(std::string_view text, std::string& out) {
    out += ',';
    appendCsv(out, text);
  }

  void Csv(const Record& r, std::string& out) {
    appendCsv(out, r.path);
    Cell(RecordTypeName(r.typ), out);
    out += ',';
    out += std::to_string(r.size);
    Cell(facts_.modified, out);
    for (const std::string& algorithm : columns_.algorithms) {
      // Stays empty when the record lacks this algorithm, so the cell is still written and later
      // cells keep their places. With several hashes of one algorithm the first wins.
      std::string_view hash;
      for (const ChecksumFact& c : facts_.checksums) {
        if (c.algorithm == algorithm) {
          hash = c.hash;
          break;
        }
      }
      Cell(hash, out);
    }
    for (size_t n = 0; n < columns_.identifications; ++n) {
      for (size_t c = 0; c < std::size(kIdentificationColumns); ++c) {
        Cell(n < facts_.identifications.size() ? identificationValue(facts_.identifications[n], c) : "", out);
      }
    }
    for (const auto& [version, count] : columns_.uuids) {
      size_t written = 0;
      for (const UuidFact& u : facts_.uuids) {
        // The limit on `written` keeps the row as wide as the header, even if the record has
        // gained values since the columns were counted: the store is not held between the two
        // passes.
        if (u.version == version && written < count) {
          Cell(u.value, out);
          ++written;
        }
      }
      // Pads with empty cells: with three columns and one value, the value is followed by two bare
      // commas.
      for (; written < count; ++written) out += ',';
    }
    // Each field's values go to its columns in order.
    for (const auto& [key, count] : columns_.fields) {
      size_t written = 0;
      for (const DescriptiveField& f : facts_.descriptive) {
        if (written < count && f.name_symbol == key.second && f.ns_symbol == key.first) {
          Cell(f.value, out);
          ++written;
        }
      }
      for (; written < count; ++written) out += ',';
    }
    out += "\r\n";
  }

  // `"name":` and the value.
  static void Member(std::string& out, std::string_view name, std::string_view value) {
    out += '"';
    // The name is not escaped, so it must be a plain literal such as those passed below; text from
    // records belongs in the value.
    out += name;
    out += "\":";
    appendJson(out, value);
  }

  // Needs nothing from Columns: lists take the length the record gives them, and every key is
  // written even when its list is empty.
  void Json(const Record& r, int32_t id, std::string& out) {
    out += "{\"id\":";
    out += std::to_string(id);
    out += ',';
    Member(out, "path", r.path);
    out += ',';
    Member(out, "record_type", RecordTypeName(r.typ));
    out += ",\"size\":";
    out += std::to_string(r.size);
    out += ',';
    Member(out, "modified", facts_.modified);
    out += ",\"checksums\":{";
    seen_.clear();
    for (const ChecksumFact& c : facts_.checksums) {
      // One hash per algorithm, the first, as in the CSV.
      if (std::find(seen_.begin(), seen_.end(), c.algorithm) != seen_.end()) continue;
      // Depends on what was written, not on the loop's position, because skipped duplicates must
      // not leave a comma behind.
      if (!seen_.empty()) out += ',';
      seen_.push_back(c.algorithm);
      appendJson(out, c.algorithm);
      out += ':';
      appendJson(out, c.hash);
    }
    out += "},\"identifications\":[";
    for (size_t n = 0; n < facts_.identifications.size(); ++n) {
      out += n == 0 ? "{" : ",{";
      for (size_t c = 0; c < std::size(kIdentificationColumns); ++c) {
        if (c > 0) out += ',';
        Member(out, kIdentificationColumns[c], identificationValue(facts_.identifications[n], c));
      }
      out += '}';
    }
    out += "],\"uuids\":[";
    for (size_t n = 0; n < facts_.uuids.size(); ++n) {
      out += n == 0 ? "{" : ",{";
      Member(out, "version", facts_.uuids[n].version);
      out += ',';
      Member(out, "value", facts_.uuids[n].value);
      out += '}';
    }
    out += "],\"fields\":[";
    for (size_t n = 0; n < facts_.descriptive.size(); ++n) {
      const DescriptiveField& f = facts_.descriptive[n];
      out += n == 0 ? "{" : ",{";
      Member(out, "namespace", f.ns);
      out += ',';
      Member(out, "name", f.name);
      out += ',';
      Member(out, "value", f.value);
      out += '}';
    }
    // Ends the line; line feeds inside values are escaped, so one record stays on one line.
    out += "]}\n";
  }

  const Format format_;
  const Columns& columns_;
  RecordFacts facts_;
  // Algorithms already written for the current record; cleared per record, as the views refer to
  // that record's facts.
  std::vector<std::string_view> seen_;
};

}  // namespace

Status ExportRecords(const ExportRequest& request, Store& store, TaskProgress* progress) {
  Format format;
  if (request.format == "csv") {
    format = Format::kCsv;
  } else if (request.format == "jsonl") {
    format = Format::kJsonLines;
  } else {
    return Status::Error("unknown export format \"" + toWire(request.format) + "\": choose csv or jsonl");
  }
  if (request.path.empty()) return Status::Error("no file given for the export");
  // Opened before the records are walked, so a destination that cannot be created is reported
  // before any of that work.
  Result<platform::ReplacingFile> file = platform::ReplacingFile::Create(request.path);
  if (!file.ok()) return file.status();

  // Both passes use this one list, so the header, the rows and the progress total speak of the
  // same choice of records.
  const std::vector<int32_t> ids = SelectRecords(store, request.graph, request.query);
  if (progress != nullptr) {
    progress->Start("records", static_cast<int64_t>(ids.size()));
    progress->SetCurrent(request.path);
  }
  Columns columns;
  std::string out;
  if (format == Format::kCsv) {
    RecordFacts facts;
    for (size_t begin = 0; begin < ids.size(); begin += kBlock) {
      if (Status go_on = CheckCancelled(progress); !go_on.ok()) return go_on;
      // The last block is cut to what is left: 5000 ids make blocks of 2048, 2048 and 904.
      const std::vector<int32_t> block(ids.begin() + static_cast<ptrdiff_t>(begin),
                                       ids.begin() + static_cast<ptrdiff_t>(std::min(ids.size(), begin + kBlock)));
      (void)store.Visit(block, [&](const Record& r, int32_t, int32_t) {
        ReadFacts(r, facts);
        columns.Add(facts);
        return Status();
      });
    }
    columns.Order();
    out = columns.Header();
  }
  RowWriter writer(format, columns);
  std::vector<int32_t> block;
  for (size_t begin = 0; begin < ids.size(); begin += kBlock) {
    if (Status go_on = CheckCancelled(progress); !go_on.ok()) return go_on;
    block.assign(ids.begin() + static_cast<ptrdiff_t>(begin),
                 ids.begin() + static_cast<ptrdiff_t>(std::min(ids.size(), begin + kBlock)));
    (void)store.Visit(block, [&](const Record& r, int32_t id, int32_t) {
      writer.Write(r, id, out);
      return Status();
    });
    // Only this pass counts towards the total; counting the column pass too would reach twice the
    // number of records.
    if (progress != nullptr) progress->Add(static_cast<int64_t>(block.size()));
    // Tested after a whole block, so the buffer may run past the limit by up to one block's rows.
    if (out.size() < kWriteAt) continue;
    if (Status s = file.value().Write(out); !s.ok()) return s;
    out.clear();
  }
  // Writes what remained below the limit. For a CSV export without records that is the header
  // alone.
  if (Status s = file.value().Write(out); !s.ok()) return s;
  // Has to follow the last write, as this is the step that puts the new file in the destination's
  // place.
  if (Status s = file.value().Keep(); !s.ok()) return s;
  if (progress != nullptr) {
    progress->SetSummary(std::to_string(ids.size()) + (ids.size() == 1 ? " record" : " records") + " written to " +
                         request.path);
  }
  return Status();
}

}  // namespace orvane
