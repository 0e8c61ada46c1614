#include "jobs/job.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/mutex.h"
#include "base/ordered_pool.h"
#include "platform/local_time.h"

#include "output/bagit.h"
#include "checksum/algorithms.h"
#include "checksum/uuid_generator.h"
#include "output/commit.h"
#include "jobs/hash_action.h"
#include "store/field_names.h"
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

// The checksum algorithms a keyword names: one ("sha256") or several
// separated by commas ("md5,sha256"), which one read of each file serves.
// None when any is unknown, empty or repeated: the job then fails before a
// file is read.
std::optional<std::vector<const checksum::Algorithm*>> checksumAlgorithms(std::string_view action) {
  std::vector<const checksum::Algorithm*> algorithms;
  for (size_t start = 0;;) {
    const size_t comma = action.find(',', start);
    const std::string_view keyword =
        action.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    const checksum::Algorithm* algorithm = checksum::FindAlgorithmByKeyword(keyword);
    if (algorithm == nullptr ||
        std::find(algorithms.begin(), algorithms.end(), algorithm) != algorithms.end()) {
      return std::nullopt;
    }
    algorithms.push_back(algorithm);
    if (comma == std::string_view::npos) return algorithms;
    start = comma + 1;
  }
}

Result<std::unique_ptr<Action>> checksumAction(const std::vector<const checksum::Algorithm*>& algorithms) {
  std::vector<hashAction::Algorithm> digests;
  for (const checksum::Algorithm* algorithm : algorithms) {
    std::unique_ptr<checksum::Digest> digest = algorithm->make();
    // A crypto library restricted to approved algorithms may refuse one.
    if (!digest) {
      return Status::Error("the " + std::string(algorithm->label) +
                           " checksum is not available in this build");
    }
    digests.push_back({std::string(algorithm->label), std::move(digest)});
  }
  return std::unique_ptr<Action>(std::make_unique<hashAction>(std::move(digests)));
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

Status commitJob(Store& store, TaskProgress* progress, unsigned threads) {
  if (store.Empty(v1::GRAPH_TYPE_OUTPUT)) return Status::Error("nothing to commit");
  // A verified copy mostly waits on the disk, so each thread keeps several
  // in flight.
  Status s = Commit(store, progress, 4 * std::max(1u, threads));
  if (!s.ok()) return s;
  store.Purge(v1::GRAPH_TYPE_OUTPUT);
  return Status();
}

// What one record came to on a worker thread: the new nodes of its copy and
// the report values they add, or the error that stops the job.
struct RecordOutcome {
  int32_t id = 0;
  std::string path;
  Status status;
  std::vector<MetaNode> nodes;
  ReportValues reports;
};

// A count of records with the first 20 of them named, as a summary lists
// them: "a, b, c and 4 more".
class FirstNamed {
 public:
  void Add(std::string name) {
    if (++count_ <= kNamed) named_.push_back(std::move(name));
  }
  int64_t count() const { return count_; }
  std::string Text() const {
    std::string text;
    for (size_t i = 0; i < named_.size(); ++i) text += (i == 0 ? "" : ", ") + named_[i];
    if (count_ > kNamed) text += " and " + std::to_string(count_ - kNamed) + " more";
    return text;
  }

 private:
  static constexpr int64_t kNamed = 20;
  int64_t count_ = 0;
  std::vector<std::string> named_;
};

// The records whose earlier answer a job's result took the place of, for
// the job's summary. Only identification answers again today, hence the
// words.
class AnsweredAgain {
 public:
  void Add(std::string_view path, bool same) {
    ++again_;
    if (!same) changed_.Add(std::string(path));
  }

  // Empty when no record had an earlier answer.
  std::string Summary() const {
    if (again_ == 0) return {};
    std::string text = std::to_string(again_) + (again_ == 1 ? " file" : " files") + " identified again; ";
    if (changed_.count() == 0) return text + "none changed its answer";
    return text + std::to_string(changed_.count()) +
           (changed_.count() == 1 ? " changed its answer: " : " changed their answer: ") + changed_.Text();
  }

 private:
  int64_t again_ = 0;
  FirstNamed changed_;
};

// Puts one record's result into the store under one hold of its lock. The
// counts of the earlier nodes a new one replaces are taken back before the
// new counts are added: a value a client wrote itself was never counted,
// and taken back after, it would eat the new count.
void keepResult(const Action& action, Store& store, RecordOutcome& out, AnsweredAgain& again) {
  const std::unique_lock<RecursiveMutex> lock = store.Lock();
  for (MetaNode& node : out.nodes) {
    if (!action.Replaces(node)) {
      store.AppendMetadata(out.id, std::move(node));
      continue;
    }
    const MetaNode later = node;  // shares its lists, copies little
    const std::vector<MetaNode> earlier = store.ReplaceMetadata(
        out.id, [&action](const MetaNode& n) { return action.Replaces(n); }, std::move(node));
    if (earlier.empty()) continue;
    ReportValues counted;
    for (const MetaNode& e : earlier) action.CountedBy(e, counted);
    counted.forEach([&](std::string_view key, std::string_view value) { store.TakeBackReport(key, value); });
    again.Add(out.path, action.SameAnswer(earlier.back(), later));
  }
  out.reports.forEach([&](std::string_view key, std::string_view value) { store.AddReport(key, value); });
}

// The records a job could not do, for its summary when it goes on past them.
class Failures {
 public:
  void Add(std::string_view path, const std::string& message) {
    failed_.Add(std::string(path) + " (" + message + ")");
  }
  void Succeeded() { ++succeeded_; }

  std::string Summary() const {
    std::string text = std::to_string(succeeded_) + " succeeded, " + std::to_string(failed_.count()) + " failed";
    return failed_.count() == 0 ? text : text + ": " + failed_.Text();
  }

 private:
  int64_t succeeded_ = 0;
  FirstNamed failed_;
};

// ("orvane", "error") nodes of the action `keyword`.
bool isErrorOf(const MetaNode& node, std::string_view keyword) {
  if (node.field.ns != names().orvane || node.field.name != names().error) return false;
  for (const MetaNode& child : node.children) {
    if (child.field.name == names().action) return child.field.value == keyword;
  }
  return false;
}

MetaNode errorNode(std::string_view keyword, const std::string& message) {
  MetaNode node{Field::make("orvane", "error", ""), {}};
  node.children.push_back(MetaNode{Field::make("orvane", "action", keyword), {}});
  node.children.push_back(MetaNode{Field::make("orvane", "message", message), {}});
  node.children.push_back(MetaNode{Field::make("orvane", "failed_at", platform::NowRfc3339Local()), {}});
  return node;
}

// Whether the record is in the input or the output graph: what the user
// kept. The roots and the schema record are the workspace's own.
bool isKept(Store& store, int32_t id) {
  return id < kFirstAddedId || store.Parent(v1::GRAPH_TYPE_INPUT, id) != 0 ||
         store.Parent(v1::GRAPH_TYPE_OUTPUT, id) != 0;
}

Status recordJob(const ActionFactory& make, unsigned threads, std::string_view filter, Store& store,
                 TaskProgress* progress, std::string_view keyword, const JobScope& scope) {
  // One action per thread: an action keeps per-job state (a digest, an
  // engine) that only one thread may use at a time.
  std::vector<std::unique_ptr<Action>> actions;
  for (unsigned t = 0; t < std::max(1u, threads); ++t) {
    Result<std::unique_ptr<Action>> built = make();
    if (!built.ok()) {
      if (t == 0) return built.status();
      break;  // the threads that could be equipped do the work
    }
    actions.push_back(std::move(built).value());
  }
  for (MetaNode& node : actions[0]->Schema()) store.AppendMetadata(kSchemaId, std::move(node));
  std::vector<int32_t> ids = store.Ids(filter);
  if (scope.kept_only) std::erase_if(ids, [&](int32_t id) { return !isKept(store, id); });
  const bool bytes = actions[0]->CountsBytes();
  if (progress != nullptr) {
    if (bytes) {
      progress->Start("bytes", store.FileBytes(ids));
    } else {
      progress->Start("records", static_cast<int64_t>(ids.size()));
    }
  }
  for (auto& action : actions) action->set_progress(progress);

  // Each worker thread takes an action of its own from here.
  Mutex free_mu;
  std::vector<Action*> free_actions;
  for (auto& action : actions) free_actions.push_back(action.get());
  EarliestCurrent current(progress);

  Status result;
  AnsweredAgain again;
  Failures failures;
  ForEachOrdered<RecordOutcome>(
      ids.size(), static_cast<unsigned>(actions.size()),
      [&](size_t i) {
        RecordOutcome out;
        out.id = ids[i];
        // Before each record is the safe point: what is finished keeps its
        // result.
        if (out.status = CheckCancelled(progress); !out.status.ok()) return out;
        std::optional<Record> record = store.Get(ids[i]);
        if (!record) return out;
        current.Started(i, record->path);
        Action* action;
        {
          MutexLock lock(&free_mu);
          action = free_actions.back();
          free_actions.pop_back();
        }
        const size_t before = record->metadata.size();
        out.status = action->Do(*record, out.reports);
        {
          MutexLock lock(&free_mu);
          free_actions.push_back(action);
        }
        current.Finished(i);
        if (out.status.ok()) {
          out.nodes.assign(std::make_move_iterator(record->metadata.begin() + static_cast<ptrdiff_t>(before)),
                           std::make_move_iterator(record->metadata.end()));
        }
        out.path = std::move(record->path);
        return out;
      },
      [&](size_t, RecordOutcome& out) {
        if (!out.status.ok()) {
          // A cancel stops the job whatever the scope: it is no fault of
          // the record's.
          if (!scope.keep_going || !CheckCancelled(progress).ok()) {
            result = out.status;
            return false;
          }
          failures.Add(out.path, out.status.message());
          if (progress != nullptr && !bytes) progress->Add(1);
          const std::unique_lock<RecursiveMutex> lock = store.Lock();
          store.ReplaceMetadata(
              out.id, [&](const MetaNode& n) { return isErrorOf(n, keyword); },
              errorNode(keyword, out.status.message()));
          return true;
        }
        failures.Succeeded();
        if (progress != nullptr && !bytes) progress->Add(1);
        if (out.nodes.empty() && out.reports.empty()) return true;
        const std::unique_lock<RecursiveMutex> lock = store.Lock();
        // What this action failed with before is mended by its success.
        store.ReplaceMetadata(out.id, [&](const MetaNode& n) { return isErrorOf(n, keyword); }, std::nullopt);
        keepResult(*actions[0], store, out, again);
        return true;
      });
  if (result.ok() && progress != nullptr) {
    std::string summary = again.Summary();
    if (scope.keep_going) summary = failures.Summary() + (summary.empty() ? "" : "; " + summary);
    if (!summary.empty()) progress->SetSummary(summary);
  }
  return result;
}

}  // namespace

Status Job(std::string_view action, std::string_view filter, Store& store,
           const ActionFactory& identification, const ActionFactory& archive_identification,
           TaskProgress* progress, unsigned threads, const JobScope& scope) {
  if (const auto algorithms = checksumAlgorithms(action)) {
    return recordJob([&] { return checksumAction(*algorithms); }, threads, filter, store, progress,
                     action, scope);
  }
  const Keyword* keyword = findKeyword(action);
  if (keyword == nullptr) return Status::Error("invalid action " + std::string(action));
  switch (keyword->kind) {
    case Kind::kCommit:
      return commitJob(store, progress, threads);
    case Kind::kBagit:
      return Bagit(filter, store);
    case Kind::kUuid:
      // One generator for the whole job: version 6 and 7 UUIDs must rise
      // in record order.
      return recordJob(
          [&]() -> Result<std::unique_ptr<Action>> {
            return std::unique_ptr<Action>(std::make_unique<uuidAction>(
                keyword->version, std::make_unique<checksum::UuidGenerator>()));
          },
          1, filter, store, progress, action, scope);
    case Kind::kIdentification:
      return recordJob([&] { return identificationAction(identification); }, threads, filter, store,
                       progress, action, scope);
    case Kind::kArchiveIdentification:
      return recordJob([&] { return identificationAction(archive_identification); }, threads,
                       filter, store, progress, action, scope);
  }
  return Status::Error("invalid action " + std::string(action));
}

}  // namespace orvane
