#include "jobs/job.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "output/bagit.h"
#include "checksum/digest.h"
#include "checksum/uuid_generator.h"
#include "output/commit.h"
#include "jobs/hash_action.h"
#include "jobs/uuid_action.h"

namespace orvane {
namespace {

enum class Kind { kChecksum, kUuid, kIdentification, kCommit, kBagit };

struct Keyword {
  std::string_view keyword;
  Kind kind;
  std::string_view label;  // the checksum's label; empty for the others
  uuidAction::Version version = uuidAction::Version::kV4;
};

constexpr std::array<Keyword, 14> kKeywords = {{
    {"crc", Kind::kChecksum, "CRC"},
    {"md5", Kind::kChecksum, "MD5"},
    {"sha1", Kind::kChecksum, "SHA1"},
    {"xx64", Kind::kChecksum, "XXH64"},
    {"sha256", Kind::kChecksum, "SHA256"},
    {"sha512", Kind::kChecksum, "SHA512"},
    {"blake256", Kind::kChecksum, "blake2b-256"},
    {"blake512", Kind::kChecksum, "blake2b-512"},
    {"uuid4", Kind::kUuid, "", uuidAction::Version::kV4},
    {"uuid6", Kind::kUuid, "", uuidAction::Version::kV6},
    {"uuid7", Kind::kUuid, "", uuidAction::Version::kV7},
    {"sondrel", Kind::kIdentification, ""},
    {"commit", Kind::kCommit, ""},
    {"bagit", Kind::kBagit, ""},
}};

const Keyword* findKeyword(std::string_view action) {
  for (const Keyword& k : kKeywords) {
    if (k.keyword == action) return &k;
  }
  return nullptr;
}

Status buildAction(const Keyword& keyword, const ActionFactory& identification,
                   std::unique_ptr<Action>* action) {
  switch (keyword.kind) {
    case Kind::kChecksum: {
      std::unique_ptr<checksum::Digest> digest = checksum::NewDigest(keyword.label);
      // A crypto library restricted to approved algorithms may refuse one.
      if (!digest) {
        return Status::Error("the " + std::string(keyword.label) +
                             " checksum is not available in this build");
      }
      *action = std::make_unique<hashAction>(std::string(keyword.label), std::move(digest));
      return Status();
    }
    case Kind::kUuid:
      *action = std::make_unique<uuidAction>(keyword.version,
                                             std::make_unique<checksum::UuidGenerator>());
      return Status();
    case Kind::kIdentification: {
      if (!identification) {
        return Status::Error("format identification is not available in this build");
      }
      Status s = identification(action);
      if (s.ok() && !*action) {
        return Status::Error("format identification is not available in this build");
      }
      return s;
    }
    case Kind::kCommit:
    case Kind::kBagit:
      break;
  }
  return Status::Error("invalid action " + std::string(keyword.keyword));
}

Status commitJob(Store& store) {
  if (store.Empty(v1::GRAPH_TYPE_OUTPUT)) return Status::Error("nothing to commit");
  Status s = Commit(store);
  if (!s.ok()) return s;
  store.Purge(v1::GRAPH_TYPE_OUTPUT);
  return Status();
}

Status recordJob(Action& action, std::string_view filter, Store& store) {
  store.AppendMetadata(kSchemaId, action.Schema());
  for (int32_t id : store.Ids(filter)) {
    std::optional<Record> record = store.Get(id);
    if (!record) continue;
    const size_t before = record->metadata.size();
    Status s = action.Do(*record, store);
    if (!s.ok()) return s;
    for (size_t i = before; i < record->metadata.size(); ++i) {
      store.AppendMetadata(id, std::move(record->metadata[i]));
    }
  }
  return Status();
}

}  // namespace

Status Job(std::string_view action, std::string_view filter, Store& store,
           const ActionFactory& identification) {
  const Keyword* keyword = findKeyword(action);
  if (keyword == nullptr) return Status::Error("invalid action " + std::string(action));
  if (keyword->kind == Kind::kCommit) return commitJob(store);
  if (keyword->kind == Kind::kBagit) return Bagit(filter, store);
  std::unique_ptr<Action> built;
  Status s = buildAction(*keyword, identification, &built);
  if (!s.ok()) return s;
  return recordJob(*built, filter, store);
}

}  // namespace orvane
