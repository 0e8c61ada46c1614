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

hashAction::hashAction(std::string label, std::unique_ptr<checksum::Digest> digest)
    : label_(std::move(label)), digest_(std::move(digest)) {}

Status hashAction::Do(Record& record, Store& store) {
  if (record.typ != v1::RECORD_TYPE_FILE) return Status();
  // Built per call: a path resolves its names to symbols when made, and
  // "algorithm" may only have been interned since the previous record.
  const Path algorithm = makePath({{"orvane", "algorithm"}});
  for (const std::string& value : getFieldValues(record.metadata, algorithm)) {
    if (value == label_) {
      if (progress() != nullptr) progress()->Add(std::max<int64_t>(record.size, 0));
      return Status();
    }
  }
  Result<std::string> hex = checksum::HashFile(*digest_, record.path, progress());
  if (!hex.ok()) return hex.status();
  MetaNode node = leaf("checksum", "");
  node.children.push_back(leaf("algorithm", label_));
  node.children.push_back(leaf("hash", hex.value()));
  node.children.push_back(leaf("calculated_at", platform::NowRfc3339Local()));
  record.metadata.push_back(std::move(node));
  store.AddReport(report::kDuplicatesKey, hex.value());
  digest_->Reset();
  return Status();
}

MetaNode hashAction::Schema() const {
  // The algorithm is named so that the schema tells the groups of several
  // checksum jobs apart.
  MetaNode node = leaf("checksum", "");
  node.children.push_back(leaf("algorithm", label_));
  for (std::string_view name : {"hash", "calculated_at"}) {
    node.children.push_back(leaf(name, ""));
  }
  return node;
}

}  // namespace orvane
