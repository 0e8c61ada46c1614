#include "tools/bag_maker.h"

#include <algorithm>
#include <thread>

#include "checksum/algorithms.h"
#include "jobs/ingest.h"
#include "jobs/job.h"
#include "output/bag_profile.h"
#include "platform/directories.h"
#include "platform/directory_walk.h"
#include "platform/output_folder.h"
#include "store/mem_store.h"

namespace orvane {
namespace {

MakeBagOutcome refused(std::string message) { return {MakeBagOutcome::Kind::kRefused, std::move(message)}; }
MakeBagOutcome failed(std::string message) { return {MakeBagOutcome::Kind::kFailed, std::move(message)}; }

// The algorithm named by its job keyword, its BagIt name or its label.
const checksum::Algorithm* manifestAlgorithm(std::string_view name) {
  for (const checksum::Algorithm& algorithm : checksum::kAlgorithms) {
    if (algorithm.keyword == name || algorithm.label == name ||
        (!algorithm.bag_name.empty() && algorithm.bag_name == name)) {
      return &algorithm;
    }
  }
  return nullptr;
}

// The checksum job's keywords, comma-separated, or why the request cannot
// have them.
Result<std::string> checksumJob(const std::vector<std::string>& names) {
  const std::vector<std::string> chosen = names.empty() ? std::vector<std::string>{"sha256", "sha512"} : names;
  std::vector<const checksum::Algorithm*> seen;
  std::string keywords;
  for (const std::string& name : chosen) {
    const checksum::Algorithm* algorithm = manifestAlgorithm(name);
    if (algorithm == nullptr) return Status::Error("unknown algorithm " + name);
    if (algorithm->bag_name.empty()) return Status::Error("algorithm " + name + " makes no BagIt manifest");
    if (std::find(seen.begin(), seen.end(), algorithm) != seen.end()) {
      return Status::Error("algorithm " + name + " given twice");
    }
    seen.push_back(algorithm);
    if (!keywords.empty()) keywords += ',';
    keywords += algorithm->keyword;
  }
  return keywords;
}

Status checkRequest(const MakeBagRequest& request) {
  if (request.source.empty() || request.dest.empty()) return Status::Error("SOURCE and DEST are needed");
  for (const auto& [label, value] : request.info) {
    if (Status s = CheckBagField(label, value); !s.ok()) return s;
    if (label == kPayloadOxum) {
      return Status::Error("bag-info field \"Payload-Oxum\" is counted from what is written");
    }
  }
  if (!request.profile.empty()) {
    if (Result<BagProfile> profile = LoadBagProfile(request.profile); !profile.ok()) return profile.status();
  }
  if (Result<int64_t> source = platform::EntrySize(request.source); !source.ok()) return source.status();
  const Result<bool> free = platform::AbsentOrEmptyFolder(request.dest);
  if (!free.ok()) return free.status();
  if (!free.value()) return Status::Error(request.dest + ": already holds something: a bag is made only where there is nothing");
  return Status();
}

// Every record below the one SOURCE made (itself, for a file), in the input
// graph: what moves to the output, the same as ticking it all in the desktop.
std::vector<int32_t> payloadRecords(Store& store) {
  std::vector<int32_t> ids;
  (void)store.Walk(kInputRootId, v1::GRAPH_TYPE_INPUT, [&](const Record& record, int32_t id, int32_t depth) {
    if (depth == 1 && record.typ != v1::RECORD_TYPE_DIRECTORY) ids.push_back(id);
    if (depth >= 2) ids.push_back(id);
    return Status();
  });
  return ids;
}

bool holdsFiles(Store& store) {
  bool files = false;
  (void)store.Walk(kOutputRootId, v1::GRAPH_TYPE_OUTPUT, [&](const Record& record, int32_t, int32_t) {
    files = files || record.typ == v1::RECORD_TYPE_FILE;
    return files ? Status::Stop() : Status();
  });
  return files;
}

}  // namespace

MakeBagOutcome MakeBag(const MakeBagRequest& request, const MakeBagStep& step) {
  const Result<std::string> keywords = checksumJob(request.algorithms);
  if (!keywords.ok()) return refused(keywords.message());
  if (Status s = checkRequest(request); !s.ok()) return refused(s.message());
  const unsigned threads =
      request.threads != 0 ? request.threads : std::max(1u, std::thread::hardware_concurrency());

  // A link to a folder, named on the command line, stands for the folder,
  // as it would for cp; a trailing "/" makes the walk take it so.
  std::string source = request.source;
  if (!source.ends_with('/') && platform::ReadFolderSource(source)) source += '/';

  MemStore store;
  TaskProgress adding;
  if (step) step("adding", &adding);
  if (Status s = AddPath(source, store, &adding, threads > 1 ? 2 : 1); !s.ok()) {
    return failed(s.message());
  }
  store.LinkRecords(v1::GRAPH_TYPE_OUTPUT, v1::GRAPH_TYPE_INPUT, -1, payloadRecords(store), false);
  if (!holdsFiles(store)) return failed(request.source + ": holds no file to bag");

  store.UpdateField(kOutputRootId, nullptr, true, Field::make("orvane", "output_location", request.dest));
  const auto set = [&](std::string_view label, std::string_view value) {
    store.UpdateField(kOutputRootId, nullptr, false, Field::make("bagit", std::string(label), std::string(value)));
  };
  for (const auto& [label, value] : request.info) set(label, value);
  // Its value is the one a bag is given anyway; set, it makes every bag
  // carry bag-info.txt and tag manifests, which a bag for transfer wants.
  if (std::none_of(request.info.begin(), request.info.end(),
                   [](const BagField& field) { return field.first == kBagSoftwareAgent; })) {
    set(kBagSoftwareAgent, BagSoftwareAgent());
  }
  if (!request.profile.empty()) set("profile", request.profile);

  TaskProgress hashing;
  if (step) step("checksums", &hashing);
  if (Status s = Job(keywords.value(), "", store, nullptr, nullptr, &hashing, threads); !s.ok()) {
    return failed(s.message());
  }
  if (Status s = Job("bagit", "", store); !s.ok()) return failed(s.message());
  TaskProgress writing;
  if (step) step("writing", &writing);
  if (Status s = Job("commit", "", store, nullptr, nullptr, &writing, threads); !s.ok()) {
    return failed(s.message());
  }
  return {MakeBagOutcome::Kind::kMade, writing.Read().summary};
}

}  // namespace orvane
