/*
 * Turns the JSON text of a profile into a BagProfile and compares a planned bag with it. Loading
 * goes through a bounded read, a nesting scan, the protobuf JSON parse and then readProfile; a
 * stage that fails ends the load with its reason put behind the file's path. ProfileReader holds
 * the state of that last stage: it remembers the first failure, so readProfile can carry on and
 * look at the error once at the end. UnmetRequirements works the other way: it takes a finished
 * BagProfile, does not stop at a mismatch, and gathers a line for each one found.
 */
#include "output/bag_profile.h"

#include <google/protobuf/struct.pb.h>
#include <google/protobuf/util/json_util.h>

#include <algorithm>
#include <functional>

#include "platform/file_reader.h"

namespace orvane {
namespace {

using google::protobuf::Struct;
using google::protobuf::Value;

// Profiles are a few kilobytes; anything far larger is not one.
constexpr size_t kMaxProfileBytes = size_t{1} << 20;

// Reads the elements of one profile, stopping at the first that is unusable.
class ProfileReader {
 public:
  // Empty while nothing has failed. Callers need it because a null or empty return from the
  // methods below can also mean that an optional element is absent.
  const std::string& error() const { return error_; }

  // The pointer leads into `in`, which must outlive it. A JSON null is found as a value of its own
  // kind, so it is refused as a wrong type rather than taken as absent.
  const Value* Find(const Struct& in, const std::string& name) {
    const auto it = in.fields().find(name);
    return it == in.fields().end() ? nullptr : &it->second;
  }

  // `required` governs absence alone: an element of the wrong type fails even where it is
  // optional. Both cases return null, and error() tells them apart.
  const Struct* Object(const Struct& in, const std::string& name, bool required) {
    const Value* value = Find(in, name);
    if (value == nullptr) {
      if (required) Fail(name + " is missing");
      return nullptr;
    }
    if (!value->has_struct_value()) {
      Fail(name + " is not an object");
      return nullptr;
    }
    return &value->struct_value();
  }

  // An empty text counts as present, so it satisfies `required`.
  std::optional<std::string> Text(const Struct& in, const std::string& name, bool required) {
    const Value* value = Find(in, name);
    if (value == nullptr) {
      if (required) Fail(name + " is missing");
      return std::nullopt;
    }
    if (value->kind_case() != Value::kStringValue) {
      Fail(name + " is not a text");
      return std::nullopt;
    }
    return value->string_value();
  }

  // Leaves `*out` alone when the element is absent, so the default set in BagProfile stands: a
  // rule without "repeatable" stays repeatable.
  void Bool(const Struct& in, const std::string& name, bool* out) {
    const Value* value = Find(in, name);
    if (value == nullptr) return;
    if (value->kind_case() != Value::kBoolValue) {
      Fail(name + " is not true or false");
      return;
    }
    *out = value->bool_value();
  }

  // Keeps an absent list apart from an empty one, which matters to the "allowed" lists: without
  // Manifests-Allowed any algorithm passes, while "Manifests-Allowed": [] lets none pass.
  std::optional<BagProfile::Names> List(const Struct& in, const std::string& name) {
    const Value* value = Find(in, name);
    if (value == nullptr) return std::nullopt;
    if (!value->has_list_value()) {
      Fail(name + " is not a list");
      return std::nullopt;
    }
    BagProfile::Names names;
    for (const Value& item : value->list_value().values()) {
      // One element of another kind discards the whole list, since a shortened list would state a
      // different rule.
      if (item.kind_case() != Value::kStringValue) {
        Fail(name + " holds something other than texts");
        return std::nullopt;
      }
      names.push_back(item.string_value());
    }
    return names;
  }

  // The first reason wins and later ones are dropped, so the order of reading in readProfile
  // decides which one the user sees.
  void Fail(std::string reason) {
    if (error_.empty()) error_ = std::move(reason);
  }

 private:
  std::string error_;
};

// 1.1 to 1.4, with or without a third part ("1.2.0").
bool supportedVersion(std::string_view version) {
  // The size test comes first because version[2] is read here. What follows the third character is
  // judged below.
  if (version.size() < 3 || version.substr(0, 2) != "1." || version[2] < '1' || version[2] > '4') {
    return false;
  }
  version.remove_prefix(3);
  if (version.empty()) return true;
  // "1.4.0" leaves ".0" and passes. "1.10" leaves "0", which has no dot in front, and "1.2."
  // leaves a lone dot; both are refused.
  if (version.front() != '.' || version.size() == 1) return false;
  return std::all_of(version.begin() + 1, version.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Deeper than any profile needs, and than the JSON parser accepts (an
// array in about 50 levels, an object in fewer): more is refused before
// parsing, since the parser spends time growing with the square of the depth
// before it refuses, and a megabyte of brackets held a commit for an hour.
constexpr size_t kMaxNesting = 64;

// Whether the text's arrays and objects nest deeper than kMaxNesting,
// brackets inside strings aside.
bool nestedTooDeep(std::string_view text) {
  // One counter serves both kinds of bracket, without checking that they pair up: malformed text
  // is left for the JSON parser to refuse.
  size_t depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;  // whatever is escaped, a quote included
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // 64 open brackets still pass; the 65th ends the scan.
      if (++depth > kMaxNesting) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // Guarded by depth > 0 because the unsigned counter would wrap to a huge value on a stray
      // closing bracket.
      --depth;
    }
  }
  return false;
}

Status profileError(const std::string& path, std::string_view reason) {
  std::string message = "profile " + path + ": ";
  message += reason;
  return Status::Error(std::move(message));
}

// Reads the elements in a fixed order and goes on after a failure; what it gathers from then on is
// dropped at the end. A missing identifier is therefore reported ahead of a bad version.
Result<BagProfile> readProfile(const Struct& root) {
  ProfileReader reader;
  BagProfile profile;
  if (const Struct* info = reader.Object(root, "BagIt-Profile-Info", true)) {
    profile.identifier = reader.Text(*info, "BagIt-Profile-Identifier", true).value_or("");
    const std::optional<std::string> version = reader.Text(*info, "BagIt-Profile-Version", true);
    if (version && !supportedVersion(*version)) {
      reader.Fail("BagIt-Profile-Version " + *version + " is not one of 1.1 to 1.4");
    }
  }
  if (const Struct* info = reader.Object(root, "Bag-Info", false)) {
    // A map: keep the labels in a fixed order, as the messages list them.
    std::vector<std::string> labels;
    for (const auto& [label, rule] : info->fields()) labels.push_back(label);
    // Protobuf maps have no set iteration order; sorting also fixes which faulty rule is reported
    // first.
    std::sort(labels.begin(), labels.end());
    for (const std::string& label : labels) {
      // The label comes from this same map, so it cannot be missing: null here means that its rule
      // is not an object.
      const Struct* rule = reader.Object(*info, label, true);
      // Object has recorded the failure by now, so the half-filled bag_info is not returned.
      if (rule == nullptr) break;
      BagProfile::InfoRule parsed;
      parsed.label = label;
      reader.Bool(*rule, "required", &parsed.required);
      reader.Bool(*rule, "repeatable", &parsed.repeatable);
      reader.Bool(*rule, "recommended", &parsed.recommended);
      parsed.description = reader.Text(*rule, "description", false).value_or(std::string());
      // An absent list and an empty one both end as empty, which UnmetRequirements takes as "any
      // value".
      parsed.values = reader.List(*rule, "values").value_or(BagProfile::Names{});
      profile.bag_info.push_back(std::move(parsed));
    }
  }
  // A "required" list may fold absent into empty, as both ask for nothing. The "allowed" lists
  // stay optional, because an empty one allows nothing.
  profile.manifests_required = reader.List(root, "Manifests-Required").value_or(BagProfile::Names{});
  profile.manifests_allowed = reader.List(root, "Manifests-Allowed");
  profile.tag_manifests_required =
      reader.List(root, "Tag-Manifests-Required").value_or(BagProfile::Names{});
  profile.tag_manifests_allowed = reader.List(root, "Tag-Manifests-Allowed");
  profile.tag_files_required = reader.List(root, "Tag-Files-Required").value_or(BagProfile::Names{});
  profile.tag_files_allowed = reader.List(root, "Tag-Files-Allowed");
  profile.payload_files_required =
      reader.List(root, "Payload-Files-Required").value_or(BagProfile::Names{});
  profile.payload_files_allowed = reader.List(root, "Payload-Files-Allowed");
  reader.Bool(root, "Allow-Fetch.txt", &profile.allow_fetch);
  reader.Bool(root, "Fetch.txt-Required", &profile.fetch_required);
  reader.Bool(root, "Data-Empty", &profile.data_empty);
  if (std::optional<std::string> serialization = reader.Text(root, "Serialization", false)) {
    if (*serialization != "forbidden" && *serialization != "required" &&
        *serialization != "optional") {
      reader.Fail("Serialization " + *serialization +
                  " is not one of forbidden, required and optional");
    }
    profile.serialization = *serialization;
  }
  std::optional<BagProfile::Names> versions = reader.List(root, "Accept-BagIt-Version");
  // List gives none for an absent element and for one of the wrong type. In the second case its
  // own reason is already recorded and must stand.
  if (!versions && reader.error().empty()) reader.Fail("Accept-BagIt-Version is missing");
  profile.accept_bagit_version = versions.value_or(BagProfile::Names{});
  // The one place where failures are acted on; a profile with an error must not get past it half
  // read.
  if (!reader.error().empty()) return Status::Error(reader.error());
  return profile;
}

bool contains(const std::vector<std::string>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// An empty list of patterns matches no name.
bool matchesAny(const std::vector<std::string>& patterns, std::string_view name) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& pattern) { return MatchesPattern(pattern, name); });
}

// The tag files every bag has, which a Tag-Files-Allowed list need not name.
bool reservedTagFile(std::string_view name) {
  // Manifests count only at the top of the bag: "manifest-md5.txt" is reserved,
  // "sub/manifest-md5.txt" is not.
  return name == "bagit.txt" || name == "bag-info.txt" || name == "fetch.txt" ||
         ((name.starts_with("manifest-") || name.starts_with("tagmanifest-")) &&
          name.ends_with(".txt") && name.find('/') == std::string_view::npos);
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

}  // namespace

// With "a*bc" and "abcbc", the star first takes nothing and "bc" matches at 1, but the pattern
// ends with "bc" left over. The star then grows to "b" and on to "bc", after which the final "bc"
// matches and the name is used up.
bool MatchesPattern(std::string_view pattern, std::string_view name) {
  // Greedy, coming back only to the last star met: once a later star
  // matches, how far an earlier one reached no longer matters. A profile is
  // outside input, and trying every split of every star took time
  // exponential in their number and a stack frame per star.
  constexpr size_t kNone = std::string_view::npos;
  size_t p = 0, n = 0;
  size_t star = kNone;  // the last star's place in the pattern
  size_t resume = 0;    // where in the name the run that star matches ends
  while (n < name.size()) {
    // Tested before the literal comparison, so a "*" in the pattern is a wildcard even where the
    // name holds a "*" too.
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      // The star starts out matching an empty run.
      resume = n;
    } else if (p < pattern.size() && pattern[p] == name[n]) {
      ++p;
      ++n;
    } else if (star != kNone) {
      // Gives the last star one more character and retries the pattern just behind it. `resume`
      // only grows, so the work stays within about pattern length times name length.
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Once the name is used up, whatever pattern is left must have been stars: "ab" against "a"
  // stops at "b" and fails.
  return p == pattern.size();
}

Result<BagProfile> LoadBagProfile(const std::string& path) {
  if (path.empty()) return Status::Error("profile: no path given");
  const Result<std::string> text = platform::ReadSmallFile(path, kMaxProfileBytes);
  if (!text.ok()) return profileError(path, text.message());
  if (nestedTooDeep(text.value())) {
    return profileError(path, "not a usable JSON object: nested more than " + std::to_string(kMaxNesting) +
                                  " levels deep");
  }
  // Parsing into a Struct accepts only a JSON object at the top, so "[1, 2]" is refused by the
  // parse itself.
  Struct root;
  const auto parsed = google::protobuf::util::JsonStringToMessage(text.value(), &root);
  if (!parsed.ok()) return profileError(path, "not a JSON object: " + std::string(parsed.message()));
  Result<BagProfile> profile = readProfile(root);
  if (!profile.ok()) return profileError(path, profile.message());
  return profile;
}

// Compares names and labels exactly, case included, except where an "allowed" list of files is
// matched as patterns.
std::vector<std::string> UnmetRequirements(const BagProfile& profile, const PlannedBag& bag) {
  std::vector<std::string> unmet;
  for (const BagProfile::InfoRule& rule : profile.bag_info) {
    int count = 0;
    for (const BagField& field : bag.info) {
      if (field.first != rule.label) continue;
      ++count;
      // Checked for each occurrence, so a field given twice with two unlisted values yields two
      // lines.
      if (!rule.values.empty() && !contains(rule.values, field.second)) {
        unmet.push_back("bag-info field " + rule.label + " is \"" + field.second +
                        "\", which is not one of: " + joined(rule.values));
      }
    }
    // A field that is present with a wrong value gets the line above, not this one as well.
    if (rule.required && count == 0) {
      unmet.push_back("bag-info field " + rule.label + " is required");
    }
    if (!rule.repeatable && count > 1) {
      unmet.push_back("bag-info field " + rule.label + " may stand only once");
    }
  }
  for (const std::string& name : profile.manifests_required) {
    if (!contains(bag.manifests, name)) {
      unmet.push_back("a payload manifest of " + name +
                      " is required: run that checksum action over every file");
    }
  }
  if (profile.manifests_allowed) {
    for (const std::string& name : bag.manifests) {
      if (!contains(*profile.manifests_allowed, name)) {
        unmet.push_back("a payload manifest of " + name + " is not allowed");
      }
    }
  }
  for (const std::string& name : profile.tag_manifests_required) {
    if (!contains(bag.tag_manifests, name)) {
      // The advice to run the checksum is left out when the bag already has a payload manifest of
      // that algorithm, as running it again would not help.
      unmet.push_back("a tag manifest of " + name + " is required" +
                      (contains(bag.manifests, name) ? ""
                                                     : ": run that checksum action over every file"));
    }
  }
  if (profile.tag_manifests_allowed) {
    for (const std::string& name : bag.tag_manifests) {
      if (!contains(*profile.tag_manifests_allowed, name)) {
        unmet.push_back("a tag manifest of " + name + " is not allowed");
      }
    }
  }
  for (const std::string& name : profile.tag_files_required) {
    if (!contains(bag.tag_files, name)) {
      unmet.push_back("tag file " + name + " is required, and Orvane writes no such file");
    }
  }
  if (profile.tag_files_allowed) {
    for (const std::string& name : bag.tag_files) {
      if (!reservedTagFile(name) && !matchesAny(*profile.tag_files_allowed, name)) {
        unmet.push_back("tag file " + name + " is not allowed");
      }
    }
  }
  for (const std::string& name : profile.payload_files_required) {
    const bool found = std::any_of(bag.payload_files.begin(), bag.payload_files.end(),
                                   [&](const std::string& file) {
                                     // A required name may be a file or a folder. The added "/"
                                     // lets "data/img/b.tif" satisfy "data/img" while
                                     // "data/img2/b.tif" does not.
                                     return file == name || file.starts_with(name + "/");
                                   });
    if (!found) unmet.push_back("payload file " + name + " is required");
  }
  if (profile.payload_files_allowed) {
    for (const std::string& name : bag.payload_files) {
      if (!matchesAny(*profile.payload_files_allowed, name)) {
        unmet.push_back("payload file " + name + " is not allowed");
      }
    }
  }
  if (profile.fetch_required) {
    unmet.push_back("a fetch.txt is required, and Orvane writes none");
  }
  // Two files of 0 bytes fail on the count, and a single file of 10 bytes fails on the octets.
  if (profile.data_empty && (bag.payload_octets > 0 || bag.payload_files.size() > 1)) {
    unmet.push_back("the payload must be empty (at most one file of 0 bytes)");
  }
  // "forbidden" and "optional" are both met by a folder, so neither adds a line.
  if (profile.serialization == "required") {
    unmet.push_back("the bag must be serialized (an archive file), and Orvane writes a folder");
  }
  // Versions are compared as text. An empty accepted list loads without error but then accepts no
  // version.
  if (!contains(profile.accept_bagit_version, bag.version)) {
    unmet.push_back("BagIt-Version " + bag.version + " is not accepted (accepted: " +
                    joined(profile.accept_bagit_version) + ")");
  }
  return unmet;
}

}  // namespace orvane
