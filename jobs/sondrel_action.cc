#include "jobs/sondrel_action.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string_view>
#include <string>
#include <utility>

#include "base/report_names.h"
#include "identification/archive_walker.h"
#include "identification/byte_source.h"

namespace orvane {
namespace {

MetaNode node(std::string_view ns, std::string_view name, std::string_view value) {
  return MetaNode{Field::make(ns, name, value), {}};
}

// The report that counts an identification field's values; empty for a field
// no report counts.
std::string_view reportKeyOf(std::string_view field) {
  if (field == "id") return report::kFileFormatKey;
  if (field == "mime") return report::kMimeTypeKey;
  if (field == "class") return report::kFormatClassKey;
  return {};
}

// Equal results hash equal; Known.ids tells equal results apart from
// colliding ones.
size_t resultHash(const std::vector<identification::Identification>& found) {
  size_t hash = found.size();
  for (const identification::Identification& id : found) {
    for (const std::string& text : id) {
      hash = (hash * 1099511628211u) ^ std::hash<std::string_view>{}(text);
    }
    hash = hash * 1099511628211u + id.size();
  }
  return hash;
}

bool sameTree(const MetaNode& a, const MetaNode& b) {
  if (a.field.ns != b.field.ns || a.field.name != b.field.name || a.field.value != b.field.value) {
    return false;
  }
  if (a.children.sharesWith(b.children)) return true;
  if (a.children.size() != b.children.size()) return false;
  for (size_t i = 0; i < a.children.size(); ++i) {
    if (!sameTree(a.children[i], b.children[i])) return false;
  }
  return true;
}

}  // namespace

// Every record of a large job gets nodes with the same few names: they are
// interned once here, since interning takes a lock that all the job's threads
// share, and the per-field report keys are looked up once.
sondrelAction::sondrelAction(std::unique_ptr<identification::Identifier> engine, bool archives)
    : engine_(std::move(engine)),
      archives_(archives),
      orvane_(intern("orvane")),
      format_identification_(intern("format_identification")),
      sondrel_(intern("sondrel")),
      identifications_(intern("identifications")),
      identification_(intern("identification")),
      member_(intern("member")) {
  header_ = node("orvane", "format_identification", "");
  header_.children.push_back(node("sondrel", "signature_details", engine_->SignatureDetails()));
  header_.children.push_back(node("sondrel", "version", identification::kEngineVersion));
  for (const std::string& name : identification::Identifier::FieldNames()) {
    field_names_.push_back({intern(name), reportKeyOf(name)});
    if (!field_names_.back().second.empty()) ++reported_fields_;
  }
}

Symbol sondrelAction::namespaceSymbol(const std::string& ns) {
  for (const auto& [text, symbol] : namespaces_) {
    if (text == ns) return symbol;
  }
  namespaces_.emplace_back(ns, intern(ns));
  return namespaces_.back().second;
}

// (sondrel, `name`) holding one (sondrel, identification) per identification,
// each value added to `reports` when given. The identifications are moved
// from, as they are not needed after.
MetaNode sondrelAction::identificationsNode(std::string_view name,
                                            std::vector<identification::Identification>& found,
                                            ReportValues* reports) {
  MetaNode identifications{Field{sondrel_, intern(name), {}}, {}};
  MetaList& list = identifications.children.edit();
  list.reserve(found.size());
  for (identification::Identification& id : found) {
    const size_t fields = std::min(id.size(), field_names_.size());
    MetaNode one{Field{sondrel_, identification_, {}}, {}};
    MetaList& values = one.children.edit();
    values.reserve(fields > 0 ? fields - 1 : 0);
    const Symbol ns = id.empty() ? sondrel_ : namespaceSymbol(id[0]);
    for (size_t k = 1; k < fields; ++k) {
      const auto& [field, report_key] = field_names_[k];
      if (reports != nullptr && !report_key.empty()) reports->emplace_back(report_key, id[k]);
      values.push_back(MetaNode{Field{ns, field, std::move(id[k])}, {}});
    }
    list.push_back(std::move(one));
  }
  return identifications;
}

// The file's ("orvane", "format_identification") node, its report values
// appended to `reports`. The identifications are moved from.
MetaNode sondrelAction::resultNode(const std::string& path, std::vector<identification::FileReport>& walked,
                                   ReportValues& reports) {
  std::vector<identification::Identification>& own = walked[0].identifications;
  // A file without a signature may have dozens of candidates by its
  // extension; growing the list one value at a time cost a twentieth of a job.
  reports.reserve(reports.own().size() + 1 + reported_fields_ * own.size());
  // Several identifications within one namespace are counted joined, before
  // the identifications move into the nodes.
  if (own.size() > 1) {
    std::map<std::string, int> per_namespace;
    for (const identification::Identification& id : own) ++per_namespace[id[0]];
    for (const auto& [ns, count] : per_namespace) {
      if (count < 2) continue;
      std::string joined;
      for (const identification::Identification& id : own) {
        if (id[0] != ns) continue;
        if (!joined.empty()) joined += '+';
        joined += id[1];
      }
      reports.emplace_back(report::kMultipleKey, std::move(joined));
    }
  }

  // The archive's own identifications carry any warning of its walk.
  MetaNode top = header_;
  MetaList& children = top.children.edit();
  children.reserve(2 + walked.size());
  children.push_back(identificationsNode("identifications", own, &reports));
  for (size_t i = 1; i < walked.size(); ++i) {
    MetaNode member{Field{sondrel_, member_, walked[i].path.substr(path.size() + 2)}, {}};
    // Named apart from the file's own "identifications", so that a field
    // path or query for the file's formats never picks up its members'.
    member.children.push_back(
        identificationsNode("member_identifications", walked[i].identifications, nullptr));
    children.push_back(std::move(member));
  }
  return top;
}

Status sondrelAction::Do(Record& record, ReportValues& reports) {
  if (record.typ != v1::RECORD_TYPE_FILE) return Status();
  Result<std::unique_ptr<identification::FileSource>> source =
      identification::FileSource::Open(record.path);
  if (!source.ok()) return source.status();
  identification::IdentifyResult result = engine_->Identify(*source.value(), record.path, "");
  // An answer from bytes that could not all be read, or that changed under
  // the reading, is no answer for this file: the record fails as a checksum
  // of it would.
  if (!result.error.ok()) return result.error;
  if (Status same = source.value()->CheckUnchanged(); !same.ok()) return same;

  std::vector<identification::FileReport> walked(1);
  walked[0].path = record.path;
  walked[0].identifications = std::move(result.identifications);
  if (archives_) {
    identification::WalkArchive(*engine_, *source.value(), nullptr, {}, &walked);
  }
  source.value().reset();
  // The engine reads only what it needs of a file; the file counts whole.
  if (progress() != nullptr) progress()->Add(std::max<int64_t>(record.size, 0));

  // Without archive members the result depends on the identifications
  // alone. Building each record's own copy of a dozen candidates' nodes cost
  // more than identifying the file.
  if (walked.size() > 1) {
    record.metadata.push_back(resultNode(record.path, walked, reports));
    return Status();
  }
  const size_t hash = resultHash(walked[0].identifications);
  for (auto [at, end] = known_.equal_range(hash); at != end; ++at) {
    if (at->second.ids != walked[0].identifications) continue;
    reports.addLasting(at->second.reports);
    record.metadata.push_back(at->second.top);
    return Status();
  }
  const size_t first_report = reports.own().size();
  std::vector<identification::Identification> ids;
  if (known_.size() < kMaxKnown) ids = walked[0].identifications;
  MetaNode top = resultNode(record.path, walked, reports);
  if (known_.size() < kMaxKnown) {
    known_.emplace(hash, Known{std::move(ids), top,
                               ReportValues::Values(reports.own().begin() + static_cast<ptrdiff_t>(first_report),
                                                    reports.own().end())});
  }
  record.metadata.push_back(std::move(top));
  return Status();
}

bool sondrelAction::Replaces(const MetaNode& node) const {
  return node.field.ns == orvane_ && node.field.name == format_identification_;
}

const MetaNode* sondrelAction::ownIdentifications(const MetaNode& result) const {
  for (const MetaNode& child : result.children) {
    if (child.field.ns == sondrel_ && child.field.name == identifications_) return &child;
  }
  return nullptr;
}

// Mirrors Do's counting: each value of a reported field, then per namespace
// with several identifications their ids (each identification's first
// value) joined.
void sondrelAction::CountedBy(const MetaNode& node, ReportValues& reports) const {
  const MetaNode* identifications = ownIdentifications(node);
  if (identifications == nullptr) return;
  std::vector<const MetaNode*> firsts;
  for (const MetaNode& one : identifications->children) {
    if (one.field.ns != sondrel_ || one.field.name != identification_ || one.children.empty()) {
      continue;
    }
    firsts.push_back(&one.children.front());
    for (const MetaNode& value : one.children) {
      for (const auto& [name, report_key] : field_names_) {
        if (name != value.field.name) continue;
        if (!report_key.empty()) reports.emplace_back(report_key, value.field.value);
        break;
      }
    }
  }
  if (firsts.size() < 2) return;
  std::map<Symbol, int> per_namespace;
  for (const MetaNode* first : firsts) ++per_namespace[first->field.ns];
  for (const auto& [ns, count] : per_namespace) {
    if (count < 2) continue;
    std::string joined;
    for (const MetaNode* first : firsts) {
      if (first->field.ns != ns) continue;
      if (!joined.empty()) joined += '+';
      joined += first->field.value;
    }
    reports.emplace_back(report::kMultipleKey, std::move(joined));
  }
}

bool sondrelAction::SameAnswer(const MetaNode& earlier, const MetaNode& later) const {
  const MetaNode* before = ownIdentifications(earlier);
  const MetaNode* after = ownIdentifications(later);
  if (before == nullptr || after == nullptr) return before == after;
  return sameTree(*before, *after);
}

std::vector<MetaNode> sondrelAction::Schema() const {
  MetaNode top = header_;
  MetaNode identifications = node("sondrel", "identifications", "");
  MetaNode one = node("sondrel", "identification", "");
  const std::vector<std::string>& names = identification::Identifier::FieldNames();
  for (size_t k = 1; k < names.size(); ++k) one.children.push_back(node("pronom", names[k], ""));
  identifications.children.push_back(std::move(one));
  if (archives_) {
    MetaNode member = node("sondrel", "member", "");
    MetaNode of_member = identifications;
    of_member.field = Field::make("sondrel", "member_identifications", "");
    member.children.push_back(std::move(of_member));
    top.children.push_back(std::move(identifications));
    top.children.push_back(std::move(member));
  } else {
    top.children.push_back(std::move(identifications));
  }
  return {std::move(top)};
}

Result<std::unique_ptr<Action>> NewSondrelAction() {
  Result<std::unique_ptr<identification::Identifier>> engine =
      identification::Identifier::LoadBuiltin();
  if (!engine.ok()) return Status::Error("signature set: " + engine.message());
  return std::unique_ptr<Action>(std::make_unique<sondrelAction>(std::move(engine).value()));
}

Result<std::unique_ptr<Action>> NewSondrelArchiveAction() {
  Result<std::unique_ptr<identification::Identifier>> engine =
      identification::Identifier::LoadBuiltin();
  if (!engine.ok()) return Status::Error("signature set: " + engine.message());
  return std::unique_ptr<Action>(std::make_unique<sondrelAction>(std::move(engine).value(), true));
}

ActionFactory SondrelActionWith(std::shared_ptr<const identification::SignatureSet> set,
                                bool archives) {
  return [set = std::move(set), archives]() -> Result<std::unique_ptr<Action>> {
    return std::unique_ptr<Action>(
        std::make_unique<sondrelAction>(identification::Identifier::FromSet(*set), archives));
  };
}

}  // namespace orvane
