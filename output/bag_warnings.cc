#include "output/bag_warnings.h"

#include <algorithm>

namespace orvane {
namespace {

struct RiskText {
  std::string_view one;   // what is counted, for a count of one
  std::string_view many;  // for more
  std::string_view what;  // and what is risky about it
};

// In the order of BagRisk; a risk without its text would not compile.
constexpr std::array<RiskText, kBagRisks> kTexts = {{
    {"manifest", "manifests", "of an algorithm not known here, whose digests are not checked"},
    {"manifest path", "manifest paths",
     "holding a \"%\" the manifest did not percent-encode, read as written"},
    {"path", "paths", "with a \"./\" prefix or a \".\" element, read without it"},
    {"manifest line", "manifest lines",
     "with md5sum's binary marker \"*\" before the path, read without it"},
    {"path", "paths", "listed twice in one manifest with the same digest"},
    {"name", "names",
     "differing from another in the same folder only in case, which a case-insensitive file "
     "system (Windows, macOS) takes for one"},
    {"name", "names",
     "differing from another only in Unicode normalization (NFC against NFD), which some file "
     "systems take for one and others do not"},
    {"system file", "system files",
     "in the payload (.DS_Store, Thumbs.db, desktop.ini, ._*), which the sender's system made of "
     "its own accord"},
}};

}  // namespace

void BagWarnings::Add(BagRisk risk, std::string_view path) {
  Found& found = found_[static_cast<size_t>(risk)];
  ++found.count;
  if (found.paths.size() < kShown && std::find(found.paths.begin(), found.paths.end(), path) == found.paths.end()) {
    found.paths.emplace_back(path);
  }
}

std::vector<std::string> BagWarnings::Lines(std::string_view bag) const {
  std::vector<std::string> lines;
  for (size_t risk = 0; risk < kBagRisks; ++risk) {
    const Found& found = found_[risk];
    if (found.count == 0) continue;
    const RiskText& text = kTexts[risk];
    std::string line(bag);
    line += ": ";
    line += std::to_string(found.count);
    line += ' ';
    line += found.count == 1 ? text.one : text.many;
    line += ' ';
    line += text.what;
    line += ": ";
    for (size_t i = 0; i < found.paths.size(); ++i) {
      if (i > 0) line += ", ";
      line += found.paths[i];
    }
    // Counted by line, a path listed in two manifests counts twice but is
    // shown once: what is left over says how many more lines, not paths.
    const int64_t more = found.count - static_cast<int64_t>(found.paths.size());
    if (more > 0 && found.paths.size() == kShown) line += " (and " + std::to_string(more) + " more)";
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace orvane
