/*
 * Imports metadata from a CSV file into the store's records. The bytes are decoded to text and cut
 * into rows; the first row becomes the column layout, and in each later one the first cell names a
 * record by path while the other cells set or append field values. The store lock is held from the
 * building of the path index to the end, and each change is noted so that any failure, a cancel
 * included, puts the old values back. Matches, changes and problems go to an optional findings
 * file and, shortened, into the progress summary.
 */
#include "jobs/metadata_import.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/lexical_path.h"
#include "base/text_formats.h"
#include "base/wire_text.h"
#include "jobs/csv_reader.h"
#include "jobs/import_columns.h"
#include "jobs/text_decoder.h"
#include "platform/file_reader.h"
#include "platform/replacing_file.h"

namespace orvane {
namespace {

constexpr size_t kSummaryFindings = 20;
// A leading folder of this name in a CSV path may be absent on disk; Resolve tries both readings.
constexpr std::string_view kObjects = "objects";

bool isVirtual(int32_t typ) {
  return typ == v1::RECORD_TYPE_VIRTUAL_FILE || typ == v1::RECORD_TYPE_VIRTUAL_DIRECTORY ||
         typ == v1::RECORD_TYPE_VIRTUAL_ARCHIVE;
}

std::string quoted(std::string_view text) { return "\"" + toWire(text) + "\""; }

// The records of both graphs by their cleaned paths, and the folders added to
// the input graph. Its views point into the store's records: it is used only
// while the store stays held and no path changes.
class RecordIndex {
 public:
  // Walks the input graph, then the output graph, and takes each id once. Without `seen`, a record
  // in both graphs would be added twice under its path and look like two candidates, making every
  // row that names it ambiguous.
  void Build(Store& store) {
    std::vector<bool> seen;
    for (const v1::GraphType graph : {v1::GRAPH_TYPE_INPUT, v1::GRAPH_TYPE_OUTPUT}) {
      (void)store.Walk(-1, graph, [&](const Record& r, int32_t id, int32_t depth) {
        if (depth == 0) return Status();
        // Grows to twice the id plus one, so id 100 gives 201 slots and rising ids do not resize
        // at each step.
        if (static_cast<size_t>(id) >= seen.size()) seen.resize(static_cast<size_t>(id) * 2 + 1);
        if (seen[static_cast<size_t>(id)]) return Status();
        seen[static_cast<size_t>(id)] = true;
        // Virtual records are named, not found on disk: no path names them.
        if (isVirtual(r.typ) || r.typ == v1::RECORD_TYPE_ROOT || r.path.empty()) return Status();
        std::string_view key = r.path;
        // A path that is clean already is viewed in place in the record; only a changed one is
        // stored. `cleaned_` is a deque because appending to it never moves its elements, and the
        // map's keys point into them.
        if (std::string clean = cleanPath(r.path); clean != r.path) key = cleaned_.emplace_back(std::move(clean));
        Add(key, id);
        // A folder added and then moved to the output keeps its place below
        // the input root, where the walk of the output graph finds it.
        if (r.typ != v1::RECORD_TYPE_FILE && store.Parent(v1::GRAPH_TYPE_INPUT, id) == kInputRootId) {
          roots_.push_back(key);
        }
        return Status();
      });
    }
  }

  // The records `name` names: by an absolute path, or relative to the added
  // folders.
  std::vector<int32_t> Resolve(std::string_view name) const {
    // Returns none, one or several ids, and the caller treats several as ambiguous. With an added
    // folder /data/in, "objects/a.txt" is looked up as /data/in/objects/a.txt and as
    // /data/in/a.txt; plain "objects" can also mean /data/in itself.
    std::vector<int32_t> found;
    if (name.empty()) return found;
    if (name.front() == '/') {
      Find(cleanPath(name), found);
      return found;
    }
    const std::string relative = cleanPath(name);
    // Such a name stands for no place below an added folder, so it matches nothing instead of
    // being joined to each root.
    if (relative == "." || relative == ".." || relative.starts_with("../")) return found;
    std::string_view without;  // the path below "objects/", when it starts so
    const bool objects = relative == kObjects;
    if (relative.size() > kObjects.size() && relative.starts_with(kObjects) && relative[kObjects.size()] == '/') {
      without = std::string_view(relative).substr(kObjects.size() + 1);
    }
    for (const std::string_view root : roots_) {
      Find(Joined(root, relative), found);
      if (objects) Find(root, found);
      if (!without.empty()) Find(Joined(root, without), found);
    }
    // One record can be reached in two ways: with both /x and /x/objects added, "objects/a" leads
    // to /x/objects/a from either root. Without removing repeats that single record would count as
    // ambiguous.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
  }

 private:
  // Takes the place of an id in `by_path_`, which works because record ids are not negative.
  static constexpr int32_t kSeveral = -1;

  static std::string Joined(std::string_view root, std::string_view relative) {
    std::string joined(root);
    if (!joined.ends_with('/')) joined += '/';
    joined += relative;
    return joined;
  }

  void Add(std::string_view path, int32_t id) {
    // Most paths belong to one record and stay in the plain map. If ids 5, 8 and 9 share a path, 5
    // goes in first; 8 moves 5 to `several_`, leaves the marker and joins it there; 9 finds the
    // marker and is only added to `several_`.
    auto [at, added] = by_path_.emplace(path, id);
    if (added) return;
    if (at->second != kSeveral) several_.emplace(path, std::exchange(at->second, kSeveral));
    several_.emplace(path, id);
  }

  void Find(std::string_view path, std::vector<int32_t>& found) const {
    const auto at = by_path_.find(path);
    if (at == by_path_.end()) return;
    if (at->second != kSeveral) {
      found.push_back(at->second);
      return;
    }
    for (auto [it, end] = several_.equal_range(at->first); it != end; ++it) found.push_back(it->second);
  }

  std::unordered_map<std::string_view, int32_t> by_path_;  // kSeveral: in several_
  std::unordered_multimap<std::string_view, int32_t> several_;
  std::deque<std::string> cleaned_;  // the paths that cleaning changed
  std::vector<std::string_view> roots_;
};

// One change an import made, to be put back if it cannot finish.
struct Undo {
  int32_t id = 0;
  // Valid only when later changes to the same record have been undone already, which is why
  // Rollback goes backwards.
  size_t position = 0;  // in the record's top-level metadata
  bool appended = false;
  std::string old_value;
};

// The findings: every one to the findings file when there is one, the first
// of each kind into the summary.
class Findings {
 public:
  explicit Findings(std::optional<platform::ReplacingFile> file) : file_(std::move(file)) {
    if (file_) buffer_ = "line,finding,file,record,field,value,current\r\n";
  }

  // Collects rows in memory and writes them out once 1 MiB has gathered, so a returned error may
  // concern earlier findings. Does nothing without a findings file.
  Status Write(int64_t line, std::string_view finding, std::string_view file, std::string_view record,
               std::string_view field = {}, std::string_view value = {}, std::string_view current = {}) {
    if (!file_) return Status();
    buffer_ += std::to_string(line);
    for (std::string_view cell : {finding, file, record, field, value, current}) {
      buffer_ += ',';
      buffer_ += CsvField(toWire(cell));
    }
    buffer_ += "\r\n";
    if (buffer_.size() < (size_t{1} << 20)) return Status();
    return Flush();
  }

  // A line of the summary: problems come before the rest. `text` makes it
  // only when it will be shown.
  template <typename Text>
  void Tell(int64_t line, const Text& text, bool problem) {
    // Counts every finding, even one whose text is not kept. Both lists hold up to 20 lines, since
    // it is not known until the end how many problems will come to push the others out.
    ++told_;
    std::vector<std::string>& first = problem ? problems_ : others_;
    if (first.size() < kSummaryFindings) first.push_back("line " + std::to_string(line) + ": " + text());
  }

  // Has to be called after the last Write, as the rest of the buffer is written only here.
  Status Keep() {
    if (!file_) return Status();
    if (Status s = Flush(); !s.ok()) return s;
    return file_->Keep();
  }

  // With 3 problems and 50 other lines it announces "the first 20 of 53" and shows the 3 problems
  // followed by 17 others. The text starts with a line break because it is appended to the counts.
  std::string First() const {
    if (told_ == 0) return {};
    std::string out = "\nFindings (the first " + std::to_string(std::min(told_, kSummaryFindings)) + " of " +
                      std::to_string(told_) + "):";
    size_t shown = 0;
    for (const auto* list : {&problems_, &others_}) {
      for (const std::string& line : *list) {
        if (shown++ == kSummaryFindings) return out;
        out += "\n" + line;
      }
    }
    return out;
  }

 private:
  Status Flush() {
    Status s = file_->Write(buffer_);
    buffer_.clear();
    return s;
  }

  std::optional<platform::ReplacingFile> file_;
  std::string buffer_;
  size_t told_ = 0;
  std::vector<std::string> problems_, others_;
};

class Importer {
 public:
  Importer(const ImportRequest& request, Store& store, const RecordIndex& index, Findings& findings)
      : request_(request), store_(store), index_(index), findings_(findings) {}

  Status Row(const CsvRow& row) {
    if (!columns_) {
      Result<std::vector<ImportColumn>> columns = ReadHeader(row, request_.default_namespace);
      if (!columns.ok()) return columns.status();
      // Set once and not changed again; `values_` keeps pointers to these columns.
      columns_ = std::move(columns).value();
      cells_ = row.cells.size();
      groups_ = 0;
      // Groups number the distinct fields from 0, and columns of the same field share one. Columns
      // in groups 0, 1 and 0 give a count of 2.
      for (const ImportColumn& c : *columns_) groups_ = std::max(groups_, c.group + 1);
      records_per_group_.resize(groups_);
      values_.resize(groups_);
      return Status();
    }
    // Only surplus cells are refused, at the position of the first one: with a header of 3 cells,
    // a row of 5 is reported at its fourth. A shorter row is accepted, its missing cells being
    // treated as empty.
    if (row.cells.size() > cells_) {
      return Status::Error(PositionText(row.cells[cells_].at) + ": this row has " +
                           std::to_string(row.cells.size()) + " cells, the header " + std::to_string(cells_));
    }
    // A row of empty cells is skipped and not counted. The test is also true for a row without
    // cells, so the first cell can be read below.
    if (std::all_of(row.cells.begin(), row.cells.end(), [](const CsvCell& c) { return c.text.empty(); })) {
      return Status();
    }
    ++rows_;
    const std::string name = fromWire(row.cells[0].text);
    const std::vector<int32_t> ids = index_.Resolve(name);
    if (ids.empty()) {
      ++unmatched_;
      findings_.Tell(row.line, [&] {
        return name.empty() ? "names no file (the first cell is empty)" : quoted(name) + " matches no record";
      }, true);
      return findings_.Write(row.line, "no record", name, "");
    }
    if (ids.size() > 1) {
      // Nothing is changed when the name fits several records. The findings file gets one row per
      // candidate, the summary a single line with all their paths.
      ++ambiguous_;
      std::string paths;
      for (int32_t id : ids) {
        const std::string path = PathOf(id);
        if (!paths.empty()) paths += ", ";
        paths += toWire(path);
        if (Status s = findings_.Write(row.line, "ambiguous", name, path); !s.ok()) return s;
      }
      findings_.Tell(row.line, [&] { return quoted(name) + " names several records, so none: " + paths; }, true);
      return Status();
    }
    ++matched_;
    return Apply(row, name, ids.front());
  }

  // Puts back every value changed, last first.
  void Rollback() {
    // The order matters when two rows set the same value: after "a" became "b" and then "c",
    // undoing restores "b" first and "a" last. Appended nodes are likewise removed from the end,
    // so the noted positions of earlier ones still fit.
    for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) {
      store_.EditMetadata(it->id, [&](MetaList& list) {
        if (it->position >= list.size()) return;
        if (it->appended) {
          list.erase(list.begin() + static_cast<ptrdiff_t>(it->position));
        } else {
          list[it->position].field.value = std::move(it->old_value);
        }
      });
    }
    undo_.clear();
  }

  bool HasHeader() const { return columns_.has_value(); }

  std::string Counts() const {
    std::string out = std::to_string(rows_) + (rows_ == 1 ? " row: " : " rows: ") + std::to_string(matched_) +
                      " matched, " + std::to_string(unmatched_) + " matching no record, " +
                      std::to_string(ambiguous_) + " ambiguous.";
    std::string fields;
    // Several columns can belong to one field, which is listed once, where its first column
    // stands. Its number is that of the records given a value for it, including values they held
    // already.
    std::vector<bool> told(groups_, false);
    for (const ImportColumn& c : columns_ ? *columns_ : std::vector<ImportColumn>{}) {
      if (told[c.group]) continue;
      told[c.group] = true;
      const int64_t n = records_per_group_[c.group].count;
      if (!fields.empty()) fields += "; ";
      fields += toWire(FieldLabel(c)) + ": " + std::to_string(n) + (n == 1 ? " record" : " records");
    }
    if (!fields.empty()) out += "\n" + fields + ".";
    out += "\n" + std::to_string(changed_) + (changed_ == 1 ? " value " : " values ") +
           (request_.dry_run ? "would change" : "changed") + " on " + std::to_string(changed_records_) +
           (changed_records_ == 1 ? " record." : " records.");
    return out;
  }

 private:
  struct Change {
    Symbol ns, name;
    std::optional<size_t> position;  // none: appended
    // Points into `values_`, so it is good only until the next row clears them.
    const std::string* value;
  };

  static std::string FieldLabel(const ImportColumn& c) {
    return c.ns->empty() ? *c.name : *c.ns + "." + *c.name;
  }

  // Several rows may name the same record; `seen` makes it count once per field.
  void CountRecord(size_t group, int32_t id) {
    Records& records = records_per_group_[group];
    const auto at = static_cast<size_t>(id);
    if (at >= records.seen.size()) records.seen.resize(at * 2 + 1);
    if (records.seen[at]) return;
    records.seen[at] = true;
    ++records.count;
  }

  std::string PathOf(int32_t id) {
    std::string path;
    one_[0] = id;
    (void)store_.Visit(one_, [&](const Record& r, int32_t, int32_t) {
      path = r.path;
      return Status();
    });
    return path;
  }

  Status Apply(const CsvRow& row, const std::string& name, int32_t id) {
    // The values of each field, in column order, empty cells left out.
    for (auto& values : values_) values.clear();
    for (const ImportColumn& c : *columns_) {
      // An empty cell never clears a value, and it does not hold a place either: if two columns of
      // one field contain "" and "x", then "x" is the first value and goes to the field's first
      // node.
      if (c.cell >= row.cells.size() || row.cells[c.cell].text.empty()) continue;
      values_[c.group].push_back({&c, fromWire(row.cells[c.cell].text)});
    }
    std::vector<Change>& changes = changes_;
    changes.clear();
    Status reported;
    one_[0] = id;
    (void)store_.Visit(one_, [&](const Record& r, int32_t, int32_t) {
      findings_.Tell(row.line, [&] { return quoted(name) + " is " + toWire(r.path); }, false);
      reported = findings_.Write(row.line, "matched", name, r.path);
      for (size_t g = 0; g < groups_ && reported.ok(); ++g) {
        if (values_[g].empty()) continue;
        CountRecord(g, id);
        const ImportColumn& column = *values_[g].front().first;
        // The field's top-level nodes take the values in order; the values
        // beyond them are appended.
        std::vector<size_t>& nodes = nodes_;
        nodes.clear();
        for (size_t p = 0; p < r.metadata.size(); ++p) {
          if (r.metadata[p].field.name == column.name && r.metadata[p].field.ns == column.ns) nodes.push_back(p);
        }
        for (size_t k = 0; k < values_[g].size() && reported.ok(); ++k) {
          const std::string& value = values_[g][k].second;
          // If the record has one title "A" and the row gives "A" and "B", the first value meets
          // the existing node and changes nothing, while the second has no node left and is
          // appended. Both are reported as findings.
          const bool existing = k < nodes.size();
          const std::string_view current = existing ? std::string_view(r.metadata[nodes[k]].field.value) : "";
          findings_.Tell(row.line, [&] { return "  " + toWire(FieldLabel(column)) + " = " + quoted(value); }, false);
          reported = findings_.Write(row.line, "field", name, r.path, FieldLabel(column), value, current);
          if (!existing || current != value) {
            changes.push_back({column.ns, column.name, existing ? std::optional<size_t>(nodes[k]) : std::nullopt, &value});
          }
        }
      }
      return Status();
    });
    if (!reported.ok()) return reported;
    if (changes.empty()) return Status();
    changed_ += static_cast<int64_t>(changes.size());
    ++changed_records_;
    // Stops after the counting, so that a dry run gives the same numbers as a real one without
    // touching the store or needing an undo.
    if (request_.dry_run) return Status();
    store_.EditMetadata(id, [&](MetaList& list) {
      for (const Change& change : changes) {
        if (change.position) {
          // The old value is moved into the undo entry before the new one is assigned. Existing
          // positions stay right throughout, as the other branch only adds at the end.
          undo_.push_back({id, *change.position, false, std::move(list[*change.position].field.value)});
          list[*change.position].field.value = *change.value;
        } else {
          // The size before the push is the index the new node will have: in a list of 4 nodes it
          // becomes number 4, counting from 0.
          undo_.push_back({id, list.size(), true, {}});
          list.push_back(MetaNode{Field{change.ns, change.name, *change.value}, {}});
        }
      }
    });
    return Status();
  }

  const ImportRequest& request_;
  Store& store_;
  const RecordIndex& index_;
  Findings& findings_;
  std::optional<std::vector<ImportColumn>> columns_;
  size_t cells_ = 0;
  size_t groups_ = 0;
  std::vector<std::vector<std::pair<const ImportColumn*, std::string>>> values_;
  // The records each field goes to, each once.
  struct Records {
    std::vector<bool> seen;  // by id
    int64_t count = 0;
  };
  std::vector<Records> records_per_group_;
  std::vector<int32_t> one_ = {0};  // the record a Visit reads
  std::vector<Undo> undo_;
  // Reused from row to row.
  std::vector<Change> changes_;
  std::vector<size_t> nodes_;
  int64_t rows_ = 0, matched_ = 0, unmatched_ = 0, ambiguous_ = 0;
  int64_t changed_ = 0, changed_records_ = 0;
};

std::string separatorName(char separator) {
  switch (separator) {
    case ';': return "semicolons";
    case '\t': return "tabs";
    default: return "commas";
  }
}

// The encoding to read the file in, and how it was chosen.
Result<std::pair<std::string, std::string>> chooseEncoding(const ImportRequest& request) {
  // An encoding given by the caller is used without looking at the file. Otherwise a reader of its
  // own feeds the detector until that is sure or the file ends, and the import later opens the
  // file afresh to start at its first byte.
  if (!request.encoding.empty()) return std::make_pair(request.encoding, std::string("chosen"));
  Result<platform::FileReader> reader = platform::FileReader::Open(request.path);
  if (!reader.ok()) return reader.status();
  EncodingDetector detector;
  while (!detector.Done()) {
    Result<std::span<const uint8_t>> block = reader.value().Next();
    if (!block.ok()) return block.status();
    if (block.value().empty()) break;
    detector.Feed(block.value());
  }
  detector.Finish();
  return std::make_pair(detector.Encoding(), "detected: " + detector.Reason());
}

}  // namespace

Status ImportMetadata(const ImportRequest& request, Store& store, TaskProgress* progress) {
  if (request.path.empty()) return Status::Error("no CSV file given");
  // The system would read the path only up to the NUL: another file.
  if (request.path.find('\0') != std::string::npos) {
    return Status::Error("the CSV file's path holds a NUL byte: " + toWire(request.path));
  }
  if (Status ns = CheckNamespace(request.default_namespace); !ns.ok()) return ns;
  // Puts the CSV path in front of errors about the file's contents, which otherwise tell only a
  // position.
  const auto failed = [&](const Status& why) { return Status::Error(request.path + ": " + why.message()); };
  Result<std::pair<std::string, std::string>> encoding = chooseEncoding(request);
  if (!encoding.ok()) return encoding.status();
  Result<std::unique_ptr<TextDecoder>> decoder = TextDecoder::Open(encoding.value().first);
  if (!decoder.ok()) return decoder.status();
  Result<platform::FileReader> reader = platform::FileReader::Open(request.path);
  if (!reader.ok()) return reader.status();
  // Created before a row is read, so that an unusable findings path ends the import while the
  // store is still unchanged.
  std::optional<platform::ReplacingFile> findings_file;
  if (!request.findings_path.empty()) {
    Result<platform::ReplacingFile> created = platform::ReplacingFile::Create(request.findings_path);
    if (!created.ok()) return created.status();
    findings_file = std::move(created).value();
  }
  if (progress != nullptr) {
    progress->Start("bytes", static_cast<int64_t>(reader.value().opened().size));
    progress->SetCurrent(request.path);
  }

  // Held from the first row to the last: the index's views stay valid, and
  // the changes reach the store, and a workspace, as one.
  const std::unique_lock<RecursiveMutex> hold = store.Lock();
  // Declared after the lock and therefore destroyed before it is released, so its views never
  // outlive the hold.
  RecordIndex index;
  index.Build(store);
  Findings findings(std::move(findings_file));
  Importer importer(request, store, index, findings);
  CsvReader csv;
  const CsvReader::RowFn row = [&](const CsvRow& r) { return importer.Row(r); };
  std::string text;
  Status outcome;
  // Every way out of the loop leaves its result in `outcome` rather than returning, so that all
  // failures pass through the rollback below.
  for (;;) {
    if (outcome = CheckCancelled(progress); !outcome.ok()) break;
    Result<std::span<const uint8_t>> block = reader.value().Next();
    if (!block.ok()) {
      outcome = block.status();
      break;
    }
    // An empty block marks the end of the file. It still goes through the decoder, which learns
    // this way that no more bytes follow.
    const bool last = block.value().empty();
    text.clear();
    const Status decoded = decoder.value()->Decode(block.value(), last, text);
    // What was decoded before bytes that are not text is read first, so
    // that the refusal names where they stand.
    if (outcome = csv.Feed(text, row); !outcome.ok()) {
      outcome = failed(outcome);
      break;
    }
    if (!decoded.ok()) {
      outcome = failed(Status::Error(PositionText(csv.position()) + ": " + decoded.message() + " (read as " +
                                     encoding.value().first + ", " + encoding.value().second + ")"));
      break;
    }
    // Counts the bytes read, not the decoded text, to match the total taken from the file size.
    if (progress != nullptr) progress->Add(static_cast<int64_t>(block.value().size()));
    if (last) {
      if (outcome = csv.Finish(row); !outcome.ok()) outcome = failed(outcome);
      break;
    }
  }
  if (outcome.ok() && !importer.HasHeader()) outcome = failed(Status::Error("the file holds no header row"));
  // A file that changed while it was read fails the import even though all rows went through.
  // Keeping the findings comes last, so they are kept only for an import that succeeded, and a
  // failure there still undoes the changes.
  if (outcome.ok()) outcome = reader.value().CheckUnchanged();
  if (outcome.ok()) outcome = findings.Keep();
  if (!outcome.ok()) {
    // Runs while the store is still held, so another thread that takes the lock sees either all of
    // the import or none of it.
    importer.Rollback();
    return outcome;
  }
  if (progress != nullptr) {
    progress->SetSummary("Read as " + encoding.value().first + " (" + encoding.value().second +
                         "), separated by " + separatorName(csv.separator()) + " (detected).\n" +
                         (request.dry_run ? "Dry run: nothing was changed.\n" : "") + importer.Counts() +
                         findings.First());
  }
  return Status();
}

}  // namespace orvane
