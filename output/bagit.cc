#include "output/bagit.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "checksum/algorithms.h"
#include "checksum/hex.h"
#include "base/wire_text.h"
#include "output/bag_info.h"
#include "output/bag_profile.h"
#include "platform/local_time.h"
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

// A bag declares its tag files UTF-8, so a manifest line can only name a path
// that is; a plain copy keeps such names as they are.
Status notUtf8(std::string_view path) {
  return Status::Error("this name is not UTF-8: rename it in the output: " + std::string(path));
}

// The first payload path below the output root, as it will stand in the bag
// ("data/..."), whose names are not all UTF-8.
Status checkNamesAreUtf8(Store& store) {
  std::vector<std::string> folders{"data"};
  return store.Walk(kOutputRootId, v1::GRAPH_TYPE_OUTPUT, [&](const Record& record, int32_t, int32_t depth) {
    if (depth == 0) return Status();
    if (folders.size() < static_cast<size_t>(depth)) return Status();
    folders.resize(depth);
    const std::string path = folders.back() + "/" + outputName(record);
    if (!isUtf8(path)) return notUtf8(path);
    if (isContainer(&record)) folders.push_back(path);
    return Status();
  });
}

Record virtualRecord(v1::RecordType typ, std::string_view path) {
  Record record;
  record.typ = typ;
  record.path = std::string(path);
  return record;
}

// The manifest algorithms every file below the payload folder carries, in
// table order.
std::vector<const checksum::Algorithm*> manifestWalk(Store& store, int32_t payload) {
  std::vector<const checksum::Algorithm*> candidates;
  std::vector<PathEntry> entries;
  for (const checksum::Algorithm& algorithm : checksum::kAlgorithms) {
    if (algorithm.bag_name.empty()) continue;
    candidates.push_back(&algorithm);
    PathEntry entry = PathEntry::make("orvane", "algorithm");
    entry.value = std::string(algorithm.label);
    entries.push_back(std::move(entry));
  }
  std::vector<size_t> chosen;  // positions in candidates
  bool first = true;
  // The walk holds no failure: it only stops once nothing is left to test.
  (void)store.Walk(payload, v1::GRAPH_TYPE_OUTPUT, [&](const Record& record, int32_t, int32_t) {
    if (record.typ != v1::RECORD_TYPE_FILE) return Status();
    if (first) {
      first = false;
      for (size_t i = 0; i < candidates.size(); ++i) {
        if (queryMetas(record.metadata, entries[i])) chosen.push_back(i);
      }
    } else {
      std::erase_if(chosen, [&](size_t i) { return !queryMetas(record.metadata, entries[i]); });
    }
    return chosen.empty() ? Status::Stop() : Status();
  });
  std::vector<const checksum::Algorithm*> algorithms;
  for (size_t i : chosen) algorithms.push_back(candidates[i]);
  return algorithms;
}

Result<std::string> contentsOf(Store& store, int32_t id, std::vector<int32_t>& building,
                               const TransferLayout* layout);

// Builds the text of one manifest by walking its payload folder.
class ManifestBuilder {
 public:
  // `building`: the manifests whose text is being built, outermost first.
  // `layout`: how the commit lays out the payload it lists, when it lays it
  // out as a transfer.
  ManifestBuilder(Store& store, std::string_view label, std::vector<int32_t>& building,
                  const TransferLayout* layout)
      : store_(store), label_(label), building_(building), layout_(layout) {
    PathEntry checksum = PathEntry::make("orvane", "checksum");
    PathEntry algorithm = PathEntry::make("", "algorithm");
    algorithm.value = label_;
    checksum.contains = std::make_shared<const PathEntry>(std::move(algorithm));
    hashPath_ = Path{std::move(checksum), PathEntry::make("orvane", "hash")};
  }

  Result<std::string> Build(int32_t id, int32_t payload) {
    if (std::find(building_.begin(), building_.end(), id) != building_.end()) {
      const std::optional<Record> manifest = store_.Get(id);
      return Status::Error("manifest \"" + (manifest ? outputName(*manifest) : std::to_string(id)) +
                           "\" lies inside the payload it lists");
    }
    if (building_.size() >= kMaxNesting) {
      return Status::Error("bags are nested more than " + std::to_string(kMaxNesting) + " deep");
    }
    building_.push_back(id);
    std::string text;
    Status s = store_.Walk(payload, v1::GRAPH_TYPE_OUTPUT,
                           [&](const Record& record, int32_t child, int32_t depth) {
                             return Visit(record, child, depth, text);
                           });
    building_.pop_back();
    if (!s.ok()) return s;
    if (layout_ != nullptr && layout_->payload == payload && !payload_name_.empty()) {
      // The files the layout adds lie in the payload as well.
      for (const auto& [name, bytes] : layout_->files) {
        const Result<std::string> hash = BytesHash(bytes);
        if (!hash.ok()) return hash.status();
        text += hash.value() + " " + percentEncoded(payload_name_ + "/" + name) + "\n";
      }
    }
    return text;
  }

 private:
  Status Visit(const Record& record, int32_t id, int32_t depth, std::string& text) {
    // Records below anything but a folder are refused by the commit itself.
    if (names_.size() < static_cast<size_t>(depth)) return Status();
    names_.resize(depth);
    if (isContainer(&record)) {
      names_.push_back(outputName(record));
      if (depth == 0 && layout_ != nullptr && layout_->payload == id) {
        payload_name_ = names_.back();
        names_.back() += "/" + layout_->objects;
      }
      return Status();
    }
    Result<std::string> hash = Status::Error("");
    if (record.typ == v1::RECORD_TYPE_FILE) {
      hash = StoredHash(record);
    } else if (record.typ == v1::RECORD_TYPE_VIRTUAL_FILE) {
      hash = ContentsHash(id);
    } else {
      return Status();
    }
    if (!hash.ok()) return hash.status();
    std::string path;
    for (const std::string& name : names_) path += name + "/";
    path += outputName(record);
    if (!isUtf8(path)) return notUtf8(path);
    text += hash.value() + " " + percentEncoded(path) + "\n";
    return Status();
  }

  Result<std::string> StoredHash(const Record& record) {
    std::vector<std::string> found = getFieldValues(record.metadata, hashPath_);
    if (found.empty()) return Status::Error("missing " + label_ + " hash for " + record.path);
    // Hash values can be edited by clients, and one holding a line feed would
    // add manifest lines of its own.
    if (!checksum::IsHex(found.front())) {
      return Status::Error("invalid " + label_ + " hash for " + record.path);
    }
    return std::move(found.front());
  }

  // A virtual file in the payload belongs to a bag packed into this one; the
  // commit writes it into the payload, and every payload file must be listed.
  Result<std::string> ContentsHash(int32_t id) {
    const Result<std::string> bytes = contentsOf(store_, id, building_, nullptr);
    if (!bytes.ok()) return bytes;
    return BytesHash(bytes.value());
  }

  Result<std::string> BytesHash(const std::string& bytes) {
    if (!digest_) digest_ = checksum::NewDigest(label_);
    if (!digest_) return Status::Error("the " + label_ + " checksum is not available");
    digest_->Reset();
    digest_->Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return digest_->HexSum();
  }

  Store& store_;
  const std::string label_;
  std::vector<int32_t>& building_;
  const TransferLayout* layout_;
  std::string payload_name_;  // set once the layout's payload folder is met
  Path hashPath_;
  std::unique_ptr<checksum::Digest> digest_;
  std::vector<std::string> names_;  // names_[d]: the on-disk name of the folder at depth d
};

Result<std::string> contentsOf(Store& store, int32_t id, std::vector<int32_t>& building,
                               const TransferLayout* layout) {
  std::optional<VirtualContents> stored = store.Contents(id);
  if (!stored) {
    // Only packaging makes virtual files, and it stores contents for each; one
    // without is written empty rather than failing the whole commit.
    const std::optional<Record> record = store.Get(id);
    platform::LogLine("virtual file \"" + (record ? outputName(*record) : std::to_string(id)) +
                      "\" has no contents; writing it empty");
    return std::string();
  }
  if (const ManifestOf* manifest = std::get_if<ManifestOf>(&*stored)) {
    return ManifestBuilder(store, manifest->algorithm, building, layout).Build(id, manifest->payload);
  }
  if (std::string* bytes = std::get_if<std::string>(&*stored)) return std::move(*bytes);
  const std::optional<Record> record = store.Get(id);
  return Status::Error((record ? outputName(*record) : std::to_string(id)) +
                       " describes what a commit writes, and is built only by it");
}

// What the user asked of the bag through the output root's fields of
// namespace "bagit": bag-info fields, and the profile to meet.
struct BagRequest {
  std::vector<BagField> fields;  // in the order set
  std::string profile;           // the profile's path; empty: none
  bool metadata = false;         // any "bagit" field at all
};

constexpr std::string_view kBagNamespace = "bagit";
constexpr std::string_view kProfileField = "profile";
constexpr std::string_view kProfileIdentifier = "BagIt-Profile-Identifier";

Result<BagRequest> readRequest(Store& store) {
  BagRequest request;
  const std::optional<Record> root = store.Get(kOutputRootId);
  if (!root) return request;
  for (const MetaNode& node : root->metadata) {
    if (!node.hasField() || node.field.nsText() != kBagNamespace) continue;
    request.metadata = true;
    const std::string label(node.field.nameText());
    if (label == kProfileField) {
      request.profile = node.field.value;
      continue;
    }
    if (Status s = CheckBagField(label, node.field.value); !s.ok()) return s;
    if (label == kPayloadOxum) {
      return Status::Error("bag-info field \"Payload-Oxum\" is counted by the commit from what it "
                           "writes: remove it from the output");
    }
    request.fields.emplace_back(label, node.field.value);
  }
  return request;
}

// A bag with bag-info.txt describes bytes only its own commit knows, so it
// cannot be listed in the manifests of a bag around it.
Status checkNoBagInfoInside(Store& store) {
  return store.Walk(kOutputRootId, v1::GRAPH_TYPE_OUTPUT, [&](const Record& record, int32_t id, int32_t) {
    if (record.typ != v1::RECORD_TYPE_VIRTUAL_FILE) return Status();
    const std::optional<VirtualContents> stored = store.Contents(id);
    if (stored && std::holds_alternative<BagInfoOf>(*stored)) {
      return Status::Error("the output already holds a bag with bag-info.txt, which cannot be "
                           "packed into another bag: commit it first");
    }
    return Status();
  });
}

// The payload as the bag will list it: "data/..." paths and the bytes the
// store knows of.
void listPayload(Store& store, PlannedBag& bag) {
  std::vector<std::string> folders{"data"};
  (void)store.Walk(kOutputRootId, v1::GRAPH_TYPE_OUTPUT, [&](const Record& record, int32_t, int32_t depth) {
    if (depth == 0 || folders.size() < static_cast<size_t>(depth)) return Status();
    folders.resize(depth);
    const std::string path = folders.back() + "/" + outputName(record);
    if (isContainer(&record)) {
      folders.push_back(path);
    } else if (record.typ == v1::RECORD_TYPE_FILE || record.typ == v1::RECORD_TYPE_VIRTUAL_FILE) {
      bag.payload_files.push_back(path);
      if (record.typ == v1::RECORD_TYPE_FILE && record.size > 0) bag.payload_octets += record.size;
    }
    return Status();
  });
}

std::string manifestName(std::string_view prefix, const checksum::Algorithm& algorithm) {
  return std::string(prefix) + std::string(algorithm.bag_name) + ".txt";
}

// Checks the bag about to be made against the requested profile; narrows
// `chosen` to the algorithms the profile allows.
Status meetProfile(Store& store, BagRequest& request,
                   std::vector<const checksum::Algorithm*>& chosen) {
  const Result<BagProfile> loaded = LoadBagProfile(request.profile);
  if (!loaded.ok()) return loaded.status();
  const BagProfile& profile = loaded.value();
  if (profile.manifests_allowed) {
    std::vector<const checksum::Algorithm*> allowed;
    for (const checksum::Algorithm* algorithm : chosen) {
      const std::string name(algorithm->bag_name);
      if (std::find(profile.manifests_allowed->begin(), profile.manifests_allowed->end(), name) !=
          profile.manifests_allowed->end()) {
        allowed.push_back(algorithm);
      }
    }
    // With none allowed, the bag keeps them all and the check says why.
    if (!allowed.empty()) chosen = std::move(allowed);
  }
  bool named = false;
  for (const BagField& field : request.fields) named = named || field.first == kProfileIdentifier;
  if (!named && !profile.identifier.empty()) {
    request.fields.emplace_back(kProfileIdentifier, profile.identifier);
  }
  PlannedBag bag;
  // The fields as bag-info.txt will hold them; the commit fills in the count.
  const std::string date = platform::NowRfc3339Local().substr(0, 10);
  listPayload(store, bag);
  // Read back from the text, so the check sees exactly what will be written.
  Result<std::vector<BagField>> info = ParseBagInfo(BagInfoText(
      request.fields, date, bag.payload_octets, static_cast<int64_t>(bag.payload_files.size())));
  if (!info.ok()) return info.status();
  bag.info = std::move(info).value();
  bag.tag_files = {"bagit.txt", "bag-info.txt"};
  for (const checksum::Algorithm* algorithm : chosen) {
    bag.manifests.emplace_back(algorithm->bag_name);
    bag.tag_manifests.emplace_back(algorithm->bag_name);
    bag.tag_files.push_back(manifestName("manifest-", *algorithm));
  }
  for (const checksum::Algorithm* algorithm : chosen) {
    bag.tag_files.push_back(manifestName("tagmanifest-", *algorithm));
  }
  const std::vector<std::string> unmet = UnmetRequirements(profile, bag);
  if (unmet.empty()) return Status();
  std::string message = "the bag would not meet profile " + request.profile + ":";
  for (const std::string& line : unmet) message += "\n" + line;
  return Status::Error(std::move(message));
}

}  // namespace

Status Bagit(std::string_view filter, Store& store) {
  auto lock = store.Lock();
  // Everything that would make the bag invalid is found before the graph is
  // touched, so a refused bag leaves the arrangement as it was.
  std::vector<const checksum::Algorithm*> chosen = manifestWalk(store, kOutputRootId);
  if (chosen.empty()) return Status::Error(std::string(kNoAlgorithm));
  if (Status names = checkNamesAreUtf8(store); !names.ok()) return names;
  if (Status inside = checkNoBagInfoInside(store); !inside.ok()) return inside;
  Result<BagRequest> request = readRequest(store);
  if (!request.ok()) return request.status();
  if (!request.value().profile.empty()) {
    if (Status met = meetProfile(store, request.value(), chosen); !met.ok()) return met;
  }
  const int32_t payload = store.PutChild(
      kOutputRootId, virtualRecord(v1::RECORD_TYPE_VIRTUAL_DIRECTORY, "data"), v1::GRAPH_TYPE_OUTPUT);
  store.AdoptChildren(kOutputRootId, payload, v1::GRAPH_TYPE_OUTPUT);
  const int32_t declaration = store.PutChild(
      kOutputRootId, virtualRecord(v1::RECORD_TYPE_VIRTUAL_FILE, "bagit.txt"), v1::GRAPH_TYPE_OUTPUT);
  store.PutContents(declaration, std::string(kDeclaration));
  std::vector<int32_t> tag_files{declaration};
  for (const checksum::Algorithm* algorithm : chosen) {
    const int32_t manifest =
        store.PutChild(kOutputRootId,
                       virtualRecord(v1::RECORD_TYPE_VIRTUAL_FILE, manifestName("manifest-", *algorithm)),
                       v1::GRAPH_TYPE_OUTPUT);
    store.PutContents(manifest, ManifestOf{std::string(algorithm->label), payload});
    tag_files.push_back(manifest);
  }
  if (!request.value().metadata) return Status();
  // After the manifests, so the commit writes it, and the tag manifests
  // after it, once what they describe is on disk.
  const int32_t info = store.PutChild(
      kOutputRootId, virtualRecord(v1::RECORD_TYPE_VIRTUAL_FILE, "bag-info.txt"), v1::GRAPH_TYPE_OUTPUT);
  store.PutContents(info, BagInfoOf{std::move(request.value().fields), payload});
  tag_files.insert(tag_files.begin() + 1, info);
  for (const checksum::Algorithm* algorithm : chosen) {
    const int32_t manifest = store.PutChild(
        kOutputRootId,
        virtualRecord(v1::RECORD_TYPE_VIRTUAL_FILE, manifestName("tagmanifest-", *algorithm)),
        v1::GRAPH_TYPE_OUTPUT);
    store.PutContents(manifest, TagManifestOf{std::string(algorithm->label), tag_files});
  }
  return Status();
}

Result<std::string> TagManifestText(std::string_view label,
                                    const std::vector<std::pair<std::string, std::string>>& files) {
  std::unique_ptr<checksum::Digest> digest = checksum::NewDigest(label);
  if (!digest) return Status::Error("the " + std::string(label) + " checksum is not available");
  std::string text;
  for (const auto& [name, bytes] : files) {
    digest->Reset();
    digest->Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    text += digest->HexSum() + " " + percentEncoded(name) + "\n";
  }
  return text;
}

Result<std::string> virtualFileContents(Store& store, int32_t id, const TransferLayout* layout) {
  std::vector<int32_t> building;
  return contentsOf(store, id, building, layout);
}

}  // namespace orvane
