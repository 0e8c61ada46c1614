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
#include <utility>

#include "checksum/algorithms.h"
#include "checksum/hex.h"
#include "output/bag_info.h"
#include "platform/directory_walk.h"
#include "platform/file_reader.h"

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
  std::vector<std::string> problems;  // written by the one thread that hashes it
};

// The files to hash, with the digest each manifest gives each file (empty
// where a manifest does not list it), in one table rather than a list per file.
struct Targets {
  explicit Targets(size_t manifests) : width(manifests) {}

  void Add(std::string_view path) {
    files.push_back(Target{path, -1, {}});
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

// RFC 8493 encodes only these three in manifest paths.
std::string percentDecoded(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '%' && i + 2 < path.size()) {
      const std::string code = lower(path.substr(i + 1, 2));
      const char decoded = code == "25" ? '%' : code == "0a" ? '\n' : code == "0d" ? '\r' : 0;
      if (decoded != 0) {
        out += decoded;
        i += 2;
        continue;
      }
    }
    out += path[i];
  }
  return out;
}

// A path that stays inside the bag: relative, no "." or ".." element.
bool insideBag(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view element = path.substr(start, end - start);
    if (element.empty() || element == "." || element == "..") return false;
    start = end + 1;
  }
  return true;
}

const checksum::Algorithm* algorithmNamed(std::string_view bag_name) {
  for (const checksum::Algorithm& algorithm : checksum::kAlgorithms) {
    if (!algorithm.bag_name.empty() && algorithm.bag_name == bag_name) return &algorithm;
  }
  return nullptr;
}

class Checker {
 public:
  Checker(const std::string& bag, const BagCheckOptions& options)
      : bag_(bag), options_(options) {}

  BagReport Run() {
    if (!ReadDeclaration()) return std::move(report_);
    if (!Walk()) return std::move(report_);
    std::vector<Manifest> manifests = ReadManifests("manifest-", true);
    std::vector<Manifest> tag_manifests = ReadManifests("tagmanifest-", false);
    if (manifests.empty()) Problem("", "manifest-<algorithm>.txt", "the bag has no payload manifest");
    if (!has_data_) Problem("data", "data", "the payload folder is missing");
    if (sizes_from_walk_) CheckPayloadOxum();
    Targets payload = Complete(manifests);
    Targets tags = TagTargets(tag_manifests);
    if (!options_.fast) {
      Hash(payload, manifests, true);
      if (!sizes_from_walk_ && PayloadSizes(payload)) CheckPayloadOxum();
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

  bool ReadDeclaration() {
    const Result<std::string> text = platform::ReadSmallFile(Full("bagit.txt"), 1 << 16);
    if (!text.ok()) {
      Unusable(bag_ + ": not a bag: " + text.message());
      return false;
    }
    const Result<std::vector<BagField>> fields = ParseBagInfo(text.value());
    const auto bad = [&](std::string_view why) { Problem("bagit.txt", "bagit.txt", why); };
    if (!fields.ok()) {
      bad("bad declaration: " + fields.message());
      return true;
    }
    const std::vector<BagField>& f = fields.value();
    if (f.size() != 2 || f[0].first != "BagIt-Version" || f[1].first != "Tag-File-Character-Encoding") {
      bad("bad declaration: it must be the two lines BagIt-Version and Tag-File-Character-Encoding");
      return true;
    }
    const std::string& version = f[0].second;
    const size_t dot = version.find('.');
    const auto digits = [](std::string_view s) {
      return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (dot == std::string::npos || !digits(version.substr(0, dot)) || !digits(version.substr(dot + 1))) {
      bad("bad declaration: BagIt-Version \"" + version + "\" is not M.N");
    }
    if (lower(f[1].second) != "utf-8") {
      bad("tag files are declared " + f[1].second + "; only UTF-8 tag files are read");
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
      if (entry.is_directory) return true;
      if (relative.starts_with("data/")) {
        report_.files += 1;
        // A regular file's size may come later, from reading it; a link's
        // is its own, whatever reading through it gives.
        if (entry.size >= 0) report_.octets += entry.size;
        walk_sized_.push_back(entry.size >= 0);
        const std::string_view kept = texts_.Keep(relative);
        on_disk_.emplace(kept, payload_files_.size());
        payload_files_.push_back(kept);
      } else {
        tag_files_.emplace(relative);
      }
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

  // The manifests of one kind at the top of the bag, in name order.
  std::vector<Manifest> ReadManifests(std::string_view prefix, bool payload) {
    std::vector<std::string> names;
    for (const std::string& name : tag_files_) {
      if (name.starts_with(prefix) && name.ends_with(".txt") && name.find('/') == std::string::npos) {
        names.push_back(name);
      }
    }
    std::vector<Manifest> manifests;
    for (const std::string& name : names) {
      Manifest manifest;
      manifest.name = name;
      const std::string bag_name = name.substr(prefix.size(), name.size() - prefix.size() - 4);
      manifest.algorithm = algorithmNamed(bag_name);
      if (manifest.algorithm == nullptr || !checksum::NewDigest(manifest.algorithm->label)) {
        report_.warnings.push_back(Full(name) + ": algorithm " + bag_name +
                                   " is not known here; its digests are not checked");
        manifest.algorithm = nullptr;
      }
      Result<std::string> text = platform::ReadSmallFile(Full(name), kMaxTagFileBytes);
      if (!text.ok()) {
        Problem(name, name, "cannot be read: " + text.message());
        continue;
      }
      manifest_texts_.push_back(std::move(text).value());
      ParseManifest(manifest_texts_.back(), payload, manifest);
      manifests.push_back(std::move(manifest));
    }
    return manifests;
  }

  void ParseManifest(std::string_view text, bool payload, Manifest& manifest) {
    int line_number = 0;
    while (!text.empty()) {
      ++line_number;
      const size_t end = text.find('\n');
      std::string_view line = text.substr(0, end);
      text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (line.empty()) continue;
      const auto where = [&](std::string_view what) {
        Problem(manifest.name, manifest.name,
                "line " + std::to_string(line_number) + ": " + std::string(what));
      };
      const size_t space = line.find_first_of(" \t");
      const size_t path_start = space == std::string_view::npos ? space : line.find_first_not_of(" \t", space);
      if (path_start == std::string_view::npos) {
        where("not \"<digest> <path>\"");
        continue;
      }
      const std::string_view digest = line.substr(0, space);
      const std::string_view raw = line.substr(path_start);
      if (!checksum::IsHex(digest)) {
        where("the digest \"" + std::string(digest) + "\" is not hexadecimal");
        continue;
      }
      // Kept apart only where decoding changed it.
      std::string_view path = raw;
      if (raw.find('%') != std::string_view::npos) {
        if (const std::string decoded = percentDecoded(raw); decoded != raw) path = texts_.Keep(decoded);
      }
      if (!insideBag(path) || (payload && !path.starts_with("data/")) ||
          (!payload && path.starts_with("data/"))) {
        where("the path \"" + std::string(raw) + "\" does not name a " +
              (payload ? "payload file" : "tag file") + " of the bag");
        continue;
      }
      const auto exists = [&](std::string_view name) {
        return payload ? on_disk_.contains(name) : tag_files_.contains(name);
      };
      if (path != raw && !exists(path) && exists(raw)) {
        report_.warnings.push_back(Full(manifest.name) + ": \"" + std::string(raw) +
                                   "\" read as a name holding \"%\", which the manifest did not "
                                   "percent-encode");
        path = raw;
      }
      manifest.entries.emplace_back(path, digest);
    }
  }

  // Without sizes from the walk, the payload's octets are the bytes each file
  // gave when read whole, and a status call's for the few that were not read
  // (listed nowhere, in no manifest this build can check, unreadable). False
  // when a size cannot be learned: that file has a problem line of its own,
  // and a Payload-Oxum compared without it would only add a second one.
  bool PayloadSizes(const Targets& payload) {
    std::string full = Full("");
    const size_t folder = full.size();
    for (size_t i = 0; i < payload.files.size(); ++i) {
      const Target& target = payload.files[i];
      if (walk_sized_[i]) continue;
      if (target.size >= 0) {
        report_.octets += target.size;
        continue;
      }
      full.resize(folder);
      full += target.path;
      const Result<int64_t> size = platform::EntrySize(full);
      if (!size.ok()) return false;
      report_.octets += size.value();
    }
    return true;
  }

  void CheckPayloadOxum() {
    if (!tag_files_.contains(std::string_view("bag-info.txt"))) return;
    const Result<std::string> text = platform::ReadSmallFile(Full("bag-info.txt"), kMaxTagFileBytes);
    if (!text.ok()) {
      Problem("bag-info.txt", "bag-info.txt", "cannot be read: " + text.message());
      return;
    }
    const Result<std::vector<BagField>> fields = ParseBagInfo(text.value());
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

  // Every payload file in every manifest, every listed file on disk; the
  // files to hash.
  Targets Complete(const std::vector<Manifest>& manifests) {
    // In walk order, so files are read in the order they stand.
    Targets targets(manifests.size());
    targets.files.reserve(payload_files_.size());
    targets.expected.reserve(payload_files_.size() * manifests.size());
    for (std::string_view path : payload_files_) targets.Add(path);
    for (size_t m = 0; m < manifests.size(); ++m) {
      for (const auto& [path, digest] : manifests[m].entries) {
        const auto found = on_disk_.find(path);
        if (found == on_disk_.end()) {
          Problem(path, path, "listed in " + manifests[m].name + ", missing from disk");
          continue;
        }
        targets.Expected(found->second, m) = digest;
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
      for (const auto& [path, digest] : manifests[m].entries) {
        if (!tag_files_.contains(path)) {
          Problem(path, path, "listed in " + manifests[m].name + ", missing from disk");
          continue;
        }
        auto [at, fresh] = index.emplace(path, targets.files.size());
        if (fresh) targets.Add(path);
        targets.Expected(at->second, m) = digest;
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
      platform::FileSeriesReader reader({buffer.get(), kReadBlock});
      std::vector<checksum::Digest*> active;
      // One path buffer per thread: the bag's folder, then each file's path.
      std::string full = Full("");
      const size_t folder = full.size();
      for (size_t i = 0, end = 0;; ++i) {
        if (progress != nullptr && progress->cancelled()) return;
        if (i == end) {
          i = next.fetch_add(run, std::memory_order_relaxed);
          if (i >= targets.files.size()) return;
          end = std::min(i + run, targets.files.size());
        }
        Target& target = targets.files[i];
        active.clear();
        for (size_t m = 0; m < manifests.size(); ++m) {
          if (digests[m] && !targets.Expected(i, m).empty()) {
            digests[m]->Reset();
            active.push_back(digests[m].get());
          }
        }
        if (active.empty()) continue;
        full.resize(folder);
        full += target.path;
        const Result<int64_t> read = reader.Read(full, [&](std::span<const uint8_t> block) {
          for (checksum::Digest* digest : active) digest->Write(block.data(), block.size());
          if (progress != nullptr) progress->Add(static_cast<int64_t>(block.size()));
        });
        if (!read.ok()) {
          target.problems.push_back(full + ": cannot be read: " + read.message());
          continue;
        }
        target.size = read.value();
        for (size_t m = 0; m < manifests.size(); ++m) {
          const std::string_view expected = targets.Expected(i, m);
          if (!digests[m] || expected.empty()) continue;
          const std::string actual = digests[m]->HexSum();
          if (!sameDigest(actual, expected)) {
            target.problems.push_back(full + ": " + std::string(manifests[m].algorithm->label) +
                                      " mismatch: " + manifests[m].name + " gives " +
                                      lower(expected) + ", the file's is " + actual);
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
    for (auto& [key, line] : keyed_) report_.problems.push_back(std::move(line));
    if (options_.progress != nullptr && options_.progress->cancelled()) {
      report_.problems.push_back("cancelled");
    }
    if (!report_.problems.empty()) report_.outcome = BagReport::Outcome::kInvalid;
  }

  const std::string bag_;
  const BagCheckOptions& options_;
  // A status call per entry is most of what a walk costs, and a full check
  // learns the payload's sizes by reading it anyway. The walk takes them
  // when nothing is read, or when progress needs the total before reading.
  const bool sizes_from_walk_ = options_.fast || options_.progress != nullptr;
  BagReport report_;
  bool has_data_ = false;
  TextArena texts_;                          // payload paths, decoded manifest paths
  std::deque<std::string> manifest_texts_;   // the manifests' entries point in here
  std::vector<std::string_view> payload_files_;            // in walk order
  std::vector<bool> walk_sized_;  // of each payload file: whether the walk gave its size
  std::unordered_map<std::string_view, size_t> on_disk_;   // payload file -> its position
  std::set<std::string, std::less<>> tag_files_;           // every other file, in name order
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
