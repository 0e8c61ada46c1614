// The risks a bag check finds that do not make a bag invalid, gathered by
// kind: one line per kind, with its count and the first few paths, however
// many files share it.
#ifndef ORVANE_OUTPUT_BAG_WARNINGS_H_
#define ORVANE_OUTPUT_BAG_WARNINGS_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

enum class BagRisk {
  kUnknownAlgorithm,  // a manifest whose digests cannot be checked here
  kUnencodedPercent,  // a manifest path read as written, its "%" not encoded
  kDotElement,        // a "./" prefix or "." element, read without it
  kBinaryMarker,      // md5sum's "*" before a manifest path
  kDuplicate,         // a path listed twice in one manifest, same digest
  kCase,              // names differing from a sibling only in case
  kNormalization,     // names differing from another only in NFC against NFD
  kSystemFile,        // .DS_Store, Thumbs.db, desktop.ini, ._*
};
inline constexpr size_t kBagRisks = 8;

class BagWarnings {
 public:
  // One more case of `risk`, at `path` (in the bag, as written).
  void Add(BagRisk risk, std::string_view path);

  // One line per risk found, in the order of BagRisk, each
  // "<bag>: <count> <what>: <path>, ... (and N more)" with at most five
  // distinct paths.
  std::vector<std::string> Lines(std::string_view bag) const;

 private:
  static constexpr size_t kShown = 5;
  struct Found {
    int64_t count = 0;
    std::vector<std::string> paths;  // the first kShown distinct ones
  };
  std::array<Found, kBagRisks> found_;
};

}  // namespace orvane

#endif  // ORVANE_OUTPUT_BAG_WARNINGS_H_
