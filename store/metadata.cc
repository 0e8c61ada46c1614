/*
 * Searches and edits trees of metadata nodes and converts them to and from protobuf messages. A
 * path is matched entry by entry, each searching below the nodes the one before it found, and
 * interned symbols make comparing names a pointer comparison. Child lists are shared between
 * copies by reference count and copied only when a holder edits them. Searches therefore return
 * const pointers, which must go through editable before anything is changed. WriteField joins
 * these parts: it looks a path up, unshares the way to the node and adds missing levels within the
 * depth limit.
 */
#include "store/metadata.h"

#include <unordered_set>

#include "base/wire_text.h"

namespace orvane {
namespace {

// These two overloads let findInto run over a list of nodes as well as over the list of pointers
// getMetas gathers from several parents.
const MetaNode& deref(const MetaNode& node) { return node; }
const MetaNode& deref(const MetaNode* node) { return *node; }

struct Found {
  // Borrowed from the list searched, so it is good only until that list changes.
  const MetaNode* node;
  bool nested;  // lies below another node found by the same search
};

// The findMetas walk over one sibling list: the index counter belongs to the list,
// and a list whose counter has left 0 is not searched below.
template <typename Nodes>
void findInto(const Nodes& nodes, const PathEntry& entry, bool nested, std::vector<Found>& out) {
  int32_t counter = 0;
  for (const auto& item : nodes) {
    const MetaNode& node = deref(item);
    bool found = false;
    // The counter is stepped inside matches, before the contains condition is looked at, so a node
    // that fails contains has still been counted for the index.
    if (matches(node.hasField() ? &node.field : nullptr, entry, counter) &&
        (!entry.contains || contains(node, *entry.contains))) {
      out.push_back({&node, nested});
      found = true;
    }
    if (counter == 0) findInto(node.children, entry, nested || found, out);
  }
}

// Goes depth first, so a node's descendants are tried before its next sibling. The pointer
// returned points into the list.
const std::string* firstValueIn(const MetaList& list, Symbol ns, Symbol name) {
  for (const MetaNode& node : list) {
    if (node.field.name == name && node.field.ns == ns) return &node.field.value;
    if (const std::string* v = firstValueIn(node.children, ns, name)) return v;
  }
  return nullptr;
}

// The indexes that lead from list down to target, outermost first.
bool ChainTo(const MetaList& list, const MetaNode* target, std::vector<size_t>& chain) {
  for (size_t i = 0; i < list.size(); ++i) {
    // The index is pushed before descending and popped again if nothing was found, so a successful
    // search leaves exactly the way to the target. Nodes are compared by address: an equal node in
    // another copy does not count.
    chain.push_back(i);
    if (&list[i] == target || ChainTo(list[i].children, target, chain)) return true;
    chain.pop_back();
  }
  return false;
}

// Depth (1 = top level) of target in list, or 0 when it is not there.
int DepthOf(const MetaList& list, const MetaNode* target) {
  std::vector<size_t> chain;
  return ChainTo(list, target, chain) ? static_cast<int>(chain.size()) : 0;
}

}  // namespace

// An empty list gets no block, so nodes without children cost no allocation.
SharedMetaList::SharedMetaList(MetaList list) {
  if (!list.empty()) block_ = new Block{{1}, std::move(list)};
}

SharedMetaList::SharedMetaList(std::initializer_list<MetaNode> nodes)
    : SharedMetaList(MetaList(nodes)) {}

SharedMetaList::SharedMetaList(const SharedMetaList& other) noexcept : block_(other.block_) {
  // Relaxed order is enough, since the other holder keeps the block alive while the count goes up.
  if (block_ != nullptr) block_->holders.fetch_add(1, std::memory_order_relaxed);
}

SharedMetaList& SharedMetaList::operator=(const SharedMetaList& other) noexcept {
  // Counting up before releasing keeps self-assignment sound: a sole holder goes from 1 to 2 and
  // back to 1, where the reverse order would free the block first.
  if (other.block_ != nullptr) other.block_->holders.fetch_add(1, std::memory_order_relaxed);
  release();
  block_ = other.block_;
  return *this;
}

SharedMetaList& SharedMetaList::operator=(SharedMetaList&& other) noexcept {
  // Without this check, moving a list onto itself would release its block and leave it empty.
  if (this != &other) {
    release();
    block_ = std::exchange(other.block_, nullptr);
  }
  return *this;
}

SharedMetaList::~SharedMetaList() { release(); }

void SharedMetaList::release() noexcept {
  // The last holder out frees the list; acquire-release so that every other
  // holder's reads are done before it goes.
  if (block_ != nullptr && block_->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete block_;
  block_ = nullptr;
}

// Makes this holder the only one before handing out a changeable list, so a change is not seen by
// the other holders. Copying the SharedMetaList afterwards shares the block again, so a reference
// kept from an earlier call should not be written through.
MetaList& SharedMetaList::edit() {
  if (block_ == nullptr) {
    block_ = new Block;
  } else if (block_->holders.load(std::memory_order_acquire) != 1) {
    // Others still read it: this holder takes a copy, whose children are in
    // turn shared until changed.
    Block* own = new Block{{1}, block_->list};
    // Comes after the copy, because the other holders may have let go meanwhile, in which case
    // this call frees the old block.
    release();
    block_ = own;
  }
  return block_->list;
}

void SharedMetaList::push_back(MetaNode node) { edit().push_back(std::move(node)); }

void SharedMetaList::reserve(size_t n) { edit().reserve(n); }

// Turns a pointer from a search into one that may be written through, or null if it is not in
// list. The way down is recorded as indexes first, since unsharing a level can copy its nodes to
// new addresses. With the chain {2, 0, 1}, the children of node 2 and then those of its child 0
// are unshared, and child 1 of that is returned. The old target pointer may then refer to another
// holder's copy.
MetaNode* editable(MetaList& list, const MetaNode* target) {
  std::vector<size_t> chain;
  if (!ChainTo(list, target, chain)) return nullptr;
  MetaList* level = &list;
  for (size_t k = 0; k + 1 < chain.size(); ++k) level = &(*level)[chain[k]].children.edit();
  return &(*level)[chain.back()];
}

PathEntry PathEntry::make(std::string_view ns, std::string_view name) {
  PathEntry e;
  e.name = std::string(name);
  // Only looks the name up and does not add it. A null symbol means no match, and it stays null in
  // this entry even if the name is interned later, so paths are best made shortly before use.
  e.nameSym = findSymbol(name);
  // An empty namespace is left unset, which matches any namespace.
  if (!ns.empty()) {
    e.ns = std::string(ns);
    e.nsSym = findSymbol(ns);
  }
  return e;
}

PathEntry PathEntry::fromProto(const v1::FieldPath::Entry& entry) {
  PathEntry e = make(entry.has_namespace_() ? fromWire(entry.namespace_()) : "",
                     fromWire(entry.name()));
  if (entry.has_value()) e.value = fromWire(entry.value());
  if (entry.has_index()) e.index = entry.index();
  // Parsing bounds how deep contains-entries nest, so this recursion is bounded.
  if (entry.has_contains()) e.contains = std::make_shared<PathEntry>(fromProto(entry.contains()));
  return e;
}

Path pathFromProto(const v1::FieldPath& path) {
  Path out;
  out.reserve(path.entries_size());
  for (const auto& entry : path.entries()) out.push_back(PathEntry::fromProto(entry));
  return out;
}

// Tests name, namespace and value, then the index. A null field is compared as if all its texts
// were empty. The counter steps only for a node that passed everything but the index: with index
// 1, the first such node moves it from 0 to 1 and is refused, and the second matches.
bool matches(const Field* field, const PathEntry& entry, int32_t& counter) {
  Symbol name = field ? field->name : emptySymbol();
  if (entry.nameSym == nullptr || name != entry.nameSym) return false;
  if (entry.ns) {
    Symbol ns = field ? field->ns : emptySymbol();
    if (entry.nsSym == nullptr || ns != entry.nsSym) return false;
  }
  if (entry.value) {
    std::string_view value = field ? std::string_view(field->value) : std::string_view();
    if (value != *entry.value) return false;
  }
  if (entry.index && counter != *entry.index) {
    ++counter;
    return false;
  }
  return true;
}

std::vector<const MetaNode*> findMetas(const MetaList& list, const PathEntry& entry) {
  std::vector<Found> found;
  findInto(list, entry, false, found);
  std::vector<const MetaNode*> out;
  out.reserve(found.size());
  for (const Found& f : found) out.push_back(f.node);
  return out;
}

// Walks in the same way as findInto but stops at the first hit, as only a yes or no is needed.
bool queryMetas(const MetaList& list, const PathEntry& entry) {
  int32_t counter = 0;
  for (const MetaNode& node : list) {
    if (matches(node.hasField() ? &node.field : nullptr, entry, counter)) return true;
    if (counter == 0 && queryMetas(node.children, entry)) return true;
  }
  return false;
}

// Looks below the node only; the node itself does not count.
bool contains(const MetaNode& node, const PathEntry& entry) {
  return queryMetas(node.children, entry);
}

std::vector<const MetaNode*> getMetas(const MetaList& list, const Path* path) {
  std::vector<const MetaNode*> result;
  if (path == nullptr || path->empty()) return result;
  std::vector<Found> found;
  // The first entry may match at any depth, not just at the top level.
  findInto(list, path->front(), false, found);
  for (size_t i = 1; i < path->size() && !found.empty(); ++i) {
    // The next level searches the children of every node found. A node found
    // below another found node has its children searched already as part of that
    // node's subtree; searching them again would only repeat results, and on
    // nested same-named fields would multiply the work with every entry.
    std::vector<const MetaNode*> search;
    for (const Found& f : found) {
      if (f.nested) continue;
      for (const MetaNode& child : f.node->children) search.push_back(&child);
    }
    found.clear();
    // Children of all found parents are searched as one sibling list, so an index counts across
    // parents and does not start again at each.
    findInto(search, (*path)[i], false, found);
  }
  result.reserve(found.size());
  for (const Found& f : found) result.push_back(f.node);
  return result;
}

std::vector<std::string> getFieldValues(const MetaList& list, const Path& path) {
  std::vector<std::string> values;
  for (const MetaNode* node : getMetas(list, &path)) values.push_back(node->field.value);
  return values;
}

// Tells apart no match, which gives nullopt, and a match on a node that has no field, which gives
// an empty field.
std::optional<Field> getField(const MetaList& list, const Path& path) {
  std::vector<const MetaNode*> nodes = getMetas(list, &path);
  if (nodes.empty()) return std::nullopt;
  if (!nodes.front()->hasField()) return Field{emptySymbol(), emptySymbol(), {}};
  return nodes.front()->field;
}

Path makePath(const std::vector<std::pair<std::string_view, std::string_view>>& pairs,
              const std::vector<int32_t>& indexes) {
  Path path;
  path.reserve(pairs.size());
  for (size_t i = 0; i < pairs.size(); ++i) {
    PathEntry e = PathEntry::make(pairs[i].first, pairs[i].second);
    // A missing or negative index leaves the entry without one, so the list of indexes may be
    // shorter than the pairs.
    if (i < indexes.size() && indexes[i] >= 0) e.index = indexes[i];
    path.push_back(std::move(e));
  }
  return path;
}

const std::string* firstValue(const MetaList& list, Symbol ns, Symbol name) {
  // A null symbol stands for a text that was not found among the symbols, so no node can carry it.
  if (ns == nullptr || name == nullptr) return nullptr;
  return firstValueIn(list, ns, name);
}

// Writes field in one of three ways. A null path means the top level. A path that finds exactly
// one node replaces that node's field or adds a child to it. Otherwise the path is followed as far
// as each entry finds a single node, and the rest is created.
void WriteField(MetaList& list, const Path* path, bool overwrite, const Field& field) {
  MetaNode fresh{field, {}};
  if (path == nullptr) {
    if (overwrite) {
      Path own = makePath({{field.nsText(), field.nameText()}});
      std::vector<const MetaNode*> found = getMetas(list, &own);
      // With no match or several there is no single node to replace, so the field is appended.
      if (found.size() == 1) {
        editable(list, found.front())->field = field;
        return;
      }
    }
    list.push_back(std::move(fresh));
    return;
  }

  std::vector<const MetaNode*> found = getMetas(list, path);
  if (found.size() == 1) {
    MetaNode* target = editable(list, found.front());
    if (overwrite) {
      target->field = field;
    } else if (DepthOf(list, target) < kMaxMetadataDepth) {
      target->children.push_back(std::move(fresh));
    }
    return;
  }

  MetaList* place = &list;
  // Holds the depth that a node added to place would have, counting the top level as 1.
  int place_depth = 1;
  for (size_t i = 0; i < path->size(); ++i) {
    const PathEntry& entry = (*path)[i];
    Path one{entry};
    std::vector<const MetaNode*> step = getMetas(*place, &one);
    if (step.size() == 1) {
      MetaNode* next = editable(*place, step.front());
      // Measured from the top of list, because a search may find the node several levels below
      // place.
      place_depth = DepthOf(list, next) + 1;
      place = &next->children.edit();
      continue;
    }
    // From here on every remaining entry makes one new level; refuse up front
    // rather than leave a partial chain when the field would stand too deep.
    const size_t levels = path->size() - i;
    // With place_depth 1 and 3 entries left, the deepest new node would stand at 1 - 1 + 3 = 3.
    if (place_depth - 1 + static_cast<int64_t>(levels) > kMaxMetadataDepth) return;
    // The last entry is not created from the path; the field itself takes its place, whatever its
    // name.
    if (i + 1 == path->size()) {
      place->push_back(std::move(fresh));
      return;
    }
    place->push_back(MetaNode{
        Field{intern(entry.ns.value_or("")), intern(entry.name), entry.value.value_or("")}, {}});
    place = &place->back().children.edit();
    // The depth grows by one as the entries left shrink by one, so the sum checked above stays the
    // same and the write cannot be refused halfway.
    ++place_depth;
  }
}

void fieldToProto(const Field& field, v1::Field* out) {
  out->set_namespace_(toWire(field.nsText()));
  out->set_name(toWire(field.nameText()));
  out->set_value(toWire(field.value));
}

Field fieldFromProto(const v1::Field& field) {
  return Field::make(fromWire(field.namespace_()), fromWire(field.name()),
                     fromWire(field.value()));
}

void metadataToProto(const MetaList& list, google::protobuf::RepeatedPtrField<v1::Metadata>* out) {
  out->Reserve(static_cast<int>(list.size()));
  for (const MetaNode& node : list) {
    v1::Metadata* m = out->Add();
    // A node without a field leaves the message field unset, so metadataFromProto can restore the
    // difference between no field and an empty one.
    if (node.hasField()) fieldToProto(node.field, m->mutable_field());
    metadataToProto(node.children, m->mutable_children());
  }
}

MetaList metadataFromProto(const google::protobuf::RepeatedPtrField<v1::Metadata>& list) {
  MetaList out;
  out.reserve(list.size());
  for (const v1::Metadata& m : list) {
    MetaNode node;
    if (m.has_field()) node.field = fieldFromProto(m.field());
    node.children = metadataFromProto(m.children());
    out.push_back(std::move(node));
  }
  return out;
}

}  // namespace orvane
