#include "store/reports.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/report_names.h"
#include "store/query.h"
#include "store/store.h"
#include "base/wire_text.h"

namespace orvane {
namespace {

using Counted = std::vector<std::pair<std::string, int32_t>>;

// The empty value is shown as "empty", merged with any count "empty" has itself.
Counted withEmptyNamed(const ValueCounts& values, bool onlyRepeated) {
  Counted out;
  int64_t empty = -1;
  for (const auto& [value, count] : values) {
    if (onlyRepeated && count <= 1) continue;
    if (value.empty() || value == "empty") {
      empty = std::max<int64_t>(empty, 0) + count;
      continue;
    }
    out.emplace_back(value, count);
  }
  if (empty >= 0) out.emplace_back("empty", static_cast<int32_t>(std::min<int64_t>(empty, INT32_MAX)));
  return out;
}

// "empty" last, everything else by count, highest first.
void sortByCount(Counted& counted) {
  std::sort(counted.begin(), counted.end(), [](const auto& a, const auto& b) {
    const bool aEmpty = a.first == "empty", bEmpty = b.first == "empty";
    if (aEmpty != bEmpty) return bEmpty;
    return a.second > b.second;
  });
}

int labelPosition(const std::string& value) {
  for (size_t i = 0; i < sizeLabels.size(); ++i) {
    if (sizeLabels[i] == value) return static_cast<int>(i);
  }
  return -1;
}

template <typename Response>
Response toResponse(const Counted& counted) {
  Response out;
  for (const auto& [value, count] : counted) {
    auto* f = out.add_features();
    f->set_value(toWire(value));
    f->set_count(count);
  }
  return out;
}

// "A", "A and B", "A, B and C".
std::string joinedAsProse(const std::vector<std::string>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += i + 1 == items.size() ? " and " : ", ";
    out += items[i];
  }
  return out;
}

// hashTotal sums the counts of the hashes counted more than once. The
// counts never fall, so the files that once shared a hash may since have
// been changed by hand; then the line goes.
std::string duplicatesLine(int64_t hashTotal, Store& store, bool byFile) {
  if (!byFile) return "\nThere are " + std::to_string(hashTotal) + " duplicates.";
  const DuplicateFiles found = duplicateFiles(store);
  if (found.files == 0) return {};
  return "\nThere are " + std::to_string(found.files) + " duplicate files by " +
         joinedAsProse(found.algorithms) + ".";
}

// Calls fn(record, id, algorithm, hash) for each checksum with a hash that a
// file holds, files in id order: the walk both duplicate reports share.
template <typename Fn>
void forEachFileChecksum(Store& store, Fn fn) {
  const Symbol ns = intern("orvane"), algorithmName = intern("algorithm"),
               hashName = intern("hash");
  const Path checksums = makePath({{"orvane", "checksum"}});
  (void)store.Walk(-1, v1::GRAPH_TYPE_UNSPECIFIED, [&](const Record& r, int32_t id, int32_t) {
    if (r.typ != v1::RECORD_TYPE_FILE) return Status();
    for (const MetaNode* node : getMetas(r.metadata, &checksums)) {
      const std::string* algorithm = firstValue(node->children, ns, algorithmName);
      const std::string* hash = firstValue(node->children, ns, hashName);
      if (algorithm == nullptr || hash == nullptr || hash->empty()) continue;
      fn(r, id, *algorithm, *hash);
    }
    return Status();
  });
}

// The key of a checksum among all algorithms' hashes.
std::string checksumKey(const std::string& algorithm, const std::string& hash) {
  std::string key = algorithm;
  key.push_back('\0');
  key += hash;
  return key;
}

}  // namespace

DuplicateFiles duplicateFiles(Store& store) {
  // The first file seen with each algorithm and hash; a later file with the
  // same pair makes both duplicates. Files come in id order, so a file that
  // holds one pair twice meets itself and is not its own duplicate.
  std::unordered_map<std::string, int32_t> firstHolder;
  std::unordered_set<int32_t> duplicates;
  std::set<std::string> algorithms;
  forEachFileChecksum(store, [&](const Record&, int32_t id, const std::string& algorithm, const std::string& hash) {
    auto [it, added] = firstHolder.emplace(checksumKey(algorithm, hash), id);
    if (added || it->second == id) return;
    duplicates.insert(it->second);
    duplicates.insert(id);
    algorithms.insert(algorithm);
  });
  return {static_cast<int64_t>(duplicates.size()), {algorithms.begin(), algorithms.end()}};
}

v1::PreparedFeatureCountResponse duplicateGroups(Store& store) {
  // Files that share a checksum of any algorithm are joined; each joined set
  // is one group, whatever the number of algorithms that found it.
  std::unordered_map<int32_t, int32_t> parent;
  const auto root = [&parent](int32_t id) {
    while (parent[id] != id) id = parent[id] = parent[parent[id]];
    return id;
  };
  struct Holders {
    std::string hash;
    int32_t first = 0;
    bool shared = false;
  };
  std::unordered_map<std::string, Holders> byKey;
  std::vector<int32_t> order;  // files with checksums, in id order
  std::unordered_map<int32_t, std::string> names;
  forEachFileChecksum(store, [&](const Record& r, int32_t id, const std::string& algorithm, const std::string& hash) {
    if (parent.emplace(id, id).second) {
      order.push_back(id);
      const size_t slash = r.path.rfind('/');
      names.emplace(id, slash == std::string::npos ? r.path : r.path.substr(slash + 1));
    }
    auto [it, added] = byKey.emplace(checksumKey(algorithm, hash), Holders{hash, id, false});
    // A file that holds one pair twice meets itself: no duplicate.
    if (added || it->second.first == id) return;
    it->second.shared = true;
    const int32_t a = root(it->second.first), b = root(id);
    if (a != b) parent[std::max(a, b)] = std::min(a, b);
  });
  struct Group {
    int32_t first = 0;
    int32_t files = 0;
    std::set<std::string> hashes;
  };
  std::map<int32_t, Group> groups;  // by root, which is the group's first file
  for (int32_t id : order) {
    Group& group = groups[root(id)];
    if (group.files++ == 0) group.first = id;
  }
  for (const auto& [key, holders] : byKey) {
    if (holders.shared) groups[root(holders.first)].hashes.insert(holders.hash);
  }
  std::vector<const Group*> found;
  for (const auto& [first, group] : groups) {
    if (group.files > 1) found.push_back(&group);
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const Group* a, const Group* b) { return a->files > b->files; });
  v1::PreparedFeatureCountResponse out;
  for (const Group* group : found) {
    std::string value;
    for (const std::string& hash : group->hashes) value += (value.empty() ? "" : ",") + hash;
    auto* feature = out.add_features();
    feature->set_value(toWire(value));
    feature->set_count(group->files);
    feature->set_label(toWire(names[group->first]));
  }
  return out;
}

std::string_view reportKey(v1::ReportType type) {
  switch (type) {
    case v1::REPORT_TYPE_SIZES: return report::kSizesKey;
    case v1::REPORT_TYPE_EXTENSIONS: return report::kExtensionKey;
    case v1::REPORT_TYPE_MODIFIED: return report::kModifiedKey;
    case v1::REPORT_TYPE_DUPLICATES: return report::kDuplicatesKey;
    case v1::REPORT_TYPE_FORMAT_CLASS: return report::kFormatClassKey;
    case v1::REPORT_TYPE_MIME_TYPE: return report::kMimeTypeKey;
    case v1::REPORT_TYPE_FILE_FORMAT: return report::kFileFormatKey;
    case v1::REPORT_TYPE_MULTIPLE_IDENTIFICATION: return report::kMultipleKey;
    default: return {};
  }
}

std::string sizeText(int64_t bytes) {
  if (bytes < 10) return std::to_string(bytes) + " B";
  static const char* const kUnits[] = {"B", "kB", "MB", "GB", "TB", "PB", "EB"};
  const double s = static_cast<double>(bytes);
  const int e = std::min(6, static_cast<int>(std::floor(std::log(s) / std::log(1000.0))));
  const double v = std::floor(s / std::pow(1000.0, e) * 10 + 0.5) / 10;
  char text[64];
  if (v < 10) {
    std::snprintf(text, sizeof text, "%.1f %s", v, kUnits[e]);
  } else {
    std::snprintf(text, sizeof text, "%.0f %s", std::nearbyint(v), kUnits[e]);
  }
  return text;
}

v1::PreparedFeatureAvailableResponse availableReports(const ReportCounts& counts, Store& store,
                                                      bool duplicateFiles) {
  v1::PreparedFeatureAvailableResponse out;
  for (v1::ReportType type :
       {v1::REPORT_TYPE_SIZES, v1::REPORT_TYPE_MODIFIED, v1::REPORT_TYPE_EXTENSIONS,
        v1::REPORT_TYPE_FILE_FORMAT, v1::REPORT_TYPE_MIME_TYPE, v1::REPORT_TYPE_FORMAT_CLASS,
        v1::REPORT_TYPE_MULTIPLE_IDENTIFICATION}) {
    if (counts.count(std::string(reportKey(type))) > 0) out.add_report(type);
  }
  int64_t duplicates = 0;
  if (auto it = counts.find("duplicates"); it != counts.end()) {
    for (const auto& [value, count] : it->second) {
      if (count > 1) duplicates += count;
    }
    if (duplicates > 0) out.add_report(v1::REPORT_TYPE_DUPLICATES);
  }
  if (out.report_size() == 0) return out;

  std::string digest;
  const std::vector<int32_t> files = {v1::RECORD_TYPE_FILE};
  for (auto [graph, pane] : {std::pair{v1::GRAPH_TYPE_INPUT, "input"},
                             std::pair{v1::GRAPH_TYPE_OUTPUT, "output"}}) {
    const int32_t n = RecordCount(store, -1, graph, "", files);
    if (n <= 0) continue;
    if (!digest.empty()) digest += "\n";
    digest += std::to_string(n) + " files in the " + pane + " pane, with a total size of " +
              // The files' own sizes: a folder's, as the file system
              // reports it, is no content of the collection.
              sizeText(TotalVolume(store, -1, graph, "", files)) + ".";
  }
  if (duplicates > 0) digest += duplicatesLine(duplicates, store, duplicateFiles);
  out.set_digest(digest);
  return out;
}

v1::PreparedFeatureCountResponse preparedReport(const ReportCounts& counts, v1::ReportType type) {
  const std::string_view key = reportKey(type);
  auto it = key.empty() ? counts.end() : counts.find(std::string(key));
  if (it == counts.end()) return {};
  Counted counted = withEmptyNamed(it->second, type == v1::REPORT_TYPE_DUPLICATES);
  if (type == v1::REPORT_TYPE_SIZES) {
    std::stable_sort(counted.begin(), counted.end(), [](const auto& a, const auto& b) {
      return labelPosition(a.first) < labelPosition(b.first);
    });
  } else if (type == v1::REPORT_TYPE_MODIFIED) {
    std::sort(counted.begin(), counted.end());
  } else {
    sortByCount(counted);
  }
  return toResponse<v1::PreparedFeatureCountResponse>(counted);
}

v1::CountFeaturesResponse featureReport(Store& store, int32_t id, v1::GraphType graph,
                                        const Path* path) {
  ValueCounts values;
  if (path != nullptr && !path->empty()) {
    // The visitor never fails, so neither does the walk.
    (void)store.Walk(id, graph, [&](const Record& r, int32_t, int32_t) {
      for (const MetaNode* node : getMetas(r.metadata, path)) ++values[node->field.value];
      return Status();
    });
  }
  Counted counted = withEmptyNamed(values, false);
  sortByCount(counted);
  return toResponse<v1::CountFeaturesResponse>(counted);
}

}  // namespace orvane
