// BagIt Profiles (versions 1.1 to 1.4): what a receiving institution requires
// of the bags it accepts, read from a local JSON file, and the check of a bag
// about to be made against it.
#ifndef ORVANE_OUTPUT_BAG_PROFILE_H_
#define ORVANE_OUTPUT_BAG_PROFILE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/status.h"
#include "output/bag_info.h"

namespace orvane {

struct BagProfile {
  struct InfoRule {
    std::string label;
    bool required = false;
    bool recommended = false;  // a hint to the user (profiles 1.3 on); never checked
    std::vector<std::string> values;  // empty: any value
    bool repeatable = true;
    std::string description;
  };
  using Names = std::vector<std::string>;

  std::string identifier;  // BagIt-Profile-Info.BagIt-Profile-Identifier
  std::vector<InfoRule> bag_info;
  Names manifests_required;
  std::optional<Names> manifests_allowed;  // absent: every algorithm
  Names tag_manifests_required;
  std::optional<Names> tag_manifests_allowed;
  Names tag_files_required;
  std::optional<Names> tag_files_allowed;  // patterns, "*" any run of characters
  Names payload_files_required;
  std::optional<Names> payload_files_allowed;
  bool allow_fetch = true;
  bool fetch_required = false;
  bool data_empty = false;
  std::string serialization = "optional";  // "forbidden", "required" or "optional"
  Names accept_bagit_version;
};

// Reads the profile at `path`; nothing it names is fetched. Fails with
// "profile PATH: <reason>" for a file that cannot be read, is not JSON, is of
// a BagIt-Profile-Version other than 1.1 to 1.4, lacks a required element or
// gives one of the wrong type.
Result<BagProfile> LoadBagProfile(const std::string& path);

// What a bag will be, as far as a profile can ask.
struct PlannedBag {
  std::vector<BagField> info;        // every bag-info.txt field, in order
  std::vector<std::string> manifests;      // algorithm names as in file names ("sha256")
  std::vector<std::string> tag_manifests;  // the same
  std::vector<std::string> tag_files;      // every tag file's path in the bag
  std::vector<std::string> payload_files;  // "data/..."
  int64_t payload_octets = 0;
  std::string version = "1.0";  // BagIt-Version
};

// Every requirement of `profile` that `bag` does not meet, one sentence each,
// in the order of the profile's elements; empty when it meets them all.
std::vector<std::string> UnmetRequirements(const BagProfile& profile, const PlannedBag& bag);

// Whether `name` matches `pattern`, in which "*" stands for any run of
// characters ("/" included).
bool MatchesPattern(std::string_view pattern, std::string_view name);

}  // namespace orvane

#endif  // ORVANE_OUTPUT_BAG_PROFILE_H_
