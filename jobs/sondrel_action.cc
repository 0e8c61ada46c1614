#include "jobs/sondrel_action.h"

#include <map>
#include <string>
#include <utility>

#include "identification/byte_source.h"

namespace orvane {
namespace {

MetaNode node(std::string_view ns, std::string_view name, std::string_view value) {
  return MetaNode{Field::make(ns, name, value), {}};
}

}  // namespace

sondrelAction::sondrelAction(std::unique_ptr<identification::Identifier> engine)
    : engine_(std::move(engine)) {}

MetaNode sondrelAction::Header() const {
  MetaNode top = node("orvane", "format_identification", "");
  top.children.push_back(node("sondrel", "signature_details", engine_->SignatureDetails()));
  top.children.push_back(node("sondrel", "version", identification::kEngineVersion));
  return top;
}

Status sondrelAction::Do(Record& record, Store& store) {
  if (record.typ != v1::RECORD_TYPE_FILE) return Status();
  std::unique_ptr<identification::FileSource> source;
  Status s = identification::FileSource::Open(record.path, &source);
  if (!s.ok()) return s;
  const identification::IdentifyResult result = engine_->Identify(*source, record.path, "");
  source.reset();

  const std::vector<std::string>& names = identification::Identifier::FieldNames();
  MetaNode identifications = node("sondrel", "identifications", "");
  std::map<std::string, int> per_namespace;
  std::string ids;
  for (const identification::Identification& id : result.identifications) {
    MetaNode one = node("sondrel", "identification", "");
    for (size_t k = 1; k < id.size() && k < names.size(); ++k) {
      one.children.push_back(node(id[0], names[k], id[k]));
      if (names[k] == "id" || names[k] == "mime" || names[k] == "class") {
        store.AddReport(names[k], id[k]);
      }
    }
    ++per_namespace[id[0]];
    identifications.children.push_back(std::move(one));
  }
  if (result.identifications.size() > 1) {
    for (const auto& [ns, count] : per_namespace) {
      if (count < 2) continue;
      std::string joined;
      for (const identification::Identification& id : result.identifications) {
        if (id[0] != ns) continue;
        if (!joined.empty()) joined += '+';
        joined += id[1];
      }
      store.AddReport("multiple", joined);
    }
  }
  MetaNode top = Header();
  top.children.push_back(std::move(identifications));
  record.metadata.push_back(std::move(top));
  return Status();
}

MetaNode sondrelAction::Schema() const {
  MetaNode top = Header();
  MetaNode identifications = node("sondrel", "identifications", "");
  MetaNode one = node("sondrel", "identification", "");
  const std::vector<std::string>& names = identification::Identifier::FieldNames();
  for (size_t k = 1; k < names.size(); ++k) one.children.push_back(node("pronom", names[k], ""));
  identifications.children.push_back(std::move(one));
  top.children.push_back(std::move(identifications));
  return top;
}

Status NewSondrelAction(std::unique_ptr<Action>* action) {
  std::unique_ptr<identification::Identifier> engine;
  Status s = identification::Identifier::LoadBuiltin(&engine);
  if (!s.ok()) return Status::Error("signature set: " + s.message());
  *action = std::make_unique<sondrelAction>(std::move(engine));
  return Status();
}

}  // namespace orvane
