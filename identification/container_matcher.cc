#include "identification/container_matcher.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>

#include "identification/matcher.h"
#include "identification/ole2_reader.h"
#include "identification/zip_reader.h"

namespace orvane::identification {
namespace {

// The budget of one entry's signature search, as for a file.
constexpr int64_t kEntryBudget = 1 << 20;

// A container's files by path, read once each however many signatures name
// them.
class Contents {
 public:
  virtual ~Contents() = default;
  virtual bool Has(const std::string& path) = 0;
  // Fills bytes and whether they are the whole file.
  virtual bool Read(const std::string& path, std::string* bytes, bool* whole) = 0;

  const std::pair<std::string, bool>* Cached(const std::string& path) {
    auto it = cache_.find(path);
    if (it != cache_.end()) return &it->second;
    std::pair<std::string, bool> entry;
    if (!Read(path, &entry.first, &entry.second)) return nullptr;
    return &cache_.emplace(path, std::move(entry)).first->second;
  }

 private:
  std::map<std::string, std::pair<std::string, bool>> cache_;
};

class ZipContents : public Contents {
 public:
  explicit ZipContents(std::unique_ptr<ZipReader> zip) : zip_(std::move(zip)) {}
  bool Has(const std::string& path) override { return zip_->Has(path); }
  bool Read(const std::string& path, std::string* bytes, bool* whole) override {
    return zip_->Read(path, kContainerEntryCap, bytes, whole).ok();
  }

 private:
  std::unique_ptr<ZipReader> zip_;
};

class Ole2Contents : public Contents {
 public:
  explicit Ole2Contents(std::unique_ptr<Ole2Reader> ole) : ole_(std::move(ole)) {
    for (const Ole2Entry& e : ole_->entries()) by_path_.emplace(e.path, &e);
  }
  bool Has(const std::string& path) override { return by_path_.count(path) > 0; }
  bool Read(const std::string& path, std::string* bytes, bool* whole) override {
    auto it = by_path_.find(path);
    if (it == by_path_.end() || !it->second->is_stream) return false;
    if (!ole_->ReadStream(*it->second, kContainerEntryCap, bytes).ok()) return false;
    *whole = bytes->size() == it->second->size;
    return true;
  }

 private:
  std::unique_ptr<Ole2Reader> ole_;
  std::map<std::string, const Ole2Entry*> by_path_;
};

bool FileMatches(const SignatureSet& set, const ContainerFile& file, Contents& contents) {
  if (!contents.Has(file.path)) return false;
  if (file.signatures.empty()) return true;
  const std::pair<std::string, bool>* entry = contents.Cached(file.path);
  if (entry == nullptr) return false;
  const auto* data = reinterpret_cast<const uint8_t*>(entry->first.data());
  FileView view = WholeView(data, entry->first.size());
  if (!entry->second) {
    // Only the start was read: the end is unknown, so nothing can match
    // from it.
    view.size = ~uint64_t{0} >> 4;
    view.tail = Window{data, 0, 0};
  }
  for (const Signature& sig : file.signatures) {
    Budget budget(kEntryBudget);
    if (MatchSignature(set, sig, view, budget, nullptr)) return true;
  }
  return false;
}

}  // namespace

Result<std::vector<uint32_t>> MatchContainer(const SignatureSet& set, ContainerType type,
                                             ByteSource& source) {
  std::unique_ptr<Contents> contents;
  if (type == ContainerType::kZip) {
    Result<std::unique_ptr<ZipReader>> zip = ZipReader::Open(source);
    if (!zip.ok()) return zip.status();
    contents = std::make_unique<ZipContents>(std::move(zip).value());
  } else {
    Result<std::unique_ptr<Ole2Reader>> ole = Ole2Reader::Open(source);
    if (!ole.ok()) return ole.status();
    contents = std::make_unique<Ole2Contents>(std::move(ole).value());
  }
  std::vector<uint32_t> formats;
  for (const ContainerSignature& sig : set.containers) {
    if (sig.type != type) continue;
    bool all = true;
    for (const ContainerFile& file : sig.files) {
      if (!FileMatches(set, file, *contents)) {
        all = false;
        break;
      }
    }
    if (!all) continue;
    for (uint32_t f : sig.formats) {
      if (std::find(formats.begin(), formats.end(), f) == formats.end()) formats.push_back(f);
    }
  }
  return formats;
}

}  // namespace orvane::identification
