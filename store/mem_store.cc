#include "store/mem_store.h"

#include <algorithm>
#include <utility>

#include "store/field_names.h"
#include "store/query.h"
#include "base/wire_text.h"

namespace orvane {
namespace {

MetaNode node(std::string_view ns, std::string_view name, std::string_view value,
              std::vector<MetaNode> children = {}) {
  return MetaNode{Field::make(ns, name, value), std::move(children)};
}

Record schemaRecord() {
  Record r;
  r.typ = v1::RECORD_TYPE_SCHEMA;
  r.metadata.push_back(node("orvane", "input_name", "Schema"));
  r.metadata.push_back(node("orvane", "output_name", ""));
  std::vector<MetaNode> times;
  for (const char* name : {"CreationTime", "LastAccessTime", "LastWriteTime", "ChangeTime"}) {
    times.push_back(node("orvane_windows", name, ""));
  }
  r.metadata.push_back(node("orvane_windows", "file_information_basic", "", std::move(times)));
  return r;
}

Record rootRecord(std::string_view name, std::string_view label) {
  Record r;
  r.typ = v1::RECORD_TYPE_ROOT;
  r.metadata.push_back(node("orvane", name, label));
  return r;
}

// Depth (1 = top level) of target in list, or 0 when it is not there.
int depthOf(const MetaList& list, const MetaNode* target) {
  std::vector<std::pair<const MetaList*, int>> stack{{&list, 1}};
  while (!stack.empty()) {
    auto [nodes, depth] = stack.back();
    stack.pop_back();
    for (const MetaNode& n : *nodes) {
      if (&n == target) return depth;
      if (!n.children.empty()) stack.push_back({&n.children, depth + 1});
    }
  }
  return 0;
}

}  // namespace

MemStore::MemStore() : lTree_(kInputRootId, sortIDs(1)), rTree_(kOutputRootId, sortIDs(2)) {
  // An id is a position in records_, so these go in in the order of their ids.
  records_.push_back(schemaRecord());
  records_.push_back(rootRecord("input_name", "Input - add content to get started"));
  records_.push_back(rootRecord("output_name", "Output"));
}

std::unique_ptr<MemStore> NewMemStore() { return std::make_unique<MemStore>(); }

std::unique_lock<std::recursive_mutex> MemStore::Lock() {
  return std::unique_lock<std::recursive_mutex>(mu_);
}

bool MemStore::inStore(int32_t id) const {
  return id >= 0 && static_cast<size_t>(id) < records_.size();
}

const Record* MemStore::recordAt(int32_t id) const {
  return inStore(id) ? &records_[id] : nullptr;
}

Record* MemStore::recordAt(int32_t id) { return inStore(id) ? &records_[id] : nullptr; }

std::vector<int32_t> MemStore::keepInStore(std::vector<int32_t> ids) const {
  ids.erase(std::remove_if(ids.begin(), ids.end(), [this](int32_t id) { return !inStore(id); }),
            ids.end());
  return ids;
}

tree& MemStore::treeFor(v1::GraphType graph) {
  return graph == v1::GRAPH_TYPE_OUTPUT ? rTree_ : lTree_;
}

std::string_view MemStore::nameLocked(int mode, int32_t id) const {
  const Record* r = recordAt(id);
  if (r == nullptr) return {};
  const FieldNames& n = names();
  if (mode == 2) {
    if (const std::string* v = firstValue(r->metadata, n.orvane, n.outputName)) return *v;
  }
  if (mode >= 1) {
    if (const std::string* v = firstValue(r->metadata, n.orvane, n.inputName)) return *v;
  }
  return r->path;
}

tree::SortFn MemStore::sortIDs(int mode) {
  // Runs inside tree operations, which the store only calls under mu_.
  return [this, mode](int32_t a, int32_t b) { return nameLocked(mode, a).compare(nameLocked(mode, b)); };
}

void MemStore::AddReport(std::string_view key, std::string_view value) {
  auto lock = Lock();
  auto byKey = reports_.find(key);
  if (byKey == reports_.end()) byKey = reports_.emplace(std::string(key), ValueCounts()).first;
  auto count = byKey->second.find(value);
  if (count == byKey->second.end()) count = byKey->second.emplace(std::string(value), 0).first;
  ++count->second;
}

ReportCounts MemStore::reports() {
  auto lock = Lock();
  return reports_;
}

v1::PreparedFeatureCountResponse MemStore::Report(v1::ReportType type) {
  auto lock = Lock();
  return preparedReport(reports_, type);
}

v1::PreparedFeatureAvailableResponse MemStore::Reports() {
  auto lock = Lock();
  return availableReports(reports_, *this);
}

v1::CountFeaturesResponse MemStore::FeatureReport(int32_t id, v1::GraphType graph,
                                                  const Path* path) {
  return featureReport(*this, id, graph, path);
}

void MemStore::AppendMetadata(int32_t id, MetaNode node) {
  auto lock = Lock();
  if (Record* r = recordAt(id)) r->metadata.push_back(std::move(node));
}

int32_t MemStore::size() {
  auto lock = Lock();
  return static_cast<int32_t>(records_.size());
}

void MemStore::AdoptChildren(int32_t old, int32_t neu, v1::GraphType graph) {
  auto lock = Lock();
  if (!inStore(old) || !inStore(neu)) return;
  treeFor(graph).adopt(old, neu);
}

void MemStore::AttachChild(int32_t parent, int32_t child, v1::GraphType graph) {
  auto lock = Lock();
  tree& t = treeFor(graph);
  if (parent < 0) parent = t.root();
  if (!inStore(parent) || !inStore(child) || t.inGraph(child)) return;
  t.attach(parent, child);
}

void MemStore::RemoveChild(int32_t parent, int32_t child, v1::GraphType graph) {
  auto lock = Lock();
  treeFor(graph).removeFromList(parent, child);
}

std::optional<std::string> MemStore::Contents(int32_t id) {
  auto lock = Lock();
  auto it = virtualContents_.find(id);
  if (it == virtualContents_.end()) return std::nullopt;
  return it->second;
}

void MemStore::PutContents(int32_t id, std::string contents) {
  auto lock = Lock();
  virtualContents_[id] = std::move(contents);
}

void MemStore::Up(v1::GraphType graph, int32_t id) {
  auto lock = Lock();
  if (!inStore(id)) return;
  if (graph != v1::GRAPH_TYPE_OUTPUT && graph != v1::GRAPH_TYPE_INPUT) return;
  treeFor(graph).up(id, [this](int32_t c) { return isContainer(recordAt(c)); });
}

void MemStore::Down(v1::GraphType graph, int32_t id) {
  auto lock = Lock();
  if (!inStore(id)) return;
  if (graph != v1::GRAPH_TYPE_OUTPUT && graph != v1::GRAPH_TYPE_INPUT) return;
  treeFor(graph).down(id, [this](int32_t c) { return isContainer(recordAt(c)); });
}

bool MemStore::Empty(v1::GraphType graph) {
  auto lock = Lock();
  if (graph != v1::GRAPH_TYPE_OUTPUT && graph != v1::GRAPH_TYPE_INPUT) return true;
  return treeFor(graph).empty();
}

std::optional<Record> MemStore::Get(int32_t id) {
  auto lock = Lock();
  const Record* r = recordAt(id);
  if (r == nullptr) return std::nullopt;
  return *r;
}

std::vector<int32_t> MemStore::Ids(std::string_view filter) {
  queryFunc accept = parseFilter(filter);
  auto lock = Lock();
  std::vector<int32_t> ids;
  for (size_t id = kFirstAddedId; id < records_.size(); ++id) {
    if (accept(records_[id])) ids.push_back(static_cast<int32_t>(id));
  }
  return ids;
}

void MemStore::LinkRecords(v1::GraphType target, v1::GraphType origin, int32_t parent,
                           std::vector<int32_t> ids, bool shift) {
  auto lock = Lock();
  ids = keepInStore(std::move(ids));
  tree& to = treeFor(target);
  if (parent < 0) parent = to.root();
  // Records linked under a parent that does not exist would stand in no graph,
  // and once that id was given out they would hang under whatever record got it.
  if (!inStore(parent)) return;
  if (origin == v1::GRAPH_TYPE_UNSPECIFIED) {
    to.linkList(parent, ids);
    return;
  }
  tree& from = treeFor(origin);
  if (shift) {
    to.shift(from, parent, ids, origin == v1::GRAPH_TYPE_INPUT);
  } else {
    to.copy(from, parent, ids);
  }
}

void MemStore::UnlinkRecords(v1::GraphType graph, std::vector<int32_t> ids) {
  auto lock = Lock();
  treeFor(graph).unlinkList(keepInStore(std::move(ids)), false);
}

void MemStore::Drop(int32_t id, v1::GraphType graph) {
  auto lock = Lock();
  if (!inStore(id)) return;
  treeFor(graph).unlink(id);
}

std::string MemStore::Name(v1::GraphType graph, int32_t id) {
  auto lock = Lock();
  return std::string(nameLocked(graph == v1::GRAPH_TYPE_OUTPUT ? 2 : 1, id));
}

int32_t MemStore::Parent(v1::GraphType graph, int32_t id) {
  auto lock = Lock();
  if (graph != v1::GRAPH_TYPE_OUTPUT && graph != v1::GRAPH_TYPE_INPUT) return 0;
  return treeFor(graph).parent(id);
}

void MemStore::Purge(v1::GraphType graph) {
  auto lock = Lock();
  treeFor(graph).purge();
}

int32_t MemStore::PutChild(int32_t parent, Record record, v1::GraphType graph) {
  auto lock = Lock();
  records_.push_back(std::move(record));
  const int32_t id = static_cast<int32_t>(records_.size() - 1);
  tree& t = treeFor(graph);
  if (parent < 0) parent = t.root();
  // A parent that does not exist yet could later be given out to a record
  // placed below this one, closing a cycle; such a record stays out of the graph.
  if (inStore(parent)) t.attach(parent, id);
  return id;
}

void MemStore::UpdateRecord(int32_t id, Record record) {
  auto lock = Lock();
  if (id == kSchemaId || !inStore(id)) return;
  records_[id] = std::move(record);
  lTree_.nameChanged(id);
  rTree_.nameChanged(id);
}

void MemStore::UpdateField(int32_t id, const Path* path, bool overwrite, const Field& field) {
  auto lock = Lock();
  Record* r = recordAt(id);
  if (r == nullptr) return;
  updateFieldLocked(*r, path, overwrite, field);
  lTree_.nameChanged(id);
  rTree_.nameChanged(id);
  if (field.name == names().outputLocation) {
    Path outputName = makePath({{"orvane", "output_name"}});
    updateFieldLocked(records_[kOutputRootId], &outputName, true,
                      Field{names().orvane, names().outputName, "Output - " + field.value});
  }
}

void MemStore::updateFieldLocked(Record& record, const Path* path, bool overwrite,
                                 const Field& field) {
  MetaNode fresh{field, {}};
  if (path == nullptr) {
    if (overwrite) {
      Path own = makePath({{field.nsText(), field.nameText()}});
      std::vector<const MetaNode*> found = getMetas(record.metadata, &own);
      if (found.size() == 1) {
        const_cast<MetaNode*>(found.front())->field = field;
        return;
      }
    }
    record.metadata.push_back(std::move(fresh));
    return;
  }

  std::vector<const MetaNode*> found = getMetas(record.metadata, path);
  if (found.size() == 1) {
    // The record is ours and non-const; the lookups only hand out const views.
    MetaNode* target = const_cast<MetaNode*>(found.front());
    if (overwrite) {
      target->field = field;
    } else if (depthOf(record.metadata, target) < kMaxMetadataDepth) {
      target->children.push_back(std::move(fresh));
    }
    return;
  }

  MetaList* place = &record.metadata;
  int placeDepth = 1;
  for (size_t i = 0; i < path->size(); ++i) {
    const PathEntry& entry = (*path)[i];
    Path one{entry};
    std::vector<const MetaNode*> step = getMetas(*place, &one);
    if (step.size() == 1) {
      MetaNode* next = const_cast<MetaNode*>(step.front());
      placeDepth = depthOf(record.metadata, next) + 1;
      place = &next->children;
      continue;
    }
    // From here on every remaining entry makes one new level; refuse up front
    // rather than leave a partial chain when the field would stand too deep.
    const size_t levels = path->size() - i;
    if (placeDepth - 1 + static_cast<int64_t>(levels) > kMaxMetadataDepth) return;
    if (i + 1 == path->size()) {
      place->push_back(std::move(fresh));
      return;
    }
    place->push_back(MetaNode{
        Field{intern(entry.ns.value_or("")), intern(entry.name), entry.value.value_or("")}, {}});
    place = &place->back().children;
    ++placeDepth;
  }
}

void MemStore::prefetch(int32_t id) const {
  // A walk over a million records waits on memory, not on the processor: the
  // texts and metadata of each record live in blocks of their own. Asking for
  // those of a record a few steps ahead overlaps the waits.
  if (const Record* r = recordAt(id)) {
    __builtin_prefetch(r->path.data());
    __builtin_prefetch(r->path.data() + r->path.size());
    __builtin_prefetch(r->metadata.data());
  }
}

Status MemStore::Walk(int32_t start, v1::GraphType graph, const walkFunc& fn) {
  auto lock = Lock();
  if (graph == v1::GRAPH_TYPE_UNSPECIFIED) {
    const size_t end = records_.size();
    for (size_t id = kFirstAddedId; id < end; ++id) {
      Status s = fn(records_[id], static_cast<int32_t>(id), 0);
      if (!s.ok()) return s;
    }
    return Status();
  }
  tree& t = treeFor(graph);
  if (start < 0) start = t.root();
  if (!inStore(start)) return Status();
  std::vector<std::pair<int32_t, int32_t>> stack{{start, 0}};
  while (!stack.empty()) {
    auto [id, depth] = stack.back();
    stack.pop_back();
    if (stack.size() > kPrefetchDistance) prefetch(stack[stack.size() - kPrefetchDistance].first);
    Record* r = recordAt(id);
    if (r == nullptr) continue;
    Status s = fn(*r, id, depth);
    if (!s.ok()) return s;
    const std::vector<int32_t>& kids = t.children(id);
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back({*it, depth + 1});
  }
  return Status();
}

void MemStore::fillNode(v1::ListRecordsResponse* node, int32_t id, int mode,
                        const std::vector<Path>& fields) const {
  node->set_id(id);
  const Record* r = recordAt(id);
  node->set_typ(r ? static_cast<v1::RecordType>(r->typ) : v1::RECORD_TYPE_UNSPECIFIED);
  node->set_name(toWire(nameLocked(mode, id)));
  for (const Path& path : fields) {
    v1::Field* out = node->add_fields();
    if (r == nullptr) continue;
    if (std::optional<Field> f = getField(r->metadata, path)) fieldToProto(*f, out);
  }
}

std::optional<v1::ListRecordsResponse> MemStore::ListRecords(int32_t id, v1::GraphType graph,
                                                             ListingMode mode, int32_t page,
                                                             bool display, std::string_view query,
                                                             const std::vector<int32_t>& types,
                                                             const std::vector<Path>& fields) {
  auto lock = Lock();
  if (id >= 0 && !inStore(id)) return std::nullopt;
  tree& t = treeFor(graph);
  if (id < 0) id = t.root();
  const int naming = !display ? 0 : graph == v1::GRAPH_TYPE_OUTPUT ? 2 : 1;

  // Builds the node for top and, below it, nodes along childrenOf, without
  // recursing per level so that a deep tree cannot exhaust the stack.
  auto build = [&](int32_t top, const auto& childrenOf) {
    v1::ListRecordsResponse answer;
    std::vector<std::pair<v1::ListRecordsResponse*, int32_t>> stack{{&answer, top}};
    while (!stack.empty()) {
      auto [node, current] = stack.back();
      stack.pop_back();
      fillNode(node, current, naming, fields);
      for (int32_t c : childrenOf(current)) stack.push_back({node->add_children(), c});
    }
    return answer;
  };

  switch (mode) {
    case ListingMode::kWhole:
      return build(id, [&](int32_t c) -> const std::vector<int32_t>& { return t.children(c); });

    case ListingMode::kPruned: {
      queryFunc match = parseQuery(query);
      std::vector<int32_t> collected;
      collected.reserve(100);
      Walk(id, graph, [&](Record& r, int32_t rid, int32_t) {
        if (match(r)) collected.push_back(rid);
        return Status();
      });
      const tree::Hierarchy pruned = t.hierarchy(collected);
      static const std::vector<int32_t> none;
      v1::ListRecordsResponse answer = build(id, [&](int32_t c) -> const std::vector<int32_t>& {
        auto it = pruned.find(c);
        return it == pruned.end() ? none : it->second;
      });
      if (answer.name() == "Input" || answer.name() == "Output") {
        answer.set_name(toWire("Input - Query: " + std::string(query)));
      }
      return answer;
    }

    case ListingMode::kPage: {
      queryFunc wanted = jointQuery(parseQuery(query), recordTypQuery(types));
      auto match = [&](int32_t c) {
        const Record* r = recordAt(c);
        return r != nullptr && (r->typ == v1::RECORD_TYPE_ROOT || wanted(*r));
      };
      std::optional<std::vector<int32_t>> ids = t.page(page, match);
      if (!ids) return std::nullopt;
      v1::ListRecordsResponse answer;
      fillNode(&answer, t.root(), naming, fields);
      for (int32_t c : *ids) fillNode(answer.add_children(), c, naming, fields);
      return answer;
    }
  }
  return std::nullopt;
}

int32_t RecordCount(Store& store, int32_t start, v1::GraphType graph, std::string_view query,
                    const std::vector<int32_t>& types) {
  queryFunc match = jointQuery(parseQuery(query), recordTypQuery(types));
  int32_t count = 0;
  store.Walk(start, graph, [&](Record& r, int32_t, int32_t) {
    if (match(r)) ++count;
    return Status();
  });
  return count;
}

int64_t TotalVolume(Store& store, int32_t start, v1::GraphType graph, std::string_view query) {
  queryFunc match = parseQuery(query);
  int64_t volume = 0;
  store.Walk(start, graph, [&](Record& r, int32_t, int32_t) {
    // Sizes come from clients too; a sum past the largest value stays there
    // rather than wrapping round to a negative volume.
    if (match(r) && __builtin_add_overflow(volume, r.size, &volume)) {
      volume = r.size > 0 ? INT64_MAX : INT64_MIN;
    }
    return Status();
  });
  return volume;
}

}  // namespace orvane
