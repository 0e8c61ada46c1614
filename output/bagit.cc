#include "output/bagit.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <memory>
#include <vector>

#include "checksum/digest.h"
#include "output/commit.h"
#include "platform/log_line.h"

namespace orvane {
namespace {

// The 53 bytes archives receiving our bags have been given so far: no line
// break after the second line.
constexpr std::string_view kDeclaration =
    "BagIt-Version: 1.0\nTag-File-Character-Encoding: UTF-8";

constexpr std::string_view kNoAlgorithm = "need to run a checksum action before creating a bag";

// Bags nested deeper than this are refused rather than risk the stack, as each
// level builds its manifests from within the walk of the level around it.
constexpr size_t kMaxNesting = 64;

struct ManifestAlgorithm {
  std::string_view label;
  std::string_view file;
};

constexpr std::array<ManifestAlgorithm, 6> kAlgorithms = {{
    {"SHA512", "manifest-sha512.txt"},
    {"SHA256", "manifest-sha256.txt"},
    {"SHA1", "manifest-sha1.txt"},
    {"MD5", "manifest-md5.txt"},
    {"blake2b-512", "manifest-blake2b512.txt"},
    {"blake2b-256", "manifest-blake2b256.txt"},
}};

// The store keeps a virtual file's contents as bytes, yet a manifest must be
// built when it is committed, from the graph and the checksums as they are
// then. So a manifest's stored contents are a reference to what it lists; the
// leading NUL keeps it apart from the declaration, the only other contents the
// store is ever given.
constexpr std::string_view kManifestReference("\0orvane manifest\0", 17);

std::string manifestReference(std::string_view label, int32_t payload) {
  std::string reference(kManifestReference);
  reference += label;
  reference += '\0';
  reference += std::to_string(payload);
  return reference;
}

bool parseManifestReference(std::string_view contents, std::string* label, int32_t* payload) {
  if (!contents.starts_with(kManifestReference)) return false;
  contents.remove_prefix(kManifestReference.size());
  const size_t end = contents.find('\0');
  if (end == std::string_view::npos) return false;
  *label = std::string(contents.substr(0, end));
  const std::string_view digits = contents.substr(end + 1);
  const auto [rest, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), *payload);
  return error == std::errc() && rest == digits.data() + digits.size();
}

bool isFolder(int32_t typ) {
  return typ == v1::RECORD_TYPE_DIRECTORY || typ == v1::RECORD_TYPE_VIRTUAL_DIRECTORY;
}

bool isHex(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

// A line feed or carriage return in a name would split the manifest line, and
// a "%" would be read as the start of an escape.
std::string percentEncoded(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    if (c == '%') {
      out += "%25";
    } else if (c == '\n') {
      out += "%0A";
    } else if (c == '\r') {
      out += "%0D";
    } else {
      out += c;
    }
  }
  return out;
}

Record virtualRecord(v1::RecordType typ, std::string_view path) {
  Record record;
  record.typ = typ;
  record.path = std::string(path);
  return record;
}

// The algorithms every file below the payload folder carries, in table order.
std::vector<ManifestAlgorithm> manifestWalk(Store& store, int32_t payload) {
  std::vector<PathEntry> entries;
  for (const ManifestAlgorithm& algorithm : kAlgorithms) {
    PathEntry entry = PathEntry::make("orvane", "algorithm");
    entry.value = std::string(algorithm.label);
    entries.push_back(std::move(entry));
  }
  std::vector<size_t> chosen;  // positions in kAlgorithms
  bool first = true;
  // The walk is ended by an error once nothing is left to test; it is not one.
  (void)store.Walk(payload, v1::GRAPH_TYPE_OUTPUT, [&](Record& record, int32_t, int32_t) {
    if (record.typ != v1::RECORD_TYPE_FILE) return Status();
    if (first) {
      first = false;
      for (size_t i = 0; i < kAlgorithms.size(); ++i) {
        if (queryMetas(record.metadata, entries[i])) chosen.push_back(i);
      }
    } else {
      std::erase_if(chosen, [&](size_t i) { return !queryMetas(record.metadata, entries[i]); });
    }
    return chosen.empty() ? Status::Error("") : Status();
  });
  std::vector<ManifestAlgorithm> algorithms;
  for (size_t i : chosen) algorithms.push_back(kAlgorithms[i]);
  return algorithms;
}

Status contentsOf(Store& store, int32_t id, std::vector<int32_t>& building, std::string* contents);

// Builds the text of one manifest by walking its payload folder.
class ManifestBuilder {
 public:
  // `building`: the manifests whose text is being built, outermost first.
  ManifestBuilder(Store& store, std::string_view label, std::vector<int32_t>& building)
      : store_(store), label_(label), building_(building) {
    PathEntry checksum = PathEntry::make("orvane", "checksum");
    PathEntry algorithm = PathEntry::make("", "algorithm");
    algorithm.value = label_;
    checksum.contains = std::make_shared<const PathEntry>(std::move(algorithm));
    hashPath_ = Path{std::move(checksum), PathEntry::make("orvane", "hash")};
  }

  Status Build(int32_t id, int32_t payload, std::string* text) {
    if (std::find(building_.begin(), building_.end(), id) != building_.end()) {
      const std::optional<Record> manifest = store_.Get(id);
      return Status::Error("manifest \"" + (manifest ? outputName(*manifest) : std::to_string(id)) +
                           "\" lies inside the payload it lists");
    }
    if (building_.size() >= kMaxNesting) {
      return Status::Error("bags are nested more than " + std::to_string(kMaxNesting) + " deep");
    }
    building_.push_back(id);
    text->clear();
    Status s = store_.Walk(payload, v1::GRAPH_TYPE_OUTPUT,
                           [&](Record& record, int32_t child, int32_t depth) {
                             return Visit(record, child, depth, text);
                           });
    building_.pop_back();
    return s;
  }

 private:
  Status Visit(const Record& record, int32_t id, int32_t depth, std::string* text) {
    // Records below anything but a folder are refused by the commit itself.
    if (names_.size() < static_cast<size_t>(depth)) return Status();
    names_.resize(depth);
    if (isFolder(record.typ)) {
      names_.push_back(outputName(record));
      return Status();
    }
    std::string hash;
    if (record.typ == v1::RECORD_TYPE_FILE) {
      Status s = StoredHash(record, &hash);
      if (!s.ok()) return s;
    } else if (record.typ == v1::RECORD_TYPE_VIRTUAL_FILE) {
      Status s = ContentsHash(id, &hash);
      if (!s.ok()) return s;
    } else {
      return Status();
    }
    std::string path;
    for (const std::string& name : names_) path += name + "/";
    path += outputName(record);
    *text += hash + " " + percentEncoded(path) + "\n";
    return Status();
  }

  Status StoredHash(const Record& record, std::string* hash) {
    std::vector<std::string> found = getFieldValues(record.metadata, hashPath_);
    if (found.empty()) return Status::Error("missing " + label_ + " hash for " + record.path);
    // Hash values can be edited by clients, and one holding a line feed would
    // add manifest lines of its own.
    if (!isHex(found.front())) {
      return Status::Error("invalid " + label_ + " hash for " + record.path);
    }
    *hash = std::move(found.front());
    return Status();
  }

  // A virtual file in the payload belongs to a bag packed into this one; the
  // commit writes it into the payload, and every payload file must be listed.
  Status ContentsHash(int32_t id, std::string* hash) {
    std::string bytes;
    Status s = contentsOf(store_, id, building_, &bytes);
    if (!s.ok()) return s;
    if (!digest_) digest_ = checksum::NewDigest(label_);
    if (!digest_) return Status::Error("the " + label_ + " checksum is not available");
    digest_->Reset();
    digest_->Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    *hash = digest_->HexSum();
    return Status();
  }

  Store& store_;
  const std::string label_;
  std::vector<int32_t>& building_;
  Path hashPath_;
  std::unique_ptr<checksum::Digest> digest_;
  std::vector<std::string> names_;  // names_[d]: the on-disk name of the folder at depth d
};

Status contentsOf(Store& store, int32_t id, std::vector<int32_t>& building, std::string* contents) {
  std::optional<std::string> stored = store.Contents(id);
  if (!stored) {
    // Only packaging makes virtual files, and it stores contents for each; one
    // without is written empty rather than failing the whole commit.
    const std::optional<Record> record = store.Get(id);
    platform::LogLine("virtual file \"" + (record ? outputName(*record) : std::to_string(id)) +
                      "\" has no contents; writing it empty");
    contents->clear();
    return Status();
  }
  std::string label;
  int32_t payload = 0;
  if (!parseManifestReference(*stored, &label, &payload)) {
    *contents = std::move(*stored);
    return Status();
  }
  return ManifestBuilder(store, label, building).Build(id, payload, contents);
}

}  // namespace

Status Bagit(std::string_view filter, Store& store) {
  auto lock = store.Lock();
  const int32_t payload =
      store.PutChild(kOutputRootId, virtualRecord(v1::RECORD_TYPE_VIRTUAL_DIRECTORY, "data"),
                     v1::GRAPH_TYPE_OUTPUT);
  store.AdoptChildren(kOutputRootId, payload, v1::GRAPH_TYPE_OUTPUT);
  const int32_t declaration =
      store.PutChild(kOutputRootId, virtualRecord(v1::RECORD_TYPE_VIRTUAL_FILE, "bagit.txt"),
                     v1::GRAPH_TYPE_OUTPUT);
  store.PutContents(declaration, std::string(kDeclaration));
  const std::vector<ManifestAlgorithm> chosen = manifestWalk(store, payload);
  if (chosen.empty()) return Status::Error(std::string(kNoAlgorithm));
  for (const ManifestAlgorithm& algorithm : chosen) {
    const int32_t manifest =
        store.PutChild(kOutputRootId, virtualRecord(v1::RECORD_TYPE_VIRTUAL_FILE, algorithm.file),
                       v1::GRAPH_TYPE_OUTPUT);
    store.PutContents(manifest, manifestReference(algorithm.label, payload));
  }
  return Status();
}

Status virtualFileContents(Store& store, int32_t id, std::string* contents) {
  std::vector<int32_t> building;
  return contentsOf(store, id, building, contents);
}

}  // namespace orvane
