#include "jobs/job.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "output/bagit.h"
#include "checksum/algorithms.h"
#include "checksum/uuid_generator.h"
#include "output/commit.h"
#include "jobs/hash_action.h"
#include "jobs/uuid_action.h"

namespace orvane {
namespace {

// The jobs other than checksums, whose keywords come from the algorithm table.
enum class Kind { kUuid, kIdentification, kArchiveIdentification, kCommit, kBagit };

struct Keyword {
  std::string_view keyword;
  Kind kind;
  uuidAction::Version version = uuidAction::Version::kV4;
};

constexpr std::array<Keyword, 7> kKeywords = {{
    {"uuid4", Kind::kUuid, uuidAction::Version::kV4},
    {"uuid6", Kind::kUuid, uuidAction::Version::kV6},
    {"uuid7", Kind::kUuid, uuidAction::Version::kV7},
    {"sondrel", Kind::kIdentification},
    {"sondrel-z", Kind::kArchiveIdentification},
    {"commit", Kind::kCommit},
    {"bagit", Kind::kBagit},
}};

const Keyword* findKeyword(std::string_view action) {
  for (const Keyword& k : kKeywords) {
    if (k.keyword == action) return &k;
  }
  return nullptr;
}

Result<std::unique_ptr<Action>> checksumAction(const checksum::Algorithm& algorithm) {
  std::unique_ptr<checksum::Digest> digest = algorithm.make();
  // A crypto library restricted to approved algorithms may refuse one.
  if (!digest) {
    return Status::Error("the " + std::string(algorithm.label) +
                         " checksum is not available in this build");
  }
  return std::unique_ptr<Action>(
      std::make_unique<hashAction>(std::string(algorithm.label), std::move(digest)));
}

Result<std::unique_ptr<Action>> identificationAction(const ActionFactory& identification) {
  if (!identification) {
    return Status::Error("format identification is not available in this build");
  }
  Result<std::unique_ptr<Action>> action = identification();
  if (action.ok() && !action.value()) {
    return Status::Error("format identification is not available in this build");
  }
  return action;
}

Status commitJob(Store& store, TaskProgress* progress) {
  if (store.Empty(v1::GRAPH_TYPE_OUTPUT)) return Status::Error("nothing to commit");
  Status s = Commit(store, progress);
  if (!s.ok()) return s;
  store.Purge(v1::GRAPH_TYPE_OUTPUT);
  return Status();
}

Status recordJob(Action& action, std::string_view filter, Store& store,
                 TaskProgress* progress) {
  store.AppendMetadata(kSchemaId, action.Schema());
  const std::vector<int32_t> ids = store.Ids(filter);
  const bool bytes = action.CountsBytes();
  if (progress != nullptr) {
    if (bytes) {
      progress->Start("bytes", store.FileBytes(ids));
    } else {
      progress->Start("records", static_cast<int64_t>(ids.size()));
    }
  }
  action.set_progress(progress);
  for (int32_t id : ids) {
    // Between records is the safe point: what is finished keeps its result.
    if (Status go_on = CheckCancelled(progress); !go_on.ok()) return go_on;
    std::optional<Record> record = store.Get(id);
    if (!record) continue;
    if (progress != nullptr) progress->SetCurrent(record->path);
    const size_t before = record->metadata.size();
    Status s = action.Do(*record, store);
    if (!s.ok()) return s;
    if (progress != nullptr && !bytes) progress->Add(1);
    for (size_t i = before; i < record->metadata.size(); ++i) {
      store.AppendMetadata(id, std::move(record->metadata[i]));
    }
  }
  return Status();
}

}  // namespace

Status Job(std::string_view action, std::string_view filter, Store& store,
           const ActionFactory& identification, const ActionFactory& archive_identification,
           TaskProgress* progress) {
  Result<std::unique_ptr<Action>> built = Status::Error("invalid action " + std::string(action));
  if (const checksum::Algorithm* algorithm = checksum::FindAlgorithmByKeyword(action)) {
    built = checksumAction(*algorithm);
  } else if (const Keyword* keyword = findKeyword(action)) {
    switch (keyword->kind) {
      case Kind::kCommit:
        return commitJob(store, progress);
      case Kind::kBagit:
        return Bagit(filter, store);
      case Kind::kUuid:
        built = std::unique_ptr<Action>(std::make_unique<uuidAction>(
            keyword->version, std::make_unique<checksum::UuidGenerator>()));
        break;
      case Kind::kIdentification:
        built = identificationAction(identification);
        break;
      case Kind::kArchiveIdentification:
        built = identificationAction(archive_identification);
        break;
    }
  }
  if (!built.ok()) return built.status();
  return recordJob(*built.value(), filter, store, progress);
}

}  // namespace orvane
