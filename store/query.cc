/*
 * Turns filter text into predicates over records. parseQuery splits "key=values" and hands the
 * values to a builder, which parses them once and returns a function owning the result, so testing
 * a record does not parse the query again. Commas separate alternatives, and one match is enough.
 * Text that cannot be understood gives a predicate that matches nothing instead of an error.
 * parseFilter reads a separate, smaller syntax, and Filter applies it to a single record.
 */
#include "store/query.h"

#include <algorithm>
#include <charconv>
#include <memory>

#include "base/report_names.h"
#include "store/field_names.h"

namespace orvane {
namespace {

// Binary units, so the bucket that starts at 100 * kKiB starts at 102400 bytes.
constexpr int64_t kKiB = 1024;
constexpr int64_t kMiB = 1024 * kKiB;
constexpr int64_t kGiB = 1024 * kMiB;

// Lower bounds of the size buckets; each bucket ends where the next begins.
constexpr std::array<int64_t, 8> kBucketStart = {0, 1, kKiB, 100 * kKiB, kMiB, 10 * kMiB,
                                                 100 * kMiB, kGiB};

// Returns at least one item: empty text gives one empty item, and "a,,b" gives three. Nothing is
// trimmed, and the items are views into values, so a builder that keeps them must copy them.
std::vector<std::string_view> splitItems(std::string_view values) {
  std::vector<std::string_view> items;
  size_t start = 0;
  while (true) {
    size_t comma = values.find(',', start);
    if (comma == std::string_view::npos) {
      items.push_back(values.substr(start));
      return items;
    }
    items.push_back(values.substr(start, comma - start));
    start = comma + 1;
  }
}

// out counts only when the result is true: "12x" stores 12 and still fails, because the whole text
// must be used up. A number beyond int64_t fails as well.
bool parseInt64(std::string_view text, int64_t& out) {
  if (!text.empty() && text.front() == '+') {
    // from_chars takes no plus sign, so it is removed here. What follows must not be a minus, or
    // "+-5" would pass as -5.
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return false;
  }
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

bool isFile(const Record& r) { return r.typ == v1::RECORD_TYPE_FILE; }

}  // namespace

std::string_view sizeLabel(int64_t size) {
  // Goes from the highest bucket down to index 1 and stops at the first start not above size: 1500
  // is below 102400 but not below 1024, so it gets sizeLabels[2]. sizeLabels must therefore keep
  // the order of kBucketStart.
  for (size_t i = kBucketStart.size(); i-- > 1;) {
    if (size >= kBucketStart[i]) return sizeLabels[i];
  }
  return sizeLabels[0];
}

size_t extensionDot(std::string_view path) {
  for (size_t i = path.size(); i-- > 0;) {
    char c = path[i];
    // A separator reached before any dot ends the search, so the dot in "a.b/c" belongs to the
    // folder and is not reported. Both slash styles count.
    if (c == '/' || c == '\\') return std::string_view::npos;
    if (c == '.') return i;
  }
  return std::string_view::npos;
}

// A path without a dot and one ending in a dot both give an empty extension. The result is a view
// into path.
std::string_view extensionOf(std::string_view path) {
  size_t dot = extensionDot(path);
  return dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
}

queryFunc trueQuery() {
  return [](const Record&) { return true; };
}

queryFunc falseQuery() {
  return [](const Record&) { return false; };
}

queryFunc rootQuery() {
  return [](const Record& r) { return r.typ == v1::RECORD_TYPE_ROOT; };
}

queryFunc recordTypQuery(std::vector<int32_t> types) {
  // No types means no restriction, not no match.
  if (types.empty()) return trueQuery();
  return [types = std::move(types)](const Record& r) {
    for (int32_t t : types) {
      if (r.typ == t) return true;
    }
    return false;
  };
}

queryFunc jointQuery(queryFunc a, queryFunc b) {
  // b is not run on a record that a rejects.
  return [a = std::move(a), b = std::move(b)](const Record& r) { return a(r) && b(r); };
}

queryFunc orQuery(queryFunc a, queryFunc b) {
  return [a = std::move(a), b = std::move(b)](const Record& r) { return a(r) || b(r); };
}

// Adapts a record predicate to ids; an id for which lookup returns null does not match.
std::function<bool(int32_t)> makeWrappedQuery(RecordLookup lookup, queryFunc q) {
  return [lookup = std::move(lookup), q = std::move(q)](int32_t id) {
    const Record* r = lookup(id);
    return r != nullptr && q(*r);
  };
}

queryFunc sizeQuery(std::string_view values) {
  std::vector<int64_t> sizes;
  for (std::string_view item : splitItems(values)) {
    int64_t n = 0;
    // One bad item voids the whole list: "10,x" and "10," match nothing, not even files of 10
    // bytes.
    if (!parseInt64(item, n)) return falseQuery();
    sizes.push_back(n);
  }
  return [sizes = std::move(sizes)](const Record& r) {
    if (!isFile(r)) return false;
    for (int64_t s : sizes) {
      if (r.size == s) return true;
    }
    return false;
  };
}

// The upper bound is left out, so neighbouring buckets never both claim a size.
szrngquery rngQuery(int64_t lower, int64_t upper) {
  return [lower, upper](int64_t s) { return s >= lower && s < upper; };
}

// Goes from a label back to its range, by the same index into kBucketStart that sizeLabel uses.
// The first label means exactly 0, and the last has no upper bound, which also keeps i + 1 within
// the array below. An unknown label gives an empty function, so callers must test the result
// before calling it.
szrngquery toRngQuery(std::string_view label) {
  for (size_t i = 0; i < sizeLabels.size(); ++i) {
    if (sizeLabels[i] != label) continue;
    if (i == 0) return [](int64_t s) { return s == 0; };
    if (i + 1 == sizeLabels.size()) {
      return [lower = kBucketStart[i]](int64_t s) { return s >= lower; };
    }
    return rngQuery(kBucketStart[i], kBucketStart[i + 1]);
  }
  return nullptr;
}

queryFunc sizesQuery(std::string_view values) {
  std::vector<szrngquery> ranges;
  for (std::string_view item : splitItems(values)) {
    szrngquery q = toRngQuery(item);
    if (!q) return falseQuery();
    ranges.push_back(std::move(q));
  }
  return [ranges = std::move(ranges)](const Record& r) {
    if (!isFile(r)) return false;
    for (const szrngquery& q : ranges) {
      if (q(r.size)) return true;
    }
    return false;
  };
}

queryFunc modQuery(std::string_view values) {
  std::vector<std::string> months;
  for (std::string_view item : splitItems(values)) months.emplace_back(item);
  // The empty namespace lets the field come from any namespace. Sharing the entry spares a copy of
  // it whenever the returned function is copied.
  auto entry = std::make_shared<PathEntry>(PathEntry::make("", "LastWriteTime"));
  return [months = std::move(months), entry](const Record& r) {
    if (!isFile(r)) return false;
    std::vector<const MetaNode*> found = findMetas(r.metadata, *entry);
    if (found.empty()) return false;
    // Only the first node in pre-order decides, even when a record has several.
    const std::string& value = found.front()->field.value;
    if (value.size() < 7) return false;
    for (const std::string& m : months) {
      // Compares the first seven characters, so "2021-03" matches a value of "2021-03-04". Items
      // of another length never match.
      if (m.size() == 7 && value.compare(0, 7, m) == 0) return true;
    }
    return false;
  };
}

queryFunc extQuery(std::string_view values) {
  std::vector<std::string> exts;
  for (std::string_view item : splitItems(values)) {
    // The word "empty" stands for no extension, and a blank item means the same. Other items are
    // compared exactly, so "PDF" does not find "a.pdf".
    exts.emplace_back(item == "empty" ? std::string_view() : item);
  }
  return [exts = std::move(exts)](const Record& r) {
    if (!isFile(r)) return false;
    std::string_view ext = extensionOf(r.path);
    for (const std::string& e : exts) {
      if (ext == e) return true;
    }
    return false;
  };
}

queryFunc metadataQuery(std::string_view ns, std::string_view name, std::string_view values) {
  std::vector<PathEntry> entries;
  for (std::string_view item : splitItems(values)) {
    PathEntry e = PathEntry::make(ns, name);
    if (item == "empty") {
      // Asks for a node whose value is empty; a file without such a node does not match.
      e.value = std::string();
    } else if (!item.empty()) {
      // A blank item skips this and leaves value unset, so it accepts any value: "ns:name=" finds
      // the files that have the field at all.
      e.value = std::string(item);
    }
    entries.push_back(std::move(e));
  }
  return [entries = std::move(entries)](const Record& r) {
    if (!isFile(r)) return false;
    for (const PathEntry& e : entries) {
      if (queryMetas(r.metadata, e)) return true;
    }
    return false;
  };
}

// Each item is a list of identifiers joined by '+', such as "fmt/1+fmt/2". A file matches when,
// within one run, the identifiers given by one namespace are exactly that list in that order.
queryFunc multipleIdQuery(std::string_view values) {
  std::vector<std::vector<std::string>> wanted;
  for (std::string_view item : splitItems(values)) {
    std::vector<std::string> ids;
    size_t start = 0;
    for (;;) {
      size_t plus = item.find('+', start);
      ids.emplace_back(item.substr(start, plus == std::string_view::npos ? item.npos : plus - start));
      if (plus == std::string_view::npos) break;
      start = plus + 1;
    }
    wanted.push_back(std::move(ids));
  }
  auto runs = std::make_shared<PathEntry>(PathEntry::make("sondrel", "identifications"));
  const Symbol identification = intern("identification");
  const Symbol id = intern("id");
  return [wanted = std::move(wanted), runs, identification, id](const Record& r) {
    if (!isFile(r)) return false;
    for (const MetaNode* run : findMetas(r.metadata, *runs)) {
      // The identifiers of this run, grouped by the namespace that gave them,
      // in the order the run listed them.
      std::vector<std::pair<Symbol, std::vector<std::string_view>>> byNamespace;
      for (const MetaNode& one : run->children) {
        if (one.field.name != identification) continue;
        for (const MetaNode& value : one.children) {
          if (value.field.name != id) continue;
          auto group = std::find_if(byNamespace.begin(), byNamespace.end(),
                                    [&](const auto& g) { return g.first == value.field.ns; });
          if (group == byNamespace.end()) {
            // The insertion may move the groups, so group is taken anew from its result.
            group = byNamespace.insert(byNamespace.end(), {value.field.ns, {}});
          }
          group->second.push_back(value.field.value);
          // Takes one id per identification, the first, so a group has at most one entry for each
          // identification.
          break;
        }
      }
      for (const auto& [ns, ids] : byNamespace) {
        for (const std::vector<std::string>& w : wanted) {
          // Passing both ends makes the lengths count: three identifiers do not match a wanted
          // list of two, even if the first two agree.
          if (std::equal(ids.begin(), ids.end(), w.begin(), w.end())) return true;
        }
      }
    }
    return false;
  };
}

// Records holding a top-level ("orvane", "error") node of one of the
// actions named; any error's for none or "*".
queryFunc errorQuery(std::string_view values) {
  std::vector<std::string> actions;
  for (std::string_view item : splitItems(values)) {
    if (item != "*" && !item.empty()) actions.emplace_back(item);
  }
  // Has no file test, unlike most builders here, so errors on other record types are found too.
  return [actions = std::move(actions)](const Record& r) {
    for (const MetaNode& node : r.metadata) {
      if (node.field.ns != names().orvane || node.field.name != names().error) continue;
      if (actions.empty()) return true;
      for (const MetaNode& child : node.children) {
        if (child.field.name != names().action) continue;
        if (std::find(actions.begin(), actions.end(), child.field.value) != actions.end()) return true;
      }
    }
    return false;
  };
}

// Splits at the first '=', so later ones belong to the values. Empty text matches every record;
// text without '=' or with an unknown key matches none.
queryFunc parseQuery(std::string_view text) {
  if (text.empty()) return trueQuery();
  size_t eq = text.find('=');
  if (eq == std::string_view::npos) return falseQuery();
  std::string_view key = text.substr(0, eq);
  std::string_view values = text.substr(eq + 1);
  // A colon marks a namespace and name and is tested before the fixed keys: "pronom:id=fmt/1" asks
  // the same as the format key with fmt/1.
  if (size_t colon = key.find(':'); colon != std::string_view::npos) {
    return metadataQuery(key.substr(0, colon), key.substr(colon + 1), values);
  }
  if (key == report::kSizeQuery) return sizeQuery(values);
  if (key == report::kSizesQuery) return sizesQuery(values);
  if (key == report::kModifiedQuery) return modQuery(values);
  if (key == report::kExtensionQuery) return extQuery(values);
  if (key == report::kFormatQuery) return metadataQuery("pronom", "id", values);
  if (key == report::kClassQuery) return metadataQuery("pronom", "class", values);
  if (key == report::kMimeQuery) return metadataQuery("pronom", "mime", values);
  if (key == report::kDuplicatesQuery) return metadataQuery("orvane", "hash", values);
  if (key == report::kMultipleIdQuery) return multipleIdQuery(values);
  if (key == report::kErrorQuery) return errorQuery(values);
  return falseQuery();
}

queryFunc parseFilter(std::string_view filter) {
  if (filter.empty() || filter == "*") return trueQuery();
  size_t colon = filter.find(':');
  if (colon == std::string_view::npos || filter.substr(0, colon) != "puid") return falseQuery();
  // Everything after the first colon is one identifier; commas do not separate alternatives here.
  std::string puid(filter.substr(colon + 1));
  auto path = std::make_shared<Path>(makePath({{"pronom", "puid"}}));
  return [puid = std::move(puid), path](const Record& r) {
    for (const MetaNode* node : getMetas(r.metadata, path.get())) {
      if (node->field.value == puid) return true;
    }
    return false;
  };
}

// Parses the text on each call, so a loop over many records does better to keep the result of
// parseFilter.
bool Filter(std::string_view filter, const Record& record) { return parseFilter(filter)(record); }

}  // namespace orvane
