#include "jobs/hash_action.h"

#include <algorithm>
#include <utility>

#include "base/report_names.h"
#include "checksum/hash_file.h"
#include "platform/local_time.h"

namespace orvane {
namespace {

MetaNode leaf(std::string_view name, std::string_view value) {
  return MetaNode{Field::make("orvane", name, value), {}};
}

}  // namespace

hashAction::hashAction(std::vector<Algorithm> algorithms) : algorithms_(std::move(algorithms)) {}

Status hashAction::Do(Record& record, ReportValues& reports) {
  if (record.typ != v1::RECORD_TYPE_FILE) return Status();
  // Built per call: a path resolves its names to symbols when made, and
  // "algorithm" may only have been interned since the previous record.
  const Path algorithm = makePath({{"orvane", "algorithm"}});
  const std::vector<std::string> present = getFieldValues(record.metadata, algorithm);
  std::vector<const Algorithm*> wanted;
  std::vector<checksum::Digest*> digests;
  for (const Algorithm& a : algorithms_) {
    if (std::find(present.begin(), present.end(), a.label) != present.end()) continue;
    wanted.push_back(&a);
    digests.push_back(a.digest.get());
  }
  if (wanted.empty()) {
    if (progress() != nullptr) progress()->Add(std::max<int64_t>(record.size, 0));
    return Status();
  }
  Result<std::vector<std::string>> hexes = checksum::HashFile(digests, record.path, progress());
  if (!hexes.ok()) return hexes.status();
  const std::string now = platform::NowRfc3339Local();
  for (size_t i = 0; i < wanted.size(); ++i) {
    MetaNode node = leaf("checksum", "");
    node.children.push_back(leaf("algorithm", wanted[i]->label));
    node.children.push_back(leaf("hash", hexes.value()[i]));
    node.children.push_back(leaf("calculated_at", now));
    record.metadata.push_back(std::move(node));
    reports.emplace_back(report::kDuplicatesKey, std::move(hexes.value()[i]));
  }
  return Status();
}

std::vector<MetaNode> hashAction::Schema() const {
  // Each template names its algorithm, so that the schema tells the groups
  // of several checksum jobs apart.
  std::vector<MetaNode> schema;
  for (const Algorithm& a : algorithms_) {
    MetaNode node = leaf("checksum", "");
    node.children.push_back(leaf("algorithm", a.label));
    for (std::string_view name : {"hash", "calculated_at"}) {
      node.children.push_back(leaf(name, ""));
    }
    schema.push_back(std::move(node));
  }
  return schema;
}

}  // namespace orvane
