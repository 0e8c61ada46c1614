/*
 * Surveys the store's records in one walk, then writes what it found as a single XHTML page.
 * WriteAccessionReport creates the output file, gives Survey the hashes counted as duplicates and
 * feeds it records block by block; Survey fills one Findings, which the sections then read. Page
 * gathers the markup and passes it to the file in large pieces, and an early return skips Keep,
 * the step that puts the finished file in place. Findings keeps ids rather than paths for
 * duplicate and unidentified files, so those sections visit the store again.
 */
#include "jobs/accession_report.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "base/readable_text.h"
#include "base/report_names.h"
#include "base/text_formats.h"
#include "base/version.h"
#include "base/wire_text.h"
#include "jobs/record_export.h"
#include "jobs/svg_chart.h"
#include "platform/local_time.h"
#include "platform/replacing_file.h"
#include "store/query.h"
#include "store/record_facts.h"
#include "store/reports.h"

namespace orvane {
namespace {

constexpr size_t kBlock = 2048;
constexpr size_t kWriteAt = size_t{1} << 20;
// Bars a chart shows before the rest go into "other".
constexpr size_t kBars = 20;
constexpr std::string_view kEmpty = "empty";

// How a distribution's values are ordered in its table and chart.
enum class Order { kCount, kValue, kSizeBucket };

// The distributions of the report, in the order they appear.
enum class Distribution { kSizes, kExtensions, kModified, kFormats, kMime, kClasses, kMultiple };

struct DistributionSection {
  Distribution which;
  std::string_view id;
  std::string_view heading;
  std::string_view value_heading;
  Order order;
  bool pie;
};

// The rows set the order of the sections, and their number sizes Findings::counts, which is
// indexed by the enumerator. Each enumerator therefore needs one row here: a new one without a row
// would index past the array's end.
constexpr DistributionSection kDistributions[] = {
    {Distribution::kSizes, "sizes", "Sizes", "Size", Order::kSizeBucket, false},
    {Distribution::kExtensions, "extensions", "Extensions", "Extension", Order::kCount, false},
    {Distribution::kModified, "modified", "Modification dates", "Month", Order::kValue, false},
    {Distribution::kFormats, "formats", "Formats", "Format", Order::kCount, false},
    {Distribution::kMime, "mime", "MIME types", "MIME type", Order::kCount, false},
    {Distribution::kClasses, "classes", "Format classes", "Class", Order::kCount, false},
    {Distribution::kMultiple, "multiple", "Multiple identifications", "Formats", Order::kCount, true},
};

// XML escaping comes last, after the bytes have been made readable, so whatever a path or value
// holds ends up as text and not markup. A lone byte E9 in a path shows as the four characters
// \xE9.
std::string text(std::string_view bytes) { return XmlText(toReadable(toWire(bytes))); }

// What the walk over the records found.
struct Findings {
  int64_t files = 0, folders = 0, bytes = 0;
  // Each file falls into exactly one of identified, never_identified or the unidentified list, so
  // the three add up to files; multiple is counted beside them.
  int64_t identified = 0, never_identified = 0, multiple = 0;
  // Looked up by views: counting a value met before allocates nothing.
  using Counts = std::map<std::string, int64_t, std::less<>>;
  std::array<Counts, std::size(kDistributions)> counts;
  std::map<std::string, std::string, std::less<>> format_names;  // PUID -> "name version"
  Counts signatures;                                             // signature_details -> files
  std::vector<int32_t> unidentified;
  // (algorithm, hash) -> the files holding it, for the hashes the counts
  // hold more than once.
  std::map<std::pair<std::string, std::string>, std::vector<int32_t>> duplicates;

  static void Count(Counts& counts, std::string_view value) {
    auto at = counts.find(value);
    if (at == counts.end()) at = counts.emplace(std::string(value), 0).first;
    ++at->second;
  }
  // Empty values become the "empty" label here. The static overload keeps them empty, which is how
  // the signatures table can tell them apart and print "not recorded".
  void Count(Distribution d, std::string_view value) {
    Count(counts[static_cast<size_t>(d)], value.empty() ? kEmpty : value);
  }
};

class Survey {
 public:
  explicit Survey(std::set<std::string, std::less<>> duplicate_hashes)
      : duplicate_hashes_(std::move(duplicate_hashes)) {}

  // Takes one record into the counts. Steps before the identified check apply to all files, those
  // after it only to files with an identification result, so sizes add up to the number of files
  // while formats add up to the number of identifications.
  void Visit(const Record& r, int32_t id) {
    if (isContainer(&r)) ++found_.folders;
    if (r.typ != v1::RECORD_TYPE_FILE) return;
    ++found_.files;
    // The builtin stores the wrapped sum even when it reports overflow, so the total is set back
    // to INT64_MAX; any later positive size overflows again and leaves it there. Zero and negative
    // sizes add nothing.
    if (r.size > 0 && __builtin_add_overflow(found_.bytes, r.size, &found_.bytes)) found_.bytes = INT64_MAX;
    ReadFacts(r, facts_);
    found_.Count(Distribution::kSizes, sizeLabel(r.size));
    found_.Count(Distribution::kExtensions, extensionOf(r.path));
    // The first seven characters are the year and month: 2023-04-01T10:00:00Z counts under
    // 2023-04. Anything shorter goes to "empty".
    found_.Count(Distribution::kModified, facts_.modified.size() >= 7 ? facts_.modified.substr(0, 7) : "");
    for (const ChecksumFact& c : facts_.checksums) {
      if (duplicate_hashes_.find(c.hash) == duplicate_hashes_.end()) continue;
      auto& holders = found_.duplicates[{std::string(c.algorithm), std::string(c.hash)}];
      // All checksums of one record are handled before the next record, so looking at the last
      // holder is enough to keep a file that carries the same checksum twice from being listed
      // twice.
      if (holders.empty() || holders.back() != id) holders.push_back(id);
    }
    // No result at all is kept apart from a result that names no known format: the first is "not
    // yet identified", the second ends up in unidentified below, as does an empty list of
    // identifications.
    if (!facts_.identified) {
      ++found_.never_identified;
      return;
    }
    bool known = false;
    std::string joined;
    for (const IdentificationFact& f : facts_.identifications) {
      found_.Count(Distribution::kFormats, f.puid);
      found_.Count(Distribution::kMime, f.mime);
      found_.Count(Distribution::kClasses, f.format_class);
      if (!IsUnknownFormat(f)) {
        known = true;
        if (found_.format_names.find(f.puid) == found_.format_names.end()) {
          std::string name(f.format);
          // The version is added only when the name does not already contain it: "Acrobat PDF"
          // with 1.4 becomes "Acrobat PDF 1.4", while a name that already ends in 1.4 stays as it
          // is.
          if (!f.version.empty() && name.find(f.version) == std::string::npos) name += " " + std::string(f.version);
          found_.format_names.emplace(std::string(f.puid), std::move(name));
        }
      }
      if (!joined.empty()) joined += '+';
      joined += f.puid;
    }
    if (facts_.identifications.size() > 1) {
      ++found_.multiple;
      found_.Count(Distribution::kMultiple, joined);
    }
    if (known) {
      ++found_.identified;
    } else {
      found_.unidentified.push_back(id);
    }
    // Only the first identification is asked, so a file with several counts once in the signatures
    // table.
    if (!facts_.identifications.empty()) Findings::Count(found_.signatures, facts_.identifications[0].signature_details);
  }

  Findings& found() { return found_; }

 private:
  const std::set<std::string, std::less<>> duplicate_hashes_;
  Findings found_;
  RecordFacts facts_;
};

// Bytes for the report, written out as they gather.
class Page {
 public:
  explicit Page(platform::ReplacingFile file) : file_(std::move(file)) {}
  Page& operator<<(std::string_view text) {
    buffer_ += text;
    return *this;
  }
  // Below kWriteAt this writes nothing unless `always` is set, so it can be called after every
  // piece of output. The buffer is emptied even when the write fails, so a caller must give up on
  // an error.
  Status Flush(bool always = false) {
    if (!always && buffer_.size() < kWriteAt) return Status();
    Status s = file_.Write(buffer_);
    buffer_.clear();
    return s;
  }
  // Must come last: it writes what is still buffered, and the file is kept only if that succeeded.
  Status Keep() {
    if (Status s = Flush(true); !s.ok()) return s;
    return file_.Keep();
  }

 private:
  platform::ReplacingFile file_;
  std::string buffer_;
};

// The map hands out values in byte order, and the sorts are stable, so equal counts stay in that
// order: pdf with 2, then bin, doc and txt with 1 each.
std::vector<ChartItem> ordered(const Findings::Counts& counts, Order order) {
  std::vector<ChartItem> items;
  for (const auto& [value, count] : counts) items.push_back({value, count});
  const auto emptyLast = [](const ChartItem& a, const ChartItem& b) {
    return (a.label == kEmpty) < (b.label == kEmpty);
  };
  switch (order) {
    case Order::kCount:
      std::stable_sort(items.begin(), items.end(), [&](const ChartItem& a, const ChartItem& b) {
        // Checked before the counts, so "empty" is last even when it has the most files.
        if ((a.label == kEmpty) != (b.label == kEmpty)) return emptyLast(a, b);
        return a.value > b.value;
      });
      break;
    case Order::kValue:
      std::stable_sort(items.begin(), items.end(), emptyLast);
      break;
    case Order::kSizeBucket:
      std::stable_sort(items.begin(), items.end(), [](const ChartItem& a, const ChartItem& b) {
        const auto at = [](const std::string& l) {
          // A label's place in sizeLabels is its rank; by text "<100KB" would come before "<1KB".
          // A label not in the list gets the end position and sorts last.
          return std::find(sizeLabels.begin(), sizeLabels.end(), l) - sizeLabels.begin();
        };
        return at(a.label) < at(b.label);
      });
      break;
  }
  return items;
}

// Cells go in as they are, so a caller passes anything taken from records through text() first.
std::string row(std::initializer_list<std::string> cells) {
  std::string out = "<tr>";
  for (const std::string& cell : cells) out += "<td>" + cell + "</td>";
  return out + "</tr>\n";
}

void distribution(Page& page, const DistributionSection& section, const Findings& found) {
  std::vector<ChartItem> items = ordered(found.counts[static_cast<size_t>(section.which)], section.order);
  const bool formats = section.which == Distribution::kFormats;
  if (formats) {
    // The name is added after ordering, while the label is still the bare PUID needed for the
    // lookup: fmt/18 becomes "fmt/18 Acrobat PDF 1.4". A label without a name, such as UNKNOWN,
    // stays.
    for (ChartItem& item : items) {
      const auto name = found.format_names.find(item.label);
      if (name != found.format_names.end()) item.label += " " + name->second;
    }
  }
  page << "<section id=\"" << section.id << "\"><h2>" << section.heading << "</h2>\n";
  if (items.empty()) {
    page << "<p>No data.</p></section>\n";
    return;
  }
  // Only sections ordered by count are cut to kBars, with the rest gathered as "other"; size
  // buckets and months keep their full scale. The table below lists all items either way.
  const std::vector<ChartItem> shown = section.order == Order::kCount ? WithOther(items, kBars, "other") : items;
  const std::string chart_id = "chart-" + std::string(section.id);
  page << "<figure>" << (section.pie ? PieChart(chart_id, section.heading, shown) : BarChart(chart_id, section.heading, shown))
       << "</figure>\n<table><thead><tr><th>" << section.value_heading << "</th><th>Files</th></tr></thead><tbody>\n";
  for (const ChartItem& item : items) page << row({text(item.label), std::to_string(item.value)});
  page << "</tbody></table></section>\n";
}

}  // namespace

Status WriteAccessionReport(const std::string& path, Store& store, TaskProgress* progress) {
  if (path.empty()) return Status::Error("no file given for the report");
  // Created before the long walk, so a path that cannot be written fails at once.
  Result<platform::ReplacingFile> file = platform::ReplacingFile::Create(path);
  if (!file.ok()) return file.status();
  Page page(std::move(file).value());

  // The hashes the checksum jobs met more than once; the walk checks them
  // against the files as they are.
  std::set<std::string, std::less<>> duplicate_hashes;
  const v1::PreparedFeatureCountResponse counted = store.Report(v1::REPORT_TYPE_DUPLICATES);
  for (const auto& feature : counted.features()) {
    duplicate_hashes.insert(fromWire(feature.value()));
  }
  const std::vector<int32_t> ids = SelectRecords(store, v1::GRAPH_TYPE_UNSPECIFIED, "");
  if (progress != nullptr) {
    progress->Start("records", static_cast<int64_t>(ids.size()));
    progress->SetCurrent(path);
  }
  Survey survey(std::move(duplicate_hashes));
  std::vector<int32_t> block;
  for (size_t begin = 0; begin < ids.size(); begin += kBlock) {
    // A cancel returns without Keep, so no report takes its place.
    if (Status go_on = CheckCancelled(progress); !go_on.ok()) return go_on;
    block.assign(ids.begin() + static_cast<ptrdiff_t>(begin),
                 ids.begin() + static_cast<ptrdiff_t>(std::min(ids.size(), begin + kBlock)));
    (void)store.Visit(block, [&](const Record& r, int32_t id, int32_t) {
      survey.Visit(r, id);
      return Status();
    });
    if (progress != nullptr) progress->Add(static_cast<int64_t>(block.size()));
  }
  Findings& found = survey.found();
  // A hash counted twice may turn out to be held by a single file; such groups must go before the
  // totals and the duplicates section read the map.
  std::erase_if(found.duplicates, [](const auto& group) { return group.second.size() < 2; });
  // A set, because a file can be in several groups: two files sharing both an MD5 and a SHA256
  // make two groups but still two duplicate files.
  std::set<int32_t> duplicate_files;
  for (const auto& [key, holders] : found.duplicates) duplicate_files.insert(holders.begin(), holders.end());

  const std::string written = platform::NowRfc3339Local();
  page << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n"
          "<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\" xml:lang=\"en\">\n<head>\n"
          "<meta charset=\"UTF-8\"/>\n<title>Accession report</title>\n<style>"
          "body{font-family:sans-serif;margin:2em;color:#222}"
          "table{border-collapse:collapse;margin:0.5em 0 1.5em}"
          "td,th{border:1px solid #bbb;padding:2px 8px;text-align:left;vertical-align:top}"
          "td:nth-child(2){text-align:right}figure{margin:0.5em 0}section{page-break-inside:avoid}"
          "code{font-size:90%}"
          "</style>\n</head>\n<body>\n<h1>Accession report</h1>\n<p>Written "
       << XmlText(written) << " by Orvane " << kOrvaneVersion << ".</p>\n";

  page << "<section id=\"totals\"><h2>Totals</h2>\n<table><tbody>\n"
       << row({"Files", std::to_string(found.files)}) << row({"Folders", std::to_string(found.folders)})
       << row({"Total size", std::to_string(found.bytes) + " bytes (" + sizeText(found.bytes) + ")"})
       << row({"Files identified", std::to_string(found.identified)})
       << row({"Files unidentified", std::to_string(found.unidentified.size())})
       << row({"Files not yet identified", std::to_string(found.never_identified)})
       << row({"Duplicate files", std::to_string(duplicate_files.size())})
       << row({"Files with more than one identification", std::to_string(found.multiple)})
       << "</tbody></table></section>\n";

  for (const DistributionSection& section : kDistributions) {
    if (section.which == Distribution::kMultiple) {
      // Duplicates come before the multiple identifications, as on the
      // analysis page.
      std::vector<std::pair<const std::pair<std::string, std::string>*, const std::vector<int32_t>*>> groups;
      // Pointers into found.duplicates, to sort without copying the lists; the map must stay
      // unchanged while groups is in use.
      for (const auto& [key, holders] : found.duplicates) groups.emplace_back(&key, &holders);
      std::stable_sort(groups.begin(), groups.end(),
                       [](const auto& a, const auto& b) { return a.second->size() > b.second->size(); });
      std::vector<ChartItem> items;
      for (const auto& [key, holders] : groups) {
        items.push_back({key->first + " " + key->second.substr(0, 12), static_cast<int64_t>(holders->size())});
      }
      page << "<section id=\"duplicates\"><h2>Duplicates</h2>\n";
      if (groups.empty()) {
        page << "<p>No data.</p></section>\n";
      } else {
        page << "<figure>" << BarChart("chart-duplicates", "Duplicates", WithOther(items, kBars, "other"))
             << "</figure>\n<table><thead><tr><th>Checksum</th><th>Files</th><th>Paths</th></tr></thead><tbody>\n";
        for (const auto& [key, holders] : groups) {
          std::string paths;
          (void)store.Visit(*holders, [&](const Record& r, int32_t, int32_t) {
            paths += (paths.empty() ? "" : "<br/>") + text(r.path);
            return Status();
          });
          page << "<tr><td><code>" << text(key->first) << " " << text(key->second) << "</code></td><td>"
               << std::to_string(holders->size()) << "</td><td>" << paths << "</td></tr>\n";
          // A group can hold very many paths, so the buffer gets its chance to empty after each
          // one.
          if (Status s = page.Flush(); !s.ok()) return s;
        }
        page << "</tbody></table></section>\n";
      }
    }
    distribution(page, section, found);
    if (Status s = page.Flush(); !s.ok()) return s;
  }

  page << "<section id=\"unidentified\"><h2>Unidentified files</h2>\n<p>"
       << std::to_string(found.unidentified.size()) << " files could not be identified.</p>\n";
  if (!found.unidentified.empty()) {
    page << "<ol>\n";
    for (size_t begin = 0; begin < found.unidentified.size(); begin += kBlock) {
      block.assign(found.unidentified.begin() + static_cast<ptrdiff_t>(begin),
                   found.unidentified.begin() + static_cast<ptrdiff_t>(std::min(found.unidentified.size(), begin + kBlock)));
      (void)store.Visit(block, [&](const Record& r, int32_t, int32_t) {
        page << "<li>" << text(r.path) << "</li>\n";
        return Status();
      });
      if (Status s = page.Flush(); !s.ok()) return s;
    }
    page << "</ol>\n";
  }
  page << "</section>\n<section id=\"signatures\"><h2>Signature releases</h2>\n";
  if (found.signatures.empty()) {
    page << "<p>No file was identified.</p>";
  } else {
    page << "<table><thead><tr><th>Signature files</th><th>Files identified</th></tr></thead><tbody>\n";
    for (const auto& [details, count] : found.signatures) {
      // An empty key stands for files whose result names no signature release.
      page << row({details.empty() ? "not recorded" : text(details), std::to_string(count)});
    }
    page << "</tbody></table>";
  }
  page << "</section>\n</body>\n</html>\n";
  // The summary is set only after Keep has succeeded, so it speaks of a report that is in place.
  if (Status s = page.Keep(); !s.ok()) return s;
  if (progress != nullptr) {
    progress->SetSummary("Accession report of " + std::to_string(found.files) + (found.files == 1 ? " file" : " files") +
                         " written to " + path);
  }
  return Status();
}

}  // namespace orvane
