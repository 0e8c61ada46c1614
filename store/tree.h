// One graph of the record store: an ordered tree of record ids.
//
// The tree holds only ids and links. It learns about records through the sibling
// comparison fixed at construction and the predicates passed to single operations.
// Not thread-safe: the store calls it under its lock.
//
// Every walk here iterates rather than recursing per level, so a tree thousands
// of levels deep cannot exhaust the stack. Attaching a record under itself or
// under one of its own descendants is refused everywhere: a cycle would make every
// later walk, listing and count run forever.
#ifndef ORVANE_STORE_TREE_H_
#define ORVANE_STORE_TREE_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "store/changed_ids.h"

namespace orvane {

// Records in one page of a paged listing.
inline constexpr int32_t PAGESZ = 100;

class tree {
 public:
  using SortFn = std::function<int(int32_t, int32_t)>;
  using Predicate = std::function<bool(int32_t)>;
  using Hierarchy = std::unordered_map<int32_t, std::vector<int32_t>>;

  tree(int32_t root, SortFn sortFn);

  int32_t root() const { return root_; }

  // The parent of id, 0 when it has none.
  int32_t parent(int32_t id) const;
  bool hasParent(int32_t id) const;
  // The children of id in order; empty when it has none.
  const std::vector<int32_t>& children(int32_t id) const;
  // Whether id can be reached from the root through children lists.
  bool inGraph(int32_t id) const;

  void orderChildren(int32_t id);
  // Marks the list holding id as possibly out of order (its name changed); the
  // next insertion into that list sorts it whole.
  void nameChanged(int32_t id);
  bool empty() const;
  void purge();

  // One page (from 1) of the records that match, in preorder; none when the page
  // lies beyond them. The root takes number 0 and is on no page.
  std::optional<std::vector<int32_t>> page(int32_t p, const Predicate& match) const;
  int64_t addToPage(int64_t first, int64_t last, int64_t counter, int32_t id,
                    std::vector<int32_t>& buffer, const Predicate& match) const;

  // The child lists of the tree pruned to ids and their ancestors.
  Hierarchy hierarchy(const std::vector<int32_t>& ids) const;

  int32_t descend(int32_t id, const Predicate& isContainer) const;
  void up(int32_t id, const Predicate& isContainer);
  int32_t ascend(int32_t parent, int32_t id, const Predicate& isContainer) const;
  void down(int32_t id, const Predicate& isContainer);

  void adopt(int32_t old, int32_t neu);
  void linkList(int32_t parent, const std::vector<int32_t>& ids);
  void copy(const tree& from, int32_t parent, const std::vector<int32_t>& ids);
  void shift(tree& from, int32_t parent, const std::vector<int32_t>& ids, bool inputToOutput);
  void restore(int32_t id);
  void unlink(int32_t id);
  void unlinkDescendants(const std::vector<int32_t>& ids);
  void softunlink(int32_t id);
  void softunlinkDescendants(const std::vector<int32_t>& ids);
  void unlinkList(const std::vector<int32_t>& ids, bool soft);

  // Sets child's parent and inserts it into parent's list in order. Refused (false)
  // when child is parent itself or one of its ancestors, or the root. A child held
  // in another list leaves that list, so no record ever stands in two.
  bool attach(int32_t parent, int32_t child);
  // Removes every occurrence of id from the list of owner, keeping the rest in order.
  void removeFromList(int32_t owner, int32_t id);

  // What a workspace keeps of one record's place: its parent link (none:
  // kNoParent), its children in order, and whether that list waits to be
  // sorted at the next insertion.
  struct Node {
    int32_t id = 0;
    int32_t parent = kNoParent;
    std::vector<int32_t> children;
    bool unsorted = false;
  };
  // From here on, every change notes the records whose Node it changed.
  void trackChanges() { tracking_ = true; }
  // The Nodes changed since the last call, and whether the tree was purged
  // (every Node earlier kept is void); both are forgotten.
  std::vector<Node> takeChanges(bool* purged);
  // Notes id as changed again, for a write that failed; purged too if set.
  void markChanged(int32_t id, bool purged);
  // Sets one record's place as it was kept, for loading a workspace: no
  // checks, no sorting, nothing noted as changed.
  void load(Node node);
  // The record's place as it is now.
  Node node(int32_t id) const;
  static constexpr int32_t kNoParent = -1;

 private:
  // Notes that id's Node changed, when tracking.
  void changed(int32_t id) {
    if (tracking_) changed_.Add(id);
  }
  void setParent(int32_t id, int32_t parent);
  void clearParent(int32_t id);
  bool less(int32_t a, int32_t b) const { return sortFn_(a, b) < 0; }
  void insertSorted(int32_t parent, int32_t id);
  void sortList(int32_t parent);
  // Whether candidate is node itself or one of its ancestors by parent links.
  bool isAncestorOrSelf(int32_t candidate, int32_t node) const;
  void move(int32_t id, int32_t from, int32_t to);
  // Deletes the children lists of ids and of all below them; a soft removal
  // keeps their parent links so they can be restored.
  void dropSubtrees(const std::vector<int32_t>& ids, bool keepParents);

  int32_t root_;
  SortFn sortFn_;
  // Indexed by record id; kNoParent where a record has no entry. Ids are dense.
  std::vector<int32_t> parents_;
  std::unordered_map<int32_t, std::vector<int32_t>> children_;
  // Lists that may be out of order: left so by adopt, or holding a renamed record.
  std::unordered_set<int32_t> unsorted_;
  bool tracking_ = false;
  bool purged_ = false;
  ChangedIds changed_;
};

}  // namespace orvane

#endif  // ORVANE_STORE_TREE_H_
