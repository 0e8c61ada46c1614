/*
 * Keeps all records in one list, where an id is a position, and arranges those ids in an input
 * tree and an output tree. Operations take the store lock, check ids against the list, then change
 * the records or hand the ids to a tree. The trees sort siblings by calling back for record names,
 * so code that may alter a name must also tell them. Once tracking is on, edits leave notes of
 * what they touched; TakeChanges collects and clears these, and MarkUnwritten puts them back if a
 * write failed.
 */
#include "store/mem_store.h"

#include <algorithm>
#include <utility>

#include "store/field_names.h"
#include "store/listing.h"
#include "store/query.h"

namespace orvane {
namespace {

MetaNode node(std::string_view ns, std::string_view name, std::string_view value,
              std::vector<MetaNode> children = {}) {
  return MetaNode{Field::make(ns, name, value), std::move(children)};
}

// The four times hang as children under file_information_basic, not beside it, so a path reaches
// them through that node.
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

// name is the field to write and label its value, so the input root carries only an input_name and
// the output root only an output_name.
Record rootRecord(std::string_view name, std::string_view label) {
  Record r;
  r.typ = v1::RECORD_TYPE_ROOT;
  r.metadata.push_back(node("orvane", name, label));
  return r;
}

// Listings and names show input names in the input graph and output names in
// the output graph.
NameSource DisplayNames(v1::GraphType graph) {
  // An unspecified graph gets input names, in step with TreeFor, which gives it the input graph.
  return graph == v1::GRAPH_TYPE_OUTPUT ? NameSource::kOutputName : NameSource::kInputName;
}

}  // namespace

// Both sort functions capture this, so the store has to stay at the address where it was
// constructed.
MemStore::MemStore()
    : input_graph_(kInputRootId, SortByName(NameSource::kInputName)),
      output_graph_(kOutputRootId, SortByName(NameSource::kOutputName)) {
  // An id is a position in records_, so these go in in the order of their ids.
  records_.push_back(schemaRecord());
  records_.push_back(rootRecord("input_name", "Input - add content to get started"));
  records_.push_back(rootRecord("output_name", "Output"));
}

std::unique_ptr<MemStore> NewMemStore() { return std::make_unique<MemStore>(); }

// Lets a caller hold several operations together as one step. The mutex is recursive, so the same
// thread can still call the store while it keeps the returned lock.
std::unique_lock<RecursiveMutex> MemStore::Lock() { return std::unique_lock<RecursiveMutex>(mu_); }

// Valid ids run from 0 to one below the record count: with three records, 2 is in the store and 3
// is not. Nothing in this class shortens records_, so an id that was valid once remains so.
bool MemStore::InStore(int32_t id) const {
  return id >= 0 && static_cast<size_t>(id) < records_.size();
}

// Null stands for an id outside the store. The pointer leads into records_, so it may be used only
// while mu_ is held.
const Record* MemStore::RecordAt(int32_t id) const { return InStore(id) ? &records_[id] : nullptr; }

Record* MemStore::RecordAt(int32_t id) { return InStore(id) ? &records_[id] : nullptr; }

// Compacts the list in place; the write position never passes the read position, so no unread id
// is overwritten. With five records, {4, 9, -1, 2} becomes {4, 2}. Duplicates are kept.
std::vector<int32_t> MemStore::KeepInStore(std::vector<int32_t> ids) const {
  size_t kept = 0;
  for (int32_t id : ids) {
    if (InStore(id)) ids[kept++] = id;
  }
  ids.resize(kept);
  return ids;
}

tree& MemStore::TreeFor(v1::GraphType graph) {
  return graph == v1::GRAPH_TYPE_OUTPUT ? output_graph_ : input_graph_;
}

std::string_view MemStore::NameOf(NameSource source, int32_t id) const {
  const Record* r = RecordAt(id);
  return r == nullptr ? std::string_view() : DisplayName(*r, source);
}

// The result is three-way: negative, zero or positive. An id outside the store compares as an
// empty name. AssertHeld is needed because the thread-safety analysis looks at a lambda by itself
// and cannot see that its caller holds mu_.
tree::SortFn MemStore::SortByName(NameSource source) {
  return [this, source](int32_t a, int32_t b) {
    mu_.AssertHeld();
    return NameOf(source, a).compare(NameOf(source, b));
  };
}

tree::Predicate MemStore::IsContainer() {
  return [this](int32_t id) {
    mu_.AssertHeld();
    return isContainer(RecordAt(id));
  };
}

void MemStore::AddReport(std::string_view key, std::string_view value) {
  MutexLock lock(&mu_);
  // Looking up by view first means that a std::string is built only for a key or value not seen
  // before. A new value starts at 0 and is raised to 1 below.
  auto byKey = reports_.find(key);
  if (byKey == reports_.end()) byKey = reports_.emplace(std::string(key), ValueCounts()).first;
  auto count = byKey->second.find(value);
  if (count == byKey->second.end()) count = byKey->second.emplace(std::string(value), 0).first;
  ++count->second;
  // Passes the map's own key and entry, not copies, because changes are tracked by their
  // addresses.
  CountChanged(byKey->first, *count);
}

// An unknown key or value, or a count that is not positive, changes nothing. A count of 2 drops to
// 1 and is noted as changed; a count of 1 reaches 0 and its entry is removed.
void MemStore::TakeBackReport(std::string_view key, std::string_view value) {
  MutexLock lock(&mu_);
  auto byKey = reports_.find(key);
  if (byKey == reports_.end()) return;
  auto count = byKey->second.find(value);
  if (count == byKey->second.end() || count->second <= 0) return;
  if (--count->second > 0) {
    CountChanged(byKey->first, *count);
    return;
  }
  if (tracking_) {
    // The entry's address may be given to another value once it is erased.
    if (auto noted = changed_counts_.find(&*count); noted != changed_counts_.end()) {
      // The slot is blanked, not erased, since erasing it would shift the later slots and falsify
      // the positions held in changed_counts_.
      changed_reports_[noted->second] = {nullptr, nullptr};
      changed_counts_.erase(noted);
    }
    // The texts must be copied before the erasures below destroy the strings they come from.
    gone_reports_.emplace_back(byKey->first, count->first);
  }
  byKey->second.erase(count);
  // No key is left without values. Any tracked slot under this key was blanked when its value
  // went, so none still points at the key's text.
  if (byKey->second.empty()) reports_.erase(byKey);
}

void MemStore::CountChanged(const std::string& key, const ValueCounts::value_type& count) {
  // The emplace fails for an entry already noted, so a count that changes many times takes one
  // slot. The stored number is the list's size before the append, which is the slot about to be
  // filled: 0 for the first.
  if (tracking_ && changed_counts_.emplace(&count, changed_reports_.size()).second) {
    changed_reports_.emplace_back(&key, &count);
  }
}

ReportCounts MemStore::reports() {
  MutexLock lock(&mu_);
  return reports_;
}

v1::PreparedFeatureCountResponse MemStore::Report(v1::ReportType type) {
  MutexLock lock(&mu_);
  return preparedReport(reports_, type);
}

v1::PreparedFeatureAvailableResponse MemStore::Reports(
    const v1::PreparedFeatureAvailableRequest& request) {
  MutexLock lock(&mu_);
  // The store passes itself along while holding the lock; calls back into it on this thread work
  // because the mutex is recursive.
  return availableReports(reports_, *this, request.duplicates_by_algorithm());
}

v1::CountFeaturesResponse MemStore::FeatureReport(int32_t id, v1::GraphType graph,
                                                  const Path* path) {
  MutexLock lock(&mu_);
  return featureReport(*this, id, graph, path);
}

void MemStore::AppendMetadata(int32_t id, MetaNode node) {
  MutexLock lock(&mu_);
  if (Record* r = RecordAt(id)) {
    r->metadata.push_back(std::move(node));
    MetadataChanged(id);
  }
}

// Makes one pass over the top-level nodes: those earlier accepts move to the returned list, and
// the rest close up in order. The new node takes the place of the first one taken, or goes to the
// end if none was. For {a, x, b, y} with x and y accepted and node n, the list becomes {a, n, b}
// and {x, y} is returned.
std::vector<MetaNode> MemStore::ReplaceMetadata(int32_t id, const std::function<bool(const MetaNode&)>& earlier,
                                                std::optional<MetaNode> node) {
  MutexLock lock(&mu_);
  std::vector<MetaNode> taken;
  Record* r = RecordAt(id);
  if (r == nullptr) return taken;
  // Copied into strings because the nodes that hold the names may be moved or dropped below.
  const std::string input_name(DisplayName(*r, NameSource::kInputName));
  const std::string output_name(DisplayName(*r, NameSource::kOutputName));
  MetaList& list = r->metadata;
  size_t kept = 0;
  bool placed = false;
  for (size_t i = 0; i < list.size(); ++i) {
    if (!earlier(list[i])) {
      // Skipped while nothing has been taken yet, as moving a node onto itself could lose its
      // contents.
      if (kept != i) list[kept] = std::move(list[i]);
      ++kept;
      continue;
    }
    taken.push_back(std::move(list[i]));
    // An optional still reports a value after that value is moved out, so placed is what prevents
    // a second insertion.
    if (!placed && node) {
      list[kept++] = std::move(*node);
      placed = true;
    }
  }
  list.resize(kept);
  // Nothing was taken or given, so the list is as before and no change is noted.
  if (!node && taken.empty()) return taken;
  if (node && !placed) list.push_back(std::move(*node));
  MetadataChanged(id);
  // A node a client wrote may carry a name; an identification never does,
  // and its siblings then need no sorting anew.
  if (DisplayName(*r, NameSource::kInputName) != input_name) input_graph_.nameChanged(id);
  if (DisplayName(*r, NameSource::kOutputName) != output_name) output_graph_.nameChanged(id);
  return taken;
}

int32_t MemStore::size() {
  MutexLock lock(&mu_);
  return static_cast<int32_t>(records_.size());
}

void MemStore::AdoptChildren(int32_t old, int32_t neu, v1::GraphType graph) {
  MutexLock lock(&mu_);
  if (!InStore(old) || !InStore(neu)) return;
  TreeFor(graph).adopt(old, neu);
}

void MemStore::AttachChild(int32_t parent, int32_t child, v1::GraphType graph) {
  MutexLock lock(&mu_);
  tree& t = TreeFor(graph);
  if (parent < 0) parent = t.root();
  // A child that already has a place in this graph stays where it is; attaching it again would
  // give one id two places.
  if (!InStore(parent) || !InStore(child) || t.inGraph(child)) return;
  t.attach(parent, child);
}

void MemStore::RemoveChild(int32_t parent, int32_t child, v1::GraphType graph) {
  MutexLock lock(&mu_);
  TreeFor(graph).removeFromList(parent, child);
}

std::optional<VirtualContents> MemStore::Contents(int32_t id) {
  MutexLock lock(&mu_);
  auto it = virtual_contents_.find(id);
  if (it == virtual_contents_.end()) return std::nullopt;
  return it->second;
}

void MemStore::PutContents(int32_t id, VirtualContents contents) {
  MutexLock lock(&mu_);
  virtual_contents_[id] = std::move(contents);
  if (tracking_) changed_contents_.insert(id);
}

void MemStore::Up(v1::GraphType graph, int32_t id) {
  MutexLock lock(&mu_);
  if (!InStore(id)) return;
  // TreeFor would turn an unspecified graph into the input graph, so it is ruled out before the
  // move.
  if (graph != v1::GRAPH_TYPE_OUTPUT && graph != v1::GRAPH_TYPE_INPUT) return;
  TreeFor(graph).up(id, IsContainer());
}

void MemStore::Down(v1::GraphType graph, int32_t id) {
  MutexLock lock(&mu_);
  if (!InStore(id)) return;
  if (graph != v1::GRAPH_TYPE_OUTPUT && graph != v1::GRAPH_TYPE_INPUT) return;
  TreeFor(graph).down(id, IsContainer());
}

bool MemStore::Empty(v1::GraphType graph) {
  MutexLock lock(&mu_);
  if (graph != v1::GRAPH_TYPE_OUTPUT && graph != v1::GRAPH_TYPE_INPUT) return true;
  return TreeFor(graph).empty();
}

std::optional<Record> MemStore::Get(int32_t id) {
  MutexLock lock(&mu_);
  const Record* r = RecordAt(id);
  if (r == nullptr) return std::nullopt;
  return *r;
}

// The filter is parsed before locking because parsing reads nothing from the store. The scan
// begins at kFirstAddedId, which leaves out the schema record and the roots, and returns ids in
// ascending order.
std::vector<int32_t> MemStore::Ids(std::string_view filter) {
  queryFunc accept = parseFilter(filter);
  MutexLock lock(&mu_);
  std::vector<int32_t> ids;
  for (size_t id = kFirstAddedId; id < records_.size(); ++id) {
    if (accept(records_[id])) ids.push_back(static_cast<int32_t>(id));
  }
  return ids;
}

// Adds only files with a positive size, so the sum can overflow in one direction alone and
// INT64_MAX is the right limit. An id listed twice counts twice: two entries for a file of 10
// bytes give 20.
int64_t MemStore::FileBytes(const std::vector<int32_t>& ids) {
  MutexLock lock(&mu_);
  int64_t bytes = 0;
  for (int32_t id : ids) {
    const Record* r = RecordAt(id);
    if (r == nullptr || r->typ != v1::RECORD_TYPE_FILE || r->size <= 0) continue;
    if (__builtin_add_overflow(bytes, r->size, &bytes)) return INT64_MAX;
  }
  return bytes;
}

void MemStore::LinkRecords(v1::GraphType target, v1::GraphType origin, int32_t parent,
                           std::vector<int32_t> ids, bool shift) {
  MutexLock lock(&mu_);
  ids = KeepInStore(std::move(ids));
  tree& to = TreeFor(target);
  if (parent < 0) parent = to.root();
  // Records linked under a parent that does not exist would stand in no graph,
  // and once that id was given out they would hang under whatever record got it.
  if (!InStore(parent)) return;
  // This has to be settled before TreeFor sees origin, since TreeFor would take an unspecified
  // origin for the input graph.
  if (origin == v1::GRAPH_TYPE_UNSPECIFIED) {
    to.linkList(parent, ids);
    return;
  }
  tree& from = TreeFor(origin);
  if (shift) {
    to.shift(from, parent, ids, origin == v1::GRAPH_TYPE_INPUT);
  } else {
    to.copy(from, parent, ids);
  }
}

void MemStore::UnlinkRecords(v1::GraphType graph, std::vector<int32_t> ids) {
  MutexLock lock(&mu_);
  TreeFor(graph).unlinkList(KeepInStore(std::move(ids)), false);
}

// Only the place in the graph goes. The record stays in records_, because removing it would shift
// the position, and so the id, of those after it.
void MemStore::Drop(int32_t id, v1::GraphType graph) {
  MutexLock lock(&mu_);
  if (!InStore(id)) return;
  TreeFor(graph).unlink(id);
}

std::string MemStore::Name(v1::GraphType graph, int32_t id) {
  MutexLock lock(&mu_);
  // Copied while the lock is held, since the view may lead into a record that another thread can
  // change afterwards.
  return std::string(NameOf(DisplayNames(graph), id));
}

int32_t MemStore::Parent(v1::GraphType graph, int32_t id) {
  MutexLock lock(&mu_);
  if (graph != v1::GRAPH_TYPE_OUTPUT && graph != v1::GRAPH_TYPE_INPUT) return 0;
  return TreeFor(graph).parent(id);
}

void MemStore::Purge(v1::GraphType graph) {
  MutexLock lock(&mu_);
  TreeFor(graph).purge();
}

int32_t MemStore::PutChild(int32_t parent, Record record, v1::GraphType graph) {
  MutexLock lock(&mu_);
  records_.push_back(std::move(record));
  // The new id is the last position: in a store with just its three fixed records, the first one
  // added gets 3. It is returned even if the record finds no place in the graph.
  const int32_t id = static_cast<int32_t>(records_.size() - 1);
  RecordChanged(id);
  tree& t = TreeFor(graph);
  if (parent < 0) parent = t.root();
  // A parent that does not exist yet could later be given out to a record
  // placed below this one, closing a cycle; such a record stays out of the graph.
  if (InStore(parent)) t.attach(parent, id);
  return id;
}

void MemStore::UpdateRecord(int32_t id, Record record) {
  MutexLock lock(&mu_);
  // The schema record cannot be replaced this way, though the roots can.
  if (id == kSchemaId || !InStore(id)) return;
  records_[id] = std::move(record);
  RecordChanged(id);
  // Both trees are told without comparing names, since the whole record was replaced.
  input_graph_.nameChanged(id);
  output_graph_.nameChanged(id);
}

void MemStore::UpdateField(int32_t id, const Path* path, bool overwrite, const Field& field) {
  MutexLock lock(&mu_);
  Record* r = RecordAt(id);
  if (r == nullptr) return;
  WriteField(r->metadata, path, overwrite, field);
  MetadataChanged(id);
  input_graph_.nameChanged(id);
  output_graph_.nameChanged(id);
  // The output root's name shows where a commit will write.
  if (field.name == names().outputLocation) {
    Path output_name = makePath({{"orvane", "output_name"}});
    // This depends on the field's name alone, whichever record was written. A value of "out" makes
    // the root's name "Output - out", and overwrite is true here whatever the caller passed for
    // its own field.
    WriteField(records_[kOutputRootId].metadata, &output_name, true,
               Field{names().orvane, names().outputName, "Output - " + field.value});
    MetadataChanged(kOutputRootId);
  }
}

void MemStore::EditMetadata(int32_t id, const std::function<void(MetaList&)>& edit) {
  MutexLock lock(&mu_);
  Record* r = RecordAt(id);
  if (r == nullptr) return;
  // The old names are copied because edit may change or free the text they come from. The change
  // is noted even if edit leaves the list as it was.
  const std::string input_name(DisplayName(*r, NameSource::kInputName));
  const std::string output_name(DisplayName(*r, NameSource::kOutputName));
  edit(r->metadata);
  MetadataChanged(id);
  // Sorting a list anew costs its whole length at the next insertion, so only
  // a name that really changed asks for it.
  if (DisplayName(*r, NameSource::kInputName) != input_name) input_graph_.nameChanged(id);
  if (DisplayName(*r, NameSource::kOutputName) != output_name) output_graph_.nameChanged(id);
}

// Follows the order of ids, passes over those outside the store, visits a repeated id again and
// reports depth 0 throughout.
Status MemStore::Visit(const std::vector<int32_t>& ids, const walkFunc& fn) {
  MutexLock lock(&mu_);
  for (size_t i = 0; i < ids.size(); ++i) {
    // At i = 0 this asks for the record of ids[12]; the last twelve steps have nothing further to
    // ask for.
    if (i + kPrefetchDistance < ids.size()) Prefetch(ids[i + kPrefetchDistance]);
    const Record* r = RecordAt(ids[i]);
    if (r == nullptr) continue;
    Status s = fn(*r, ids[i], 0);
    // A stop requested by fn ends the visit early but counts as success; other failures go back to
    // the caller. Walk does the same.
    if (!s.ok()) return s.stopped() ? Status() : s;
  }
  return Status();
}

void MemStore::Prefetch(int32_t id) const {
  // A walk over a million records waits on memory, not on the processor: the
  // texts and metadata of each record live in blocks of their own. Asking for
  // those of a record a few steps ahead overlaps the waits.
  if (const Record* r = RecordAt(id)) {
    __builtin_prefetch(r->path.data());
    // A long path may end on a different cache line from its start. A prefetch is only a hint and
    // does not fault, so an address just past the text does no harm.
    __builtin_prefetch(r->path.data() + r->path.size());
    __builtin_prefetch(r->metadata.data());
  }
}

// Without a graph, start is ignored and the added records are visited in id order at depth 0. With
// one, the walk goes from start downwards, each parent before its children, and a negative start
// means the root.
Status MemStore::Walk(int32_t start, v1::GraphType graph, const walkFunc& fn) {
  MutexLock lock(&mu_);
  if (graph == v1::GRAPH_TYPE_UNSPECIFIED) {
    // Fixed before the loop, so records that fn adds are not visited by this walk.
    const size_t end = records_.size();
    for (size_t id = kFirstAddedId; id < end; ++id) {
      Status s = fn(records_[id], static_cast<int32_t>(id), 0);
      if (!s.ok()) return s.stopped() ? Status() : s;
    }
    return Status();
  }
  tree& t = TreeFor(graph);
  if (start < 0) start = t.root();
  if (!InStore(start)) return Status();
  std::vector<std::pair<int32_t, int32_t>> stack{{start, 0}};
  while (!stack.empty()) {
    auto [id, depth] = stack.back();
    stack.pop_back();
    // Looks twelve entries down from the top of the stack: with 20 left, it fetches the record for
    // stack[8].
    if (stack.size() > kPrefetchDistance) Prefetch(stack[stack.size() - kPrefetchDistance].first);
    Record* r = RecordAt(id);
    // An id without a record is passed over together with whatever hangs below it.
    if (r == nullptr) continue;
    Status s = fn(*r, id, depth);
    if (!s.ok()) return s.stopped() ? Status() : s;
    // Read after fn returns, so children that fn has just added or removed under this node are
    // taken into account. The reference is used up before fn runs again.
    const std::vector<int32_t>& kids = t.children(id);
    // Pushed in reverse so that the first child is popped first: for children {4, 5}, 4 and all
    // below it come before 5.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back({*it, depth + 1});
  }
  return Status();
}

std::optional<v1::ListRecordsResponse> MemStore::ListRecords(int32_t id, v1::GraphType graph,
                                                             ListingMode mode, int32_t page,
                                                             bool display, std::string_view query,
                                                             const std::vector<int32_t>& types,
                                                             const std::vector<Path>& fields) {
  MutexLock lock(&mu_);
  // A negative id means the graph's root, so only ids past the end are refused here.
  if (id >= 0 && !InStore(id)) return std::nullopt;
  tree& t = TreeFor(graph);
  if (id < 0) id = t.root();
  const ListingBuilder listing(records_, display ? DisplayNames(graph) : NameSource::kPath, fields);
  switch (mode) {
    case ListingMode::kWhole:
      return listing.Whole(t, id);

    case ListingMode::kPruned: {
      queryFunc match = parseQuery(query);
      std::vector<int32_t> collected;
      collected.reserve(100);
      // The visitor never fails, so neither does the walk.
      (void)Walk(id, graph, [&](const Record& r, int32_t rid, int32_t) {
        if (match(r)) collected.push_back(rid);
        return Status();
      });
      // The matches are turned into a map from parent to kept children, which Pruned looks up
      // instead of the tree's full lists.
      return listing.Pruned(t.hierarchy(collected), id, query);
    }

    case ListingMode::kPage: {
      // Only this mode reads types and page; kWhole ignores the query as well.
      queryFunc wanted = jointQuery(parseQuery(query), recordTypQuery(types));
      auto match = [&](int32_t c) {
        mu_.AssertHeld();  // t.page calls it before it returns
        const Record* r = RecordAt(c);
        return r != nullptr && (r->typ == v1::RECORD_TYPE_ROOT || wanted(*r));
      };
      std::optional<std::vector<int32_t>> ids = t.page(page, match);
      if (!ids) return std::nullopt;
      // Paging covers the whole graph, so the answer is headed by the graph's root whatever valid
      // id was asked for.
      return listing.Page(t.root(), *ids);
    }
  }
  return std::nullopt;
}

// Records, counts and contents changed before this call leave no note, so the next TakeChanges
// does not carry them.
void MemStore::TrackChanges() {
  MutexLock lock(&mu_);
  tracking_ = true;
  input_graph_.trackChanges();
  output_graph_.trackChanges();
}

// The notes are cleared before fn runs, so a caller whose write fails must pass the changes to
// MarkUnwritten or they are lost. Edits made inside fn are noted for the next call.
void MemStore::TakeChanges(const std::function<void(Changes&, const ChangeView&)>& fn) {
  MutexLock lock(&mu_);
  Changes changes;
  changes.records = changed_records_.Take();
  // In id order, the order the file's table is kept in.
  std::sort(changes.records.begin(), changes.records.end());
  for (int32_t id : changed_metadata_.Take()) {
    // A record listed whole already brings its metadata. With records {7, 9} and metadata notes
    // {9, 8}, only 8 remains. The binary search relies on the sort above.
    if (!std::binary_search(changes.records.begin(), changes.records.end(), id)) {
      changes.metadata.push_back(id);
    }
  }
  std::sort(changes.metadata.begin(), changes.metadata.end());
  changes.input_nodes = input_graph_.takeChanges(&changes.input_purged);
  changes.output_nodes = output_graph_.takeChanges(&changes.output_purged);
  changes.reports.reserve(changed_reports_.size() + gone_reports_.size());
  for (const auto& [key, count] : changed_reports_) {
    // A null key marks a slot blanked by TakeBackReport.
    if (key != nullptr) changes.reports.emplace_back(*key, count->first);
  }
  // A value taken back and then reported again can be listed twice, once from each source.
  for (auto& gone : gone_reports_) changes.reports.push_back(std::move(gone));
  changed_reports_.clear();
  changed_counts_.clear();
  gone_reports_.clear();
  changes.contents.assign(changed_contents_.begin(), changed_contents_.end());
  changed_contents_.clear();
  changes.record_count = static_cast<int32_t>(records_.size());
  fn(changes, ChangeView{records_, reports_, virtual_contents_, input_graph_, output_graph_});
}

void MemStore::MarkUnwritten(const Changes& changes) {
  MutexLock lock(&mu_);
  if (!tracking_) return;
  for (int32_t id : changes.records) changed_records_.Add(id);
  for (int32_t id : changes.metadata) changed_metadata_.Add(id);
  for (const tree::Node& n : changes.input_nodes) input_graph_.markChanged(n.id, false);
  for (const tree::Node& n : changes.output_nodes) output_graph_.markChanged(n.id, false);
  // The true flag passes the purge on; the node marks above carry only ids.
  if (changes.input_purged) input_graph_.markChanged(kInputRootId, true);
  if (changes.output_purged) output_graph_.markChanged(kOutputRootId, true);
  for (const auto& [key, value] : changes.reports) {
    if (auto byKey = reports_.find(key); byKey != reports_.end()) {
      if (auto count = byKey->second.find(value); count != byKey->second.end()) {
        // The count still exists, so its live entry is noted again; if it has gone meanwhile, its
        // texts join gone_reports_ below.
        CountChanged(byKey->first, *count);
        continue;
      }
    }
    gone_reports_.emplace_back(key, value);
  }
  changed_contents_.insert(changes.contents.begin(), changes.contents.end());
}

// A fixed record is overwritten where it stands; any other must have exactly the next id, since
// its position becomes its id. In a new store with three records, 3 is appended, while 5 fails
// with "record 5 where record 3 was due". No change is noted.
Status MemStore::LoadRecord(int32_t id, Record record) {
  MutexLock lock(&mu_);
  if (id >= 0 && id < kFirstAddedId && static_cast<size_t>(id) < records_.size()) {
    records_[id] = std::move(record);
    return Status();
  }
  if (id < 0 || static_cast<size_t>(id) != records_.size()) {
    return Status::Error("record " + std::to_string(id) + " where record " +
                         std::to_string(records_.size()) + " was due");
  }
  records_.push_back(std::move(record));
  return Status();
}

void MemStore::LoadNode(v1::GraphType graph, tree::Node node) {
  MutexLock lock(&mu_);
  TreeFor(graph).load(std::move(node));
}

void MemStore::LoadReport(std::string_view key, std::string_view value, int32_t count) {
  MutexLock lock(&mu_);
  auto byKey = reports_.find(key);
  if (byKey == reports_.end()) byKey = reports_.emplace(std::string(key), ValueCounts()).first;
  // Sets the count instead of adding to it, so loading the same pair twice leaves the later
  // number.
  byKey->second[std::string(value)] = count;
}

void MemStore::LoadContents(int32_t id, VirtualContents contents) {
  MutexLock lock(&mu_);
  virtual_contents_[id] = std::move(contents);
}

// RecordCount and TotalVolume only walk a Store, yet they live here: in a file
// of their own, the count with a query over a million records ran 20% slower,
// through where the linker then placed the walk's code, not through the code.
int32_t RecordCount(Store& store, int32_t start, v1::GraphType graph, std::string_view query,
                    const std::vector<int32_t>& types) {
  // start and graph mean what they mean to Walk, so start itself is counted if it matches, and an
  // unspecified graph covers all added records.
  queryFunc match = jointQuery(parseQuery(query), recordTypQuery(types));
  int32_t count = 0;
  // The visitor never fails, so neither does the walk.
  (void)store.Walk(start, graph, [&](const Record& r, int32_t, int32_t) {
    if (match(r)) ++count;
    return Status();
  });
  return count;
}

// Unlike FileBytes, this adds the size of every matching record, whatever its type and even if
// negative.
int64_t TotalVolume(Store& store, int32_t start, v1::GraphType graph, std::string_view query,
                    const std::vector<int32_t>& types) {
  queryFunc match = jointQuery(parseQuery(query), recordTypQuery(types));
  int64_t volume = 0;
  // The visitor never fails, so neither does the walk.
  (void)store.Walk(start, graph, [&](const Record& r, int32_t, int32_t) {
    // Sizes come from clients too; a sum past the largest value stays there
    // rather than wrapping round to a negative volume.
    if (match(r) && __builtin_add_overflow(volume, r.size, &volume)) {
      // The builtin has already stored the wrapped sum, so it must be replaced. A sum overflows
      // only when both terms have the same sign, so the sign of r.size tells which limit was
      // passed: INT64_MAX - 5 plus 10 ends at INT64_MAX.
      volume = r.size > 0 ? INT64_MAX : INT64_MIN;
    }
    return Status();
  });
  return volume;
}

}  // namespace orvane
