#include "output/bag_validate.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "checksum/algorithms.h"
#include "checksum/hex.h"
#include "output/bag_declaration.h"
#include "output/bag_info.h"
#include "output/bag_names.h"
#include "output/bag_paths.h"
#include "output/bag_warnings.h"
#include "output/tag_text.h"
#include "platform/contained_folder.h"
#include "platform/directory_walk.h"

namespace orvane {
namespace {

// Tag files are small; a manifest of millions of files is still far below.
constexpr size_t kMaxTagFileBytes = size_t{1} << 30;
constexpr size_t kReadBlock = size_t{256} << 10;
constexpr unsigned kMaxThreads = 16;

// Texts kept for the whole check, so that a bag of a million files costs one
// allocation per block of paths rather than one or two per path.
class TextArena {
 public:
  std::string_view Keep(std::string_view text) {
    if (text.size() > left_) {
      const size_t size = std::max(kBlock, text.size());
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
      at_ = blocks_.back().get();
      left_ = size;
    }
    std::memcpy(at_, text.data(), text.size());
    const std::string_view kept(at_, text.size());
    at_ += text.size();
    left_ -= text.size();
    return kept;
  }

 private:
  static constexpr size_t kBlock = size_t{1} << 20;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* at_ = nullptr;
  size_t left_ = 0;
};

struct Manifest {
  std::string name;                               // "manifest-sha256.txt"
  const checksum::Algorithm* algorithm = nullptr;  // null: not one this build knows
  // Path in the bag, digest as the manifest writes it: views into texts the
  // checker keeps.
  std::vector<std::pair<std::string_view, std::string_view>> entries;
};

struct Target {
  std::string_view path;              // in the bag
  int64_t size = -1;                  // as read; -1 until read whole
  bool outside = false;               // a link out of the bag: never read
  std::vector<std::string> problems;  // written by the one thread that hashes it
};

// The files to hash, with the digest each manifest gives each file (empty
// where a manifest does not list it), in one table rather than a list per file.
struct Targets {
  explicit Targets(size_t manifests) : width(manifests) {}

  void Add(std::string_view path) {
    files.push_back(Target{path, -1, false, {}});
    expected.resize(expected.size() + width);
  }
  std::string_view& Expected(size_t file, size_t manifest) { return expected[file * width + manifest]; }

  size_t width;
  std::vector<Target> files;
  std::vector<std::string_view> expected;
};

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Manifests may write digests in either case.
bool sameDigest(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

const checksum::Algorithm* algorithmNamed(std::string_view bag_name) {
  for (const checksum::Algorithm& algorithm : checksum::kAlgorithms) {
    if (!algorithm.bag_name.empty() && algorithm.bag_name == bag_name) return &algorithm;
  }
  return nullptr;
}

std::string plural(int64_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

std::string_view lastName(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view parentOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
};
using TextIndex = std::unordered_map<std::string, std::vector<size_t>, TextHash, std::equal_to<>>;

class Checker {
 public:
  Checker(const std::string& bag, const BagCheckOptions& options)
      : bag_(bag), options_(options) {}

  BagReport Run() {
    if (!OpenBag() || !ReadDeclaration() || !Walk()) return std::move(report_);
    CheckPayloadNames();
    std::vector<Manifest> manifests = ReadManifests("manifest-", true);
    std::vector<Manifest> tag_manifests = ReadManifests("tagmanifest-", false);
    ReadFetch();
    if (payload_manifest_files_ == 0) Problem("", "manifest-<algorithm>.txt", "the bag has no payload manifest");
    if (!has_data_) Problem("data", "data", "the payload folder is missing");
    // Files still to fetch would make the payload's count and size wrong,
    // which their own line says already.
    const bool complete = to_fetch_.empty();
    if (sizes_from_walk_ && complete) CheckPayloadOxum();
    Targets payload = Complete(manifests);
    Targets tags = TagTargets(tag_manifests);
    if (!options_.fast) {
      Hash(payload, manifests, true);
      if (!sizes_from_walk_ && complete && PayloadSizes(payload)) CheckPayloadOxum();
      Hash(tags, tag_manifests, false);
    }
    Finish(payload, tags);
    return std::move(report_);
  }

 private:
  std::string Full(std::string_view relative) const {
    std::string path = bag_;
    if (path.empty() || path.back() != '/') path += '/';
    path += relative;
    return path;
  }

  void Problem(std::string_view key, std::string_view relative, std::string_view what) {
    std::string line = Full(relative);
    line += ": ";
    line += what;
    keyed_.emplace_back(std::string(key), std::move(line));
  }

  void Unusable(std::string message) {
    report_.outcome = BagReport::Outcome::kUnusable;
    report_.problems.push_back(std::move(message));
  }

  bool OpenBag() {
    Result<platform::ContainedFolder> folder = platform::ContainedFolder::Open(bag_);
    if (!folder.ok()) {
      Unusable(bag_ + ": not a bag: " + folder.message());
      return false;
    }
    folder_.emplace(std::move(folder).value());
    return true;
  }

  // A tag file other than bagit.txt, as UTF-8 text; none (and a problem
  // line) when it cannot be read.
  std::optional<std::string> ReadTagFile(std::string_view name) {
    Result<std::string> bytes = folder_->ReadSmallFile(name, kMaxTagFileBytes);
    if (!bytes.ok()) {
      Problem(name, name, "cannot be read: " + bytes.message());
      return std::nullopt;
    }
    Result<std::string> text = TagFileText(bytes.value(), encoding_);
    if (!text.ok()) {
      Problem(name, name, "cannot be read as its declared encoding: " + text.message());
      return std::nullopt;
    }
    return std::move(text).value();
  }

  bool ReadDeclaration() {
    const Result<std::string> text = folder_->ReadSmallFile("bagit.txt", 1 << 16);
    if (!text.ok()) {
      Unusable(bag_ + ": not a bag: " + text.message());
      return false;
    }
    const BagDeclaration declaration = ReadBagDeclaration(text.value());
    for (const std::string& problem : declaration.problems) Problem("bagit.txt", "bagit.txt", problem);
    if (declaration.Newer()) {
      Problem("bagit.txt", "bagit.txt",
              "BagIt-Version " + declaration.version + " is newer than 1.0, the latest read here");
    }
    if (declaration.Older()) {
      older_version_ = Full("bagit.txt") + ": BagIt-Version " + declaration.version +
                       " is older than 1.0 (RFC 8493)";
    }
    // Before 1.0, paths were written as they are; "%" meant itself.
    decode_first_ = !declaration.Older();
    if (!declaration.encoding.empty() && !KnownTagEncoding(declaration.encoding)) {
      Problem("bagit.txt", "bagit.txt",
              "tag files are declared \"" + declaration.encoding + "\", an encoding not known here");
    } else if (!declaration.encoding.empty()) {
      encoding_ = declaration.encoding;
    }
    return true;
  }

  bool Walk() {
    const auto walk = sizes_from_walk_ ? platform::WalkTree : platform::WalkTreeTypes;
    const Status walked = walk(bag_, [&](const platform::WalkEntry& entry) {
      if (entry.path.size() <= bag_.size()) return true;  // the bag itself
      const std::string_view relative = entry.path.substr(bag_.size() + (bag_.back() == '/' ? 0 : 1));
      if (relative == "data") {
        has_data_ = entry.is_directory;
        if (!has_data_) Problem("data", "data", "the payload folder is not a folder");
        return true;
      }
      if (!relative.starts_with("data/")) {
        if (!entry.is_directory) tag_files_.emplace(relative);
        return true;
      }
      const std::string_view kept = texts_.Keep(relative);
      payload_entries_.push_back(kept);
      if (entry.is_directory) return true;
      report_.files += 1;
      // A regular file's size may come later, from reading it; a link's
      // is its own, whatever reading through it gives.
      if (entry.size >= 0) report_.octets += entry.size;
      walk_sized_.push_back(entry.size >= 0);
      on_disk_.emplace(kept, payload_files_.size());
      if (entry.is_link) links_.push_back(payload_files_.size());
      payload_files_.push_back(kept);
      return true;
    });
    if (!walked.ok()) {
      if (report_.files == 0 && tag_files_.empty()) {
        Unusable(bag_ + ": not a bag: " + walked.message());
        return false;
      }
      Problem("", "", "could not be read whole: " + walked.message());
    }
    return true;
  }

  // Links out of the bag, system files, and names another file system would
  // take for one.
  void CheckPayloadNames() {
    outside_.assign(payload_files_.size(), false);
    for (size_t file : links_) {
      const std::string_view path = payload_files_[file];
      const Result<bool> outside = folder_->LeadsOutside(path);
      if (outside.ok() && !outside.value()) continue;
      outside_[file] = outside.ok();
      Problem(path, path,
              outside.ok() ? "a symbolic link leading outside the bag, not followed: its contents "
                             "cannot be verified as part of the bag"
                           : "cannot be read: " + outside.message());
    }
    for (std::string_view path : payload_files_) {
      if (IsSystemFileName(lastName(path))) warnings_.Add(BagRisk::kSystemFile, path);
    }
    SiblingClashes(BagRisk::kCase, [](std::string_view name) { return FoldedName(name); },
                   [](std::string_view name) {
                     return std::all_of(name.begin(), name.end(), [](char c) {
                       return static_cast<unsigned char>(c) < 0x80 && !(c >= 'A' && c <= 'Z');
                     });
                   });
    SiblingClashes(BagRisk::kNormalization, [](std::string_view name) { return NfcName(name); },
                   [](std::string_view name) {
                     return std::all_of(name.begin(), name.end(),
                                        [](char c) { return static_cast<unsigned char>(c) < 0x80; });
                   });
  }

  // Entries of one folder whose names have the same `key`, yet are not the
  // same name (for case: not the same name once normalized). A name that
  // `plain` says is its own key can only meet one that is not, so only the
  // others are keyed, and the plain ones looked up among them.
  template <typename Key, typename Plain>
  void SiblingClashes(BagRisk risk, Key key, Plain plain) {
    TextIndex groups;
    std::string lookup;
    const auto keyed = [&](size_t i, std::string_view name_key) {
      lookup.assign(parentOf(payload_entries_[i]));
      lookup += '/';
      lookup += name_key;
    };
    for (size_t i = 0; i < payload_entries_.size(); ++i) {
      const std::string_view name = lastName(payload_entries_[i]);
      if (plain(name)) continue;
      keyed(i, key(name));
      groups[lookup].push_back(i);
    }
    if (groups.empty()) return;
    for (size_t i = 0; i < payload_entries_.size(); ++i) {
      const std::string_view name = lastName(payload_entries_[i]);
      if (!plain(name)) continue;
      keyed(i, name);
      if (const auto found = groups.find(std::string_view(lookup)); found != groups.end()) {
        found->second.push_back(i);
      }
    }
    std::vector<size_t> clashing;
    for (auto& [group_key, members] : groups) {
      if (members.size() < 2) continue;
      std::set<std::string> forms;
      for (size_t i : members) {
        const std::string_view name = lastName(payload_entries_[i]);
        forms.insert(risk == BagRisk::kCase ? NfcName(name) : std::string(name));
      }
      if (forms.size() < 2) continue;
      clashing.insert(clashing.end(), members.begin(), members.end());
    }
    // In walk order, so the paths shown do not depend on hashing.
    std::sort(clashing.begin(), clashing.end());
    for (size_t i : clashing) warnings_.Add(risk, payload_entries_[i]);
  }

  bool OnDisk(std::string_view path, bool payload) const {
    return payload ? on_disk_.contains(path) : tag_files_.contains(path);
  }

  // A payload file whose name is `path` in another normalization; none when
  // there is not exactly one.
  std::optional<std::string_view> NormalizedMatch(std::string_view path) {
    const std::string nfc = NfcName(path);
    if (nfc != path) {
      if (const auto found = on_disk_.find(std::string_view(nfc)); found != on_disk_.end()) return found->first;
    }
    if (!nfc_index_) {
      nfc_index_.emplace();
      for (size_t i = 0; i < payload_files_.size(); ++i) {
        const std::string_view file = payload_files_[i];
        if (std::all_of(file.begin(), file.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
          continue;
        }
        if (std::string file_nfc = NfcName(file); file_nfc != file) (*nfc_index_)[file_nfc].push_back(i);
      }
    }
    const auto found = nfc_index_->find(std::string_view(nfc));
    if (found == nfc_index_->end() || found->second.size() != 1) return std::nullopt;
    return payload_files_[found->second.front()];
  }

  // The path in the bag that a manifest or fetch.txt path names, read
  // leniently where another tool wrote it otherwise than RFC 8493 does; none
  // when it names nothing inside the bag. The risks met on the way are
  // noted. `raw` must outlive the check.
  std::optional<std::string_view> BagPath(std::string_view raw, bool payload) {
    // A "%" escapes from 1.0 on, and was itself before: where the preferred
    // reading names no file and the other does, the other is taken.
    std::string decoded;
    std::string_view readings[2] = {raw, {}};
    if (raw.find('%') != std::string_view::npos) {
      decoded = PercentDecoded(raw);
      if (decoded != raw) {
        readings[0] = decode_first_ ? std::string_view(decoded) : raw;
        readings[1] = decode_first_ ? raw : std::string_view(decoded);
      }
    }
    struct Reading {
      std::string_view path;
      bool dot = false;      // "." elements were dropped
      bool literal = false;  // a "%" was taken as itself
    };
    std::optional<Reading> chosen;
    for (std::string_view reading : readings) {
      if (reading.data() == nullptr) break;
      Reading read{reading, false, reading.data() == raw.data() && readings[1].data() != nullptr};
      if (!PlainBagPath(reading)) {
        const std::optional<std::string> plain = WithoutDotElements(reading);
        if (!plain) continue;
        read.path = texts_.Keep(*plain);
        read.dot = true;
      } else if (reading.data() == decoded.data()) {
        read.path = texts_.Keep(reading);
      }
      const bool there = OnDisk(read.path, payload);
      if (!chosen || there) chosen = read;
      if (there) break;
    }
    if (!chosen) return std::nullopt;
    if (payload && !OnDisk(chosen->path, true)) {
      if (const std::optional<std::string_view> match = NormalizedMatch(chosen->path)) {
        warnings_.Add(BagRisk::kNormalization, raw);
        chosen->path = *match;
      }
    }
    if (chosen->dot) warnings_.Add(BagRisk::kDotElement, raw);
    if (chosen->literal && decode_first_) warnings_.Add(BagRisk::kUnencodedPercent, raw);
    return chosen->path;
  }

  // The manifests of one kind at the top of the bag, in name order.
  std::vector<Manifest> ReadManifests(std::string_view prefix, bool payload) {
    std::vector<std::string> names;
    for (const std::string& name : tag_files_) {
      if (name.starts_with(prefix) && name.ends_with(".txt") && name.find('/') == std::string::npos) {
        names.push_back(name);
      }
    }
    if (payload) payload_manifest_files_ = names.size();
    std::vector<Manifest> manifests;
    for (const std::string& name : names) {
      Manifest manifest;
      manifest.name = name;
      const std::string bag_name = name.substr(prefix.size(), name.size() - prefix.size() - 4);
      manifest.algorithm = algorithmNamed(bag_name);
      if (manifest.algorithm == nullptr || !checksum::NewDigest(manifest.algorithm->label)) {
        warnings_.Add(BagRisk::kUnknownAlgorithm, name);
        manifest.algorithm = nullptr;
      }
      std::optional<std::string> text = ReadTagFile(name);
      if (!text) continue;
      manifest_texts_.push_back(std::move(*text));
      ParseManifest(manifest_texts_.back(), payload, manifest);
      manifests.push_back(std::move(manifest));
    }
    return manifests;
  }

  void ParseManifest(std::string_view text, bool payload, Manifest& manifest) {
    TagLines lines(text);
    std::string_view line;
    while (lines.Next(&line)) {
      if (line.empty()) continue;
      const auto where = [&](std::string_view what) {
        Problem(manifest.name, manifest.name,
                "line " + std::to_string(lines.number()) + ": " + std::string(what));
      };
      const size_t space = line.find_first_of(" \t");
      const size_t path_start = space == std::string_view::npos ? space : line.find_first_not_of(" \t", space);
      if (path_start == std::string_view::npos) {
        where("not \"<digest> <path>\"");
        continue;
      }
      const std::string_view digest = line.substr(0, space);
      std::string_view raw = line.substr(path_start);
      if (!checksum::IsHex(digest)) {
        where("the digest \"" + std::string(digest) + "\" is not hexadecimal");
        continue;
      }
      // md5sum marks a file it read as binary with "*" before its path. No
      // payload path starts with one; a tag file's may, and is then taken
      // as written when that is the file there is.
      if (raw.starts_with('*') && raw.size() > 1 && !(!payload && OnDisk(raw, false))) {
        raw.remove_prefix(1);
        warnings_.Add(BagRisk::kBinaryMarker, raw);
      }
      const std::optional<std::string_view> path = BagPath(raw, payload);
      if (!path || (payload && !path->starts_with("data/")) || (!payload && path->starts_with("data/"))) {
        where("the path \"" + std::string(raw) + "\" does not name a " +
              (payload ? "payload file" : "tag file") + " of the bag");
        continue;
      }
      manifest.entries.emplace_back(*path, digest);
    }
  }

  // fetch.txt: every line well formed and inside the payload; what it lists
  // and the bag lacks is counted as still to fetch (nothing is fetched).
  void ReadFetch() {
    if (!tag_files_.contains(std::string_view("fetch.txt"))) return;
    std::optional<std::string> read = ReadTagFile("fetch.txt");
    if (!read) return;
    // Its paths are kept as views, as the manifests' are.
    const std::string& text = manifest_texts_.emplace_back(std::move(*read));
    TagLines lines(text);
    std::string_view line;
    while (lines.Next(&line)) {
      if (line.empty()) continue;
      const auto where = [&](std::string_view what) {
        Problem("fetch.txt", "fetch.txt", "line " + std::to_string(lines.number()) + ": " + std::string(what));
      };
      const std::optional<FetchLine> fetch = ParseFetchLine(line);
      if (!fetch) {
        where("not \"URL LENGTH PATH\" (LENGTH a number or \"-\")");
        continue;
      }
      const std::optional<std::string_view> path = fetch->path.starts_with('~') ? std::nullopt
                                                                                : BagPath(fetch->path, true);
      if (!path || !path->starts_with("data/")) {
        where("the path \"" + std::string(fetch->path) + "\" is outside the payload (data/)");
        continue;
      }
      if (!OnDisk(*path, true)) to_fetch_.insert(*path);
    }
    if (!to_fetch_.empty()) {
      Problem("fetch.txt", "fetch.txt",
              "incomplete bag: " + plural(static_cast<int64_t>(to_fetch_.size()), "file", "files") +
                  " to fetch");
    }
  }

  // Without sizes from the walk, the payload's octets are the bytes each file
  // gave when read whole, and a status call's for the few that were not read
  // (listed nowhere, in no manifest this build can check, unreadable, a link
  // out of the bag). False when a size cannot be learned: that file has a
  // problem line of its own, and a Payload-Oxum compared without it would
  // only add a second one.
  bool PayloadSizes(const Targets& payload) {
    for (size_t i = 0; i < payload.files.size(); ++i) {
      const Target& target = payload.files[i];
      if (walk_sized_[i]) continue;
      if (target.size >= 0) {
        report_.octets += target.size;
        continue;
      }
      const Result<int64_t> size = folder_->EntrySize(target.path);
      if (!size.ok()) return false;
      report_.octets += size.value();
    }
    return true;
  }

  void CheckPayloadOxum() {
    if (!tag_files_.contains(std::string_view("bag-info.txt"))) return;
    std::optional<std::string> text = ReadTagFile("bag-info.txt");
    if (!text) return;
    const Result<std::vector<BagField>> fields = ParseBagInfo(*text);
    if (!fields.ok()) {
      Problem("bag-info.txt", "bag-info.txt", fields.message());
      return;
    }
    for (const BagField& field : fields.value()) {
      if (field.first != kPayloadOxum) continue;
      const std::string actual =
          std::to_string(report_.octets) + "." + std::to_string(report_.files);
      if (field.second != actual) {
        Problem("bag-info.txt", "bag-info.txt",
                "Payload-Oxum is " + field.second + ", the payload holds " + actual +
                    " (octets.files)");
      }
    }
  }

  // A path met a second time in one manifest: the same digest is a risk,
  // another one a problem.
  void Again(std::string_view path, const Manifest& manifest, std::string_view first,
             std::string_view digest) {
    if (sameDigest(first, digest)) {
      warnings_.Add(BagRisk::kDuplicate, path);
    } else {
      Problem(path, path, "listed twice in " + manifest.name + " with different digests");
    }
  }

  // Every payload file in every manifest, every listed file on disk or to be
  // fetched, every file to fetch in every manifest; the files to hash.
  Targets Complete(const std::vector<Manifest>& manifests) {
    // In walk order, so files are read in the order they stand.
    Targets targets(manifests.size());
    targets.files.reserve(payload_files_.size());
    targets.expected.reserve(payload_files_.size() * manifests.size());
    for (size_t i = 0; i < payload_files_.size(); ++i) {
      targets.Add(payload_files_[i]);
      targets.files.back().outside = outside_[i];
    }
    for (size_t m = 0; m < manifests.size(); ++m) {
      // Listed paths that name no file, and the digest first given each.
      std::unordered_map<std::string_view, std::string_view> absent;
      for (const auto& [path, digest] : manifests[m].entries) {
        const auto found = on_disk_.find(path);
        if (found != on_disk_.end()) {
          std::string_view& expected = targets.Expected(found->second, m);
          if (expected.empty()) {
            expected = digest;
          } else {
            Again(path, manifests[m], expected, digest);
          }
          continue;
        }
        auto [at, fresh] = absent.emplace(path, digest);
        if (!fresh) {
          Again(path, manifests[m], at->second, digest);
        } else if (!to_fetch_.contains(path)) {
          Problem(path, path, "listed in " + manifests[m].name + ", missing from disk");
        }
      }
      for (std::string_view path : to_fetch_) {
        if (!absent.contains(path)) Problem(path, path, "listed in fetch.txt, not in " + manifests[m].name);
      }
    }
    for (size_t i = 0; i < targets.files.size(); ++i) {
      for (size_t m = 0; m < manifests.size(); ++m) {
        if (targets.Expected(i, m).empty()) {
          Problem(targets.files[i].path, targets.files[i].path, "not in " + manifests[m].name);
        }
      }
    }
    return targets;
  }

  Targets TagTargets(const std::vector<Manifest>& manifests) {
    Targets targets(manifests.size());
    std::unordered_map<std::string_view, size_t> index;
    for (size_t m = 0; m < manifests.size(); ++m) {
      std::unordered_set<std::string_view> missing;
      for (const auto& [path, digest] : manifests[m].entries) {
        if (!tag_files_.contains(path)) {
          if (missing.insert(path).second) {
            Problem(path, path, "listed in " + manifests[m].name + ", missing from disk");
          }
          continue;
        }
        auto [at, fresh] = index.emplace(path, targets.files.size());
        if (fresh) targets.Add(path);
        std::string_view& expected = targets.Expected(at->second, m);
        if (expected.empty()) {
          expected = digest;
        } else {
          Again(path, manifests[m], expected, digest);
        }
      }
    }
    return targets;
  }

  // Reads each target once for all its manifests, on several threads.
  void Hash(Targets& targets, const std::vector<Manifest>& manifests, bool payload) {
    if (targets.files.empty()) return;
    TaskProgress* progress = payload ? options_.progress : nullptr;
    if (progress != nullptr) progress->Start("bytes", report_.octets);
    unsigned threads = options_.threads != 0 ? options_.threads : std::thread::hardware_concurrency();
    threads = std::clamp(threads, 1u, kMaxThreads);
    threads = static_cast<unsigned>(std::min<size_t>(threads, targets.files.size()));
    std::atomic<size_t> next{0};
    const size_t run = std::clamp<size_t>(targets.files.size() / (16 * threads), 1, 32);
    const auto work = [&] {
      std::vector<std::unique_ptr<checksum::Digest>> digests;
      for (const Manifest& manifest : manifests) {
        digests.push_back(manifest.algorithm ? checksum::NewDigest(manifest.algorithm->label)
                                             : nullptr);
      }
      const auto buffer = std::make_unique<uint8_t[]>(kReadBlock);
      // Files are claimed in runs of neighbours, mostly of one folder, which
      // the reader keeps open.
      platform::ContainedSeriesReader reader(*folder_, {buffer.get(), kReadBlock});
      std::vector<checksum::Digest*> active;
      for (size_t i = 0, end = 0;; ++i) {
        if (progress != nullptr && progress->cancelled()) return;
        if (i == end) {
          i = next.fetch_add(run, std::memory_order_relaxed);
          if (i >= targets.files.size()) return;
          end = std::min(i + run, targets.files.size());
        }
        Target& target = targets.files[i];
        if (target.outside) continue;
        active.clear();
        for (size_t m = 0; m < manifests.size(); ++m) {
          if (digests[m] && !targets.Expected(i, m).empty()) {
            digests[m]->Reset();
            active.push_back(digests[m].get());
          }
        }
        if (active.empty()) continue;
        const Result<int64_t> read = reader.Read(target.path, [&](std::span<const uint8_t> block) {
          for (checksum::Digest* digest : active) digest->Write(block.data(), block.size());
          if (progress != nullptr) progress->Add(static_cast<int64_t>(block.size()));
        });
        if (!read.ok()) {
          target.problems.push_back(Full(target.path) + ": cannot be read: " + read.message());
          continue;
        }
        target.size = read.value();
        for (size_t m = 0; m < manifests.size(); ++m) {
          const std::string_view expected = targets.Expected(i, m);
          if (!digests[m] || expected.empty()) continue;
          const std::string actual = digests[m]->HexSum();
          if (!sameDigest(actual, expected)) {
            target.problems.push_back(Full(target.path) + ": " +
                                      std::string(manifests[m].algorithm->label) + " mismatch: " +
                                      manifests[m].name + " gives " + lower(expected) +
                                      ", the file's is " + actual);
          }
        }
      }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (std::thread& thread : pool) thread.join();
  }

  void Finish(Targets& payload, Targets& tags) {
    for (Targets* targets : {&payload, &tags}) {
      for (Target& target : targets->files) {
        for (std::string& line : target.problems) keyed_.emplace_back(target.path, std::move(line));
      }
    }
    std::stable_sort(keyed_.begin(), keyed_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // One file may fail the same way for two readers (a tag file that is
    // both listed and read for its fields): said once.
    keyed_.erase(std::unique(keyed_.begin(), keyed_.end()), keyed_.end());
    for (auto& [key, line] : keyed_) report_.problems.push_back(std::move(line));
    if (options_.progress != nullptr && options_.progress->cancelled()) {
      report_.problems.push_back("cancelled");
    }
    if (!report_.problems.empty()) report_.outcome = BagReport::Outcome::kInvalid;
    if (!older_version_.empty()) report_.warnings.push_back(older_version_);
    for (std::string& line : warnings_.Lines(bag_)) report_.warnings.push_back(std::move(line));
  }

  const std::string bag_;
  const BagCheckOptions& options_;
  // A status call per entry is most of what a walk costs, and a full check
  // learns the payload's sizes by reading it anyway. The walk takes them
  // when nothing is read, or when progress needs the total before reading.
  const bool sizes_from_walk_ = options_.fast || options_.progress != nullptr;
  std::optional<platform::ContainedFolder> folder_;  // every file is read through it
  BagReport report_;
  BagWarnings warnings_;
  std::string older_version_;  // the warning for a version before 1.0
  std::string encoding_ = "UTF-8";  // of every tag file but bagit.txt
  bool decode_first_ = true;        // percent-decode manifest paths before trying them as written
  bool has_data_ = false;
  size_t payload_manifest_files_ = 0;  // read or not
  TextArena texts_;                          // payload paths, read manifest paths
  std::deque<std::string> manifest_texts_;   // of the manifests and fetch.txt, which views point into
  std::vector<std::string_view> payload_entries_;         // files and folders below data/, in walk order
  std::vector<std::string_view> payload_files_;           // in walk order
  std::vector<bool> walk_sized_;  // of each payload file: whether the walk gave its size
  std::vector<size_t> links_;     // payload files that are symbolic links
  std::vector<bool> outside_;     // of each payload file: a link leading outside the bag
  std::unordered_map<std::string_view, size_t> on_disk_;   // payload file -> its position
  // NFC form -> the payload files not in NFC that have it; made when first needed.
  std::optional<TextIndex> nfc_index_;
  std::set<std::string, std::less<>> tag_files_;           // every other file, in name order
  std::set<std::string_view> to_fetch_;  // listed in fetch.txt, not in the bag
  std::vector<std::pair<std::string, std::string>> keyed_;  // path in the bag, line
};

}  // namespace

BagReport CheckBag(const std::string& bag, const BagCheckOptions& options) {
  if (bag.empty()) {
    BagReport report;
    report.outcome = BagReport::Outcome::kUnusable;
    report.problems.push_back("no bag given");
    return report;
  }
  return Checker(bag, options).Run();
}

std::string BagReportText(const std::string& bag, const BagReport& report) {
  std::string text;
  for (const std::string& warning : report.warnings) text += "warning: " + warning + "\n";
  for (const std::string& problem : report.problems) text += problem + "\n";
  if (report.outcome == BagReport::Outcome::kValid) {
    text += bag + ": valid bag (" + std::to_string(report.files) + " files, " +
            std::to_string(report.octets) + " bytes)\n";
  }
  return text;
}

}  // namespace orvane
