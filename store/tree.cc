/*
 * Keeps one graph over record ids as two separate structures: a parent link per record and an
 * ordered child list per parent. A record is in the graph only when each link on its way up to the
 * root is matched by an entry in that parent's list. A soft unlink drops the list entries but
 * keeps the links, which is how restore later finds a record's old place. Insertions go through
 * insertSorted, which relies on the unsorted marks left by renames and adoptions. Edits note the
 * ids they touch, and takeChanges hands these out as nodes that load can read back.
 */
#include "store/tree.h"

#include <algorithm>
#include <utility>

namespace orvane {
namespace {

// One shared empty list lets children() return a reference for a record without an entry, and lets
// const methods look one up without adding to the map.
const std::vector<int32_t>& noChildren() {
  static const std::vector<int32_t> empty;
  return empty;
}

bool listHolds(const std::vector<int32_t>& list, int32_t id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

}  // namespace

tree::tree(int32_t root, SortFn sortFn) : root_(root), sortFn_(std::move(sortFn)) {}

// Answers 0 for a record without a parent, so a caller that must tell this from a link to record 0
// has to ask hasParent first.
int32_t tree::parent(int32_t id) const { return hasParent(id) ? parents_[id] : 0; }

bool tree::hasParent(int32_t id) const {
  return id >= 0 && static_cast<size_t>(id) < parents_.size() && parents_[id] != kNoParent;
}

// The reference points into the stored list, so it must not be used across a call that edits or
// erases that list.
const std::vector<int32_t>& tree::children(int32_t id) const {
  auto it = children_.find(id);
  return it == children_.end() ? noChildren() : it->second;
}

// Checks both the link and the list entry at every level, because a softly unlinked record still
// has its link and hasParent alone would count it as present.
bool tree::inGraph(int32_t id) const {
  // Parent links never form a cycle, so the climb ends; the bound is a backstop.
  for (size_t steps = 0; steps <= parents_.size(); ++steps) {
    if (id == root_) return true;
    if (!hasParent(id)) return false;
    int32_t p = parents_[id];
    if (!listHolds(children(p), id)) return false;
    id = p;
  }
  return false;
}

void tree::setParent(int32_t id, int32_t parent) {
  if (id < 0) return;
  // Ids skipped by the growth are filled with kNoParent, so they read as having no parent.
  if (static_cast<size_t>(id) >= parents_.size()) parents_.resize(id + 1, kNoParent);
  parents_[id] = parent;
  changed(id);
}

void tree::clearParent(int32_t id) {
  if (hasParent(id)) {
    parents_[id] = kNoParent;
    changed(id);
  }
}

void tree::sortList(int32_t parent) {
  auto it = children_.find(parent);
  if (it != children_.end()) {
    std::sort(it->second.begin(), it->second.end(),
              [this](int32_t a, int32_t b) { return less(a, b); });
  }
  unsorted_.erase(parent);
  changed(parent);
}

void tree::orderChildren(int32_t id) { sortList(id); }

void tree::nameChanged(int32_t id) {
  // Only marks the parent's list; the sort waits for the next insertion or orderChildren. Without
  // the mark, insertSorted would run its binary search over a list that is out of order.
  if (hasParent(id) && unsorted_.insert(parents_[id]).second) changed(parents_[id]);
}

void tree::insertSorted(int32_t parent, int32_t id) {
  std::vector<int32_t>& list = children_[parent];
  changed(parent);
  if (unsorted_.count(parent) > 0) {
    list.push_back(id);
    sortList(parent);
    return;
  }
  // The list is in order, so a binary search places id exactly where appending
  // and sorting would, without re-sorting the whole list on every insertion.
  auto pos = std::upper_bound(list.begin(), list.end(), id,
                              [this](int32_t a, int32_t b) { return less(a, b); });
  list.insert(pos, id);
}

void tree::removeFromList(int32_t owner, int32_t id) {
  auto it = children_.find(owner);
  if (it == children_.end()) return;
  std::vector<int32_t>& list = it->second;
  list.erase(std::remove(list.begin(), list.end(), id), list.end());
  changed(owner);
}

bool tree::isAncestorOrSelf(int32_t candidate, int32_t node) const {
  for (size_t steps = 0; steps <= parents_.size(); ++steps) {
    if (node == candidate) return true;
    if (!hasParent(node)) return false;
    node = parents_[node];
  }
  return true;  // unreachable while parent links stay acyclic; refuse to be safe
}

bool tree::attach(int32_t parent, int32_t child) {
  // Climbing from parent and meeting child means the link would close a cycle, and the loops that
  // follow parent links count on there being none.
  if (child < 0 || child == root_ || isAncestorOrSelf(child, parent)) return false;
  if (hasParent(child)) {
    int32_t old = parents_[child];
    // A matching link is not enough: after a soft unlink the list lacks the child, and it must
    // then be inserted again below.
    if (old == parent && listHolds(children(parent), child)) return true;
    removeFromList(old, child);
  }
  setParent(child, parent);
  insertSorted(parent, child);
  return true;
}

void tree::move(int32_t id, int32_t from, int32_t to) {
  if (isAncestorOrSelf(id, to)) return;
  setParent(id, to);
  removeFromList(from, id);
  insertSorted(to, id);
}

bool tree::empty() const { return children(root_).empty(); }

// Forgets the parent links as well, so restore finds no kept places afterwards. Changes noted
// earlier are dropped because the purged flag covers them.
void tree::purge() {
  parents_.clear();
  children_.clear();
  unsorted_.clear();
  if (tracking_) {
    purged_ = true;
    changed_.Clear();
  }
}

// Pages count from 1. With a page size of 100, page 2 covers matches 101 to 200; if the walk finds
// 150, the buffer is cut to 50. A page that starts past the last match gives none, and so does
// page 1 when nothing below the root matches.
std::optional<std::vector<int32_t>> tree::page(int32_t p, const Predicate& match) const {
  if (p < 1) return std::nullopt;
  const int64_t first = (static_cast<int64_t>(p) - 1) * PAGESZ + 1;
  const int64_t last = static_cast<int64_t>(p) * PAGESZ;
  std::vector<int32_t> buffer(PAGESZ);
  // Starting at -1 makes the root's own match number 0, below any page's first entry, so it takes
  // no slot. This needs match to accept the root; otherwise the first match below it would get
  // number 0 and be left out.
  const int64_t n = addToPage(first, last, -1, root_, buffer, match);
  if (n < first) return std::nullopt;
  if (n == last) return buffer;
  buffer.resize(n - (first - 1));
  return buffer;
}

int64_t tree::addToPage(int64_t first, int64_t last, int64_t counter, int32_t id,
                        std::vector<int32_t>& buffer, const Predicate& match) const {
  std::vector<int32_t> stack{id};
  while (!stack.empty()) {
    int32_t current = stack.back();
    stack.pop_back();
    if (match(current)) {
      ++counter;
      if (counter >= first) buffer[counter - first] = current;
    }
    if (counter == last) return last;
    const std::vector<int32_t>& kids = children(current);
    // Pushed in reverse so that the first child is popped first, which gives preorder.
    stack.insert(stack.end(), kids.rbegin(), kids.rend());
  }
  return counter;
}

// Maps each parent to those of its children that lead to an id in ids, in the order they are met.
// With 4 under root 1 and 5 under 4, the id 5 gives 4: [5] and 1: [4]. A climb stops at a parent
// that already has an entry, since the way up from there was recorded when the entry was made.
tree::Hierarchy tree::hierarchy(const std::vector<int32_t>& ids) const {
  Hierarchy result;
  // Each record has one parent, so a record already placed is in its parent's
  // list; this spares scanning long lists for it.
  std::unordered_set<int32_t> placed;
  for (int32_t c : ids) {
    // A record without a parent ends the climb: it is the top of what is listed.
    while (hasParent(c) && c != root_) {
      int32_t q = parents_[c];
      auto it = result.find(q);
      if (it != result.end()) {
        if (placed.insert(c).second) it->second.push_back(c);
        break;
      }
      result[q] = {c};
      placed.insert(c);
      c = q;
    }
  }
  return result;
}

// Follows the last container child at each level and returns id itself when it has none.
int32_t tree::descend(int32_t id, const Predicate& isContainer) const {
  for (size_t steps = 0; steps <= parents_.size(); ++steps) {
    const std::vector<int32_t>& kids = children(id);
    auto it = std::find_if(kids.rbegin(), kids.rend(), isContainer);
    if (it == kids.rend()) return id;
    id = *it;
  }
  return id;
}

void tree::up(int32_t id, const Predicate& isContainer) {
  if (!hasParent(id)) return;
  const int32_t p = parents_[id];
  if (p == root_ || !hasParent(p)) return;
  const int32_t g = parents_[p];
  int32_t target = g;
  const std::vector<int32_t>& siblings = children(g);
  bool seenParent = false;
  for (auto it = siblings.rbegin(); it != siblings.rend(); ++it) {
    // Going backwards, everything up to and including the parent is skipped, so the first
    // container found after that is the nearest one before it.
    if (!seenParent) {
      seenParent = *it == p;
      continue;
    }
    if (isContainer(*it)) {
      target = descend(*it, isContainer);
      break;
    }
  }
  move(id, p, target);
}

// Looks for the first container after id in parent's list, then repeats one level up with the
// parent in id's place. A result of 0 means there is none, and down then leaves the record where
// it is.
int32_t tree::ascend(int32_t parent, int32_t id, const Predicate& isContainer) const {
  for (size_t steps = 0; steps <= parents_.size(); ++steps) {
    bool seen = false;
    for (int32_t c : children(parent)) {
      if (seen && isContainer(c)) return c;
      if (c == id) seen = true;
    }
    if (parent == root_ || !hasParent(parent)) return 0;
    id = parent;
    parent = parents_[parent];
  }
  return 0;
}

void tree::down(int32_t id, const Predicate& isContainer) {
  if (!hasParent(id)) return;
  const int32_t p = parents_[id];
  const int32_t target = ascend(p, id, isContainer);
  if (target == 0) return;
  move(id, p, target);
}

// Flattening 6 [8, 9] into its parent 5 [6, 7] leaves 5 with [7, 8, 9]. Inserting 8 [10] below its
// parent 5 [7, 8, 9] leaves 5 with [8] and 8 with [10, 7, 9].
void tree::adopt(int32_t old, int32_t neu) {
  if (old == neu) return;
  const bool flattening = hasParent(old) && parents_[old] == neu;
  const bool inserting = hasParent(neu) && parents_[neu] == old;
  if (!flattening && !inserting) return;
  const std::vector<int32_t> kids = children(old);
  std::vector<int32_t>& list = children_[neu];
  changed(neu);
  changed(old);
  if (list.empty()) {
    list = kids;
  } else {
    list.insert(list.end(), kids.begin(), kids.end());
    unsorted_.insert(neu);
  }
  for (int32_t k : kids) setParent(k, neu);
  if (flattening) {
    removeFromList(neu, old);
    clearParent(old);
    // Old leaves the graph; a list left behind would bring its former children
    // back a second time if old were ever linked again.
    children_.erase(old);
    unsorted_.erase(old);
  } else {
    // The children taken from old include neu itself, so by now neu stands in its own list and is
    // its own parent. Both must be undone here, or the climbs would meet a cycle.
    removeFromList(neu, neu);
    children_[old] = {neu};
    unsorted_.erase(old);
    setParent(neu, old);
  }
}

void tree::linkList(int32_t parent, const std::vector<int32_t>& ids) {
  for (int32_t id : ids) {
    if (inGraph(id)) continue;
    attach(parent, id);
  }
}

// Order within ids does not matter: a child may be attached under a selected parent that has no
// place yet, and comes along when that parent is attached.
void tree::copy(const tree& from, int32_t parent, const std::vector<int32_t>& ids) {
  std::unordered_set<int32_t> selected;
  for (int32_t id : ids) {
    if (id != from.root_) selected.insert(id);
  }
  for (int32_t id : ids) {
    // Tests the link rather than inGraph, so a record whose place was kept by a soft unlink is
    // skipped too.
    if (id == from.root_ || hasParent(id)) continue;
    const int32_t q = from.parent(id);
    attach(selected.count(q) > 0 ? q : parent, id);
  }
}

// Leaving the input graph is a soft unlink, so the links stay there for a later shift back, which
// restores from them and unlinks from the other graph for good.
void tree::shift(tree& from, int32_t parent, const std::vector<int32_t>& ids,
                 bool inputToOutput) {
  if (inputToOutput) {
    copy(from, parent, ids);
  } else {
    for (int32_t id : ids) restore(id);
  }
  from.unlinkList(ids, inputToOutput);
}

// Puts the record back in its parent's list, then does the same for each ancestor until one is
// already listed, so a restored child also brings back the directories above it.
void tree::restore(int32_t id) {
  for (size_t steps = 0; steps <= parents_.size(); ++steps) {
    if (!hasParent(id)) return;
    const int32_t q = parents_[id];
    if (listHolds(children(q), id)) return;
    insertSorted(q, id);
    id = q;
    if (id == root_) return;
  }
}

void tree::unlink(int32_t id) {
  auto it = children_.find(id);
  if (it != children_.end()) {
    unlinkDescendants(it->second);
    children_.erase(id);
    changed(id);
  }
  if (hasParent(id)) {
    removeFromList(parents_[id], id);
    clearParent(id);
  }
}

void tree::unlinkDescendants(const std::vector<int32_t>& ids) { dropSubtrees(ids, false); }

void tree::softunlink(int32_t id) {
  softunlinkDescendants({id});
  if (hasParent(id)) removeFromList(parents_[id], id);
}

void tree::softunlinkDescendants(const std::vector<int32_t>& ids) { dropSubtrees(ids, true); }

// Drops the lists of ids and of everything below them. The entries of ids in their own parents'
// lists are left for the caller to remove.
void tree::dropSubtrees(const std::vector<int32_t>& ids, bool keepParents) {
  std::vector<int32_t> stack(ids.begin(), ids.end());
  while (!stack.empty()) {
    const int32_t d = stack.back();
    stack.pop_back();
    auto it = children_.find(d);
    if (it != children_.end()) {
      stack.insert(stack.end(), it->second.begin(), it->second.end());
      children_.erase(it);
    }
    unsorted_.erase(d);
    changed(d);
    if (!keepParents) clearParent(d);
  }
}

// A record with children goes only when all of them go. pending counts the children still staying:
// for 4 [5, 6], ids 4, 5, 6 bring it from 2 to 0 and 4 goes whole, while ids 4, 5 stop at 1, so
// only 5 goes.
void tree::unlinkList(const std::vector<int32_t>& ids, bool soft) {
  std::unordered_map<int32_t, int64_t> pending;
  std::unordered_map<int32_t, int32_t> leaf;
  std::vector<int32_t> leafOrder;
  for (int32_t id : ids) {
    const std::vector<int32_t>& kids = children(id);
    if (!kids.empty()) {
      pending[id] = static_cast<int64_t>(kids.size());
    } else if (leaf.emplace(id, parent(id)).second) {
      leafOrder.push_back(id);
    }
  }
  for (int32_t l : leafOrder) {
    auto entry = leaf.find(l);
    if (entry == leaf.end()) continue;  // fell with an ancestor already
    int32_t q = entry->second;
    // A parent that is not among ids gets a fresh entry here that falls to -1 and lower, so it
    // never reaches 0 and is never removed.
    if (--pending[q] != 0) continue;
    for (int32_t c : children(q)) leaf.erase(c);
    for (size_t steps = 0; steps <= parents_.size(); ++steps) {
      if (!hasParent(q)) break;
      const int32_t q2 = parents_[q];
      auto up = pending.find(q2);
      if (up == pending.end()) break;
      if (--up->second != 0) break;
      // These fall with q2, so only the topmost whole record keeps a zero count and is removed.
      for (int32_t c : children(q2)) pending.erase(c);
      q = q2;
    }
  }
  auto remove = [&](int32_t id) {
    if (soft) {
      softunlink(id);
    } else {
      unlink(id);
    }
  };
  std::vector<int32_t> whole;
  for (const auto& [id, count] : pending) {
    if (count == 0) whole.push_back(id);
  }
  for (int32_t id : whole) remove(id);
  for (int32_t l : leafOrder) {
    if (leaf.count(l) > 0) remove(l);
  }
}

// Nodes are read at the time of the call, so they show the final state and not the single edits.
// When purged is set, they cover only what changed after the purge.
std::vector<tree::Node> tree::takeChanges(bool* purged) {
  *purged = std::exchange(purged_, false);
  std::vector<Node> nodes;
  const std::vector<int32_t> ids = changed_.Take();
  nodes.reserve(ids.size());
  for (int32_t id : ids) nodes.push_back(node(id));
  return nodes;
}

void tree::markChanged(int32_t id, bool purged) {
  if (!tracking_) return;
  purged_ = purged_ || purged;
  changed_.Add(id);
}

tree::Node tree::node(int32_t id) const {
  Node n;
  n.id = id;
  // Uses kNoParent and not the 0 of parent(), so that load can tell a missing parent from record
  // 0.
  n.parent = hasParent(id) ? parents_[id] : kNoParent;
  n.children = children(id);
  n.unsorted = unsorted_.count(id) > 0;
  return n;
}

// Sets link, list and mark as given, without sorting, cycle checks or noting a change. A link
// without a matching list entry therefore survives, and kept places are not lost. Missing parts
// leave what the tree already holds for that id.
void tree::load(Node node) {
  if (node.id < 0) return;
  if (node.parent != kNoParent) {
    if (static_cast<size_t>(node.id) >= parents_.size()) parents_.resize(node.id + 1, kNoParent);
    parents_[node.id] = node.parent;
  }
  if (!node.children.empty()) children_[node.id] = std::move(node.children);
  if (node.unsorted) unsorted_.insert(node.id);
}

}  // namespace orvane
