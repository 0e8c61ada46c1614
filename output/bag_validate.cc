#include "output/bag_validate.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <memory>
#include <optional>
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

struct Manifest {
  std::string name;                               // "manifest-sha256.txt"
  const checksum::Algorithm* algorithm = nullptr;  // null: not one this build knows
  std::vector<std::pair<std::string, std::string>> entries;  // path in the bag, digest
};

// One file to hash, with the digest each manifest gives it (empty where a
// manifest does not list it).
struct Target {
  std::string path;  // in the bag
  std::vector<std::string> expected;
  std::vector<std::string> problems;  // written by the one thread that hashes it
};

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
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
    CheckPayloadOxum();
    std::vector<Target> payload = Complete(manifests);
    std::vector<Target> tags = TagTargets(tag_manifests);
    if (!options_.fast) {
      Hash(payload, manifests, true);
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
    const std::string data = Full("data");
    const Status walked = platform::WalkTree(bag_, [&](const platform::WalkEntry& entry) {
      if (entry.path.size() <= bag_.size()) return true;  // the bag itself
      std::string relative(entry.path.substr(bag_.size() + (bag_.back() == '/' ? 0 : 1)));
      if (relative == "data") {
        has_data_ = entry.is_directory;
        if (!has_data_) Problem("data", "data", "the payload folder is not a folder");
        return true;
      }
      if (entry.is_directory) return true;
      if (relative.starts_with("data/")) {
        report_.files += 1;
        report_.octets += entry.size;
        on_disk_.emplace(relative, payload_files_.size());
        payload_files_.push_back(std::move(relative));
      } else {
        tag_files_.emplace(std::move(relative), entry.size);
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
    for (const auto& [name, size] : tag_files_) {
      if (name.starts_with(prefix) && name.ends_with(".txt") && name.find('/') == std::string::npos) {
        names.push_back(name);
      }
    }
    std::sort(names.begin(), names.end());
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
      const Result<std::string> text = platform::ReadSmallFile(Full(name), kMaxTagFileBytes);
      if (!text.ok()) {
        Problem(name, name, "cannot be read: " + text.message());
        continue;
      }
      ParseManifest(text.value(), payload, manifest);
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
      std::string path = percentDecoded(raw);
      if (!insideBag(path) || (payload && !path.starts_with("data/")) ||
          (!payload && path.starts_with("data/"))) {
        where("the path \"" + std::string(raw) + "\" does not name a " +
              (payload ? "payload file" : "tag file") + " of the bag");
        continue;
      }
      const auto exists = [&](const std::string& name) {
        return payload ? on_disk_.contains(name) : tag_files_.contains(name);
      };
      if (path != raw && !exists(path) && exists(std::string(raw))) {
        report_.warnings.push_back(Full(manifest.name) + ": \"" + std::string(raw) +
                                   "\" read as a name holding \"%\", which the manifest did not "
                                   "percent-encode");
        path = std::string(raw);
      }
      manifest.entries.emplace_back(std::move(path), lower(digest));
    }
  }

  void CheckPayloadOxum() {
    if (!tag_files_.contains("bag-info.txt")) return;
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
  std::vector<Target> Complete(const std::vector<Manifest>& manifests) {
    // In walk order, so files are read in the order they stand.
    std::vector<Target> targets;
    targets.reserve(payload_files_.size());
    for (std::string& path : payload_files_) {
      targets.push_back(Target{std::move(path), std::vector<std::string>(manifests.size()), {}});
    }
    for (size_t m = 0; m < manifests.size(); ++m) {
      for (const auto& [path, digest] : manifests[m].entries) {
        const auto found = on_disk_.find(path);
        if (found == on_disk_.end()) {
          Problem(path, path, "listed in " + manifests[m].name + ", missing from disk");
          continue;
        }
        targets[found->second].expected[m] = digest;
      }
    }
    for (Target& target : targets) {
      for (size_t m = 0; m < manifests.size(); ++m) {
        if (target.expected[m].empty()) {
          Problem(target.path, target.path, "not in " + manifests[m].name);
        }
      }
    }
    return targets;
  }

  std::vector<Target> TagTargets(const std::vector<Manifest>& manifests) {
    std::vector<Target> targets;
    std::unordered_map<std::string, size_t> index;
    for (size_t m = 0; m < manifests.size(); ++m) {
      for (const auto& [path, digest] : manifests[m].entries) {
        if (!tag_files_.contains(path)) {
          Problem(path, path, "listed in " + manifests[m].name + ", missing from disk");
          continue;
        }
        auto [at, fresh] = index.emplace(path, targets.size());
        if (fresh) targets.push_back(Target{path, std::vector<std::string>(manifests.size()), {}});
        targets[at->second].expected[m] = digest;
      }
    }
    return targets;
  }

  // Reads each target once for all its manifests, on several threads.
  void Hash(std::vector<Target>& targets, const std::vector<Manifest>& manifests, bool payload) {
    if (targets.empty()) return;
    TaskProgress* progress = payload ? options_.progress : nullptr;
    if (progress != nullptr) progress->Start("bytes", report_.octets);
    unsigned threads = options_.threads != 0 ? options_.threads : std::thread::hardware_concurrency();
    threads = std::clamp(threads, 1u, kMaxThreads);
    threads = static_cast<unsigned>(std::min<size_t>(threads, targets.size()));
    std::atomic<size_t> next{0};
    const auto work = [&] {
      std::vector<std::unique_ptr<checksum::Digest>> digests;
      for (const Manifest& manifest : manifests) {
        digests.push_back(manifest.algorithm ? checksum::NewDigest(manifest.algorithm->label)
                                             : nullptr);
      }
      const auto buffer = std::make_unique<uint8_t[]>(kReadBlock);
      std::vector<checksum::Digest*> active;
      for (;;) {
        if (progress != nullptr && progress->cancelled()) return;
        const size_t i = next.fetch_add(1, std::memory_order_relaxed);
        if (i >= targets.size()) return;
        Target& target = targets[i];
        active.clear();
        for (size_t m = 0; m < manifests.size(); ++m) {
          if (digests[m] && !target.expected[m].empty()) {
            digests[m]->Reset();
            active.push_back(digests[m].get());
          }
        }
        if (active.empty()) continue;
        const Result<int64_t> read = platform::ReadFileThrough(
            Full(target.path), {buffer.get(), kReadBlock}, [&](std::span<const uint8_t> block) {
              for (checksum::Digest* digest : active) digest->Write(block.data(), block.size());
              if (progress != nullptr) progress->Add(static_cast<int64_t>(block.size()));
            });
        if (!read.ok()) {
          target.problems.push_back(Full(target.path) + ": cannot be read: " + read.message());
          continue;
        }
        for (size_t m = 0; m < manifests.size(); ++m) {
          if (!digests[m] || target.expected[m].empty()) continue;
          const std::string actual = digests[m]->HexSum();
          if (actual != target.expected[m]) {
            target.problems.push_back(Full(target.path) + ": " +
                                      std::string(manifests[m].algorithm->label) + " mismatch: " +
                                      manifests[m].name + " gives " + target.expected[m] +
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

  void Finish(std::vector<Target>& payload, std::vector<Target>& tags) {
    for (std::vector<Target>* targets : {&payload, &tags}) {
      for (Target& target : *targets) {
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
  BagReport report_;
  bool has_data_ = false;
  std::vector<std::string> payload_files_;              // in walk order
  std::unordered_map<std::string, size_t> on_disk_;     // payload file -> its position
  std::unordered_map<std::string, int64_t> tag_files_;  // every other file: size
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
