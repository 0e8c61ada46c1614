/*
 * Exercises the ordered id tree by building small graphs and comparing child lists and parent
 * links with literal ids. The fixture keeps names and container flags in maps beside the tree; the
 * tree's comparison and the container predicate read those maps at call time, so a test sets an
 * id's name before the id is inserted next to siblings. Records are mostly added through the
 * fixture's helper, which also checks that the attachment was accepted. The tests then run one
 * operation, or several in sequence where a later step depends on the state left by the earlier
 * one. Id 1 is the root throughout, except for the copy target, whose root is 2.
 */
#include "store/tree.h"

#include <map>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orvane {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A tree over named ids; siblings sort by name, byte-wise.
class TreeTest : public ::testing::Test {
 protected:
  // The comparison holds a pointer to the fixture and looks names up when called, so names may
  // change after construction. An id without a name gets an empty one from operator[], which sorts
  // before the others.
  TreeTest()
      : t_(1, [this](int32_t a, int32_t b) { return names_[a].compare(names_[b]); }) {}

  // Adds id named name under parent, marking it as a container when dir.
  int32_t add(int32_t parent, int32_t id, const std::string& name, bool dir = false) {
    // The name must be in place before attach, because the insertion compares it with the
    // siblings' names.
    names_[id] = name;
    if (dir) containers_[id] = true;
    EXPECT_TRUE(t_.attach(parent, id));
    return id;
  }

  tree::Predicate isContainer() {
    // Presence of the key decides, not the stored bool; add therefore inserts an entry only for
    // directories.
    return [this](int32_t id) { return containers_.count(id) > 0; };
  }

  // Declared before t_, whose comparison reads it: members are destroyed in reverse order, so the
  // names outlive the tree.
  std::map<int32_t, std::string> names_;
  std::map<int32_t, bool> containers_;
  tree t_;
};

TEST_F(TreeTest, SiblingsStayInByteOrderAsTheyArrive) {
  add(1, 10, "b");
  add(1, 11, "B");
  add(1, 12, "a");
  add(1, 13, "c");
  // Upper case precedes lower case byte-wise: "B" is 0x42 and "a" is 0x61, so 11 leads.
  EXPECT_THAT(t_.children(1), ElementsAre(11, 12, 10, 13));
  EXPECT_EQ(t_.parent(12), 1);
  EXPECT_EQ(t_.parent(1), 0);
  EXPECT_EQ(t_.parent(999), 0);
}

TEST_F(TreeTest, PagesNumberMatchingRecordsInPreorder) {
  struct Case {
    int records;
    int32_t page;
    std::optional<std::pair<int32_t, int32_t>> expected;  // first and last id, size from them
  };
  // Ids start at 100 and a page holds 100, so page p starts at id 100 * p: page 3 of 250 records
  // is 300 to 349, a short page of 50. With exactly 200 records page 3 is absent, not empty. The
  // largest page number times 100 does not fit 32 bits, so it checks that the numbering does not
  // wrap round to a real page.
  const Case cases[] = {
      {250, 1, {{100, 199}}}, {250, 3, {{300, 349}}}, {250, 4, std::nullopt},
      {200, 2, {{200, 299}}}, {200, 3, std::nullopt}, {0, 1, std::nullopt},
      {250, 0, std::nullopt},  {250, -5, std::nullopt}, {250, 2147483647, std::nullopt},
  };
  for (const Case& c : cases) {
    // Orders by id, so the expected pages follow from the numbers alone; a > b converts to 1 or 0.
    tree t(1, [](int32_t a, int32_t b) { return a < b ? -1 : a > b; });
    for (int i = 0; i < c.records; ++i) t.attach(1, 100 + i);
    auto page = t.page(c.page, [](int32_t) { return true; });
    SCOPED_TRACE(testing::Message() << c.records << " records, page " << c.page);
    if (!c.expected) {
      EXPECT_FALSE(page.has_value());
      continue;
    }
    // Must be fatal: the lines below dereference the optional.
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->size(), static_cast<size_t>(c.expected->second - c.expected->first + 1));
    EXPECT_EQ(page->front(), c.expected->first);
    EXPECT_EQ(page->back(), c.expected->second);
  }
}

TEST_F(TreeTest, PagesDescendIntoRecordsThatDoNotMatch) {
  add(1, 10, "dir", true);
  add(10, 11, "x");
  add(10, 12, "y");
  add(1, 13, "z");
  // Record 10 fails the predicate and takes no number, yet its children are still visited.
  auto page = t_.page(1, [](int32_t id) { return id != 10; });
  ASSERT_TRUE(page.has_value());
  EXPECT_THAT(*page, ElementsAre(11, 12, 13));
}

TEST_F(TreeTest, HierarchyKeepsMatchesAndTheirAncestors) {
  add(1, 10, "a", true);
  add(10, 11, "a1");
  add(10, 12, "a2");
  add(1, 13, "b", true);
  add(13, 14, "b1");
  add(1, 15, "c");
  tree::Hierarchy h = t_.hierarchy({12, 14, 15});
  EXPECT_THAT(h[1], ElementsAre(10, 13, 15));
  EXPECT_THAT(h[10], ElementsAre(12));
  EXPECT_THAT(h[13], ElementsAre(14));
  // Uses count because h[11] would itself create the entry.
  EXPECT_EQ(h.count(11), 0u);
}

// A record with no parent used to be climbed past into record 0, whose list then
// named record 0 itself, and building the answer never ended.
TEST_F(TreeTest, HierarchyStopsAtRecordsWithoutParent) {
  tree::Hierarchy h = t_.hierarchy({1, 50});
  EXPECT_TRUE(h.empty());
}

TEST_F(TreeTest, UpMovesIntoTheNearestContainerAboveTheParent) {
  add(1, 10, "a", true);
  add(10, 11, "a-sub", true);
  add(1, 12, "b", true);
  add(12, 13, "file");
  t_.up(13, isContainer());
  EXPECT_EQ(t_.parent(13), 11) << "deepest last container of a";
  t_.up(13, isContainer());
  EXPECT_EQ(t_.parent(13), 10) << "a-sub has no container before it: out to a";
  t_.up(13, isContainer());
  EXPECT_EQ(t_.parent(13), 1) << "a is first under the root: out to the root";
  t_.up(13, isContainer());
  EXPECT_EQ(t_.parent(13), 1) << "a child of the root stays";
  // The root and an id never added have no list to move within, so both calls must change nothing.
  t_.up(1, isContainer());
  t_.up(777, isContainer());
  EXPECT_EQ(t_.parent(1), 0);
}

TEST_F(TreeTest, DownMovesIntoTheNextContainerAfterIt) {
  add(1, 10, "a");
  add(1, 11, "b", true);
  add(1, 12, "c", true);
  add(12, 13, "c1");
  t_.down(10, isContainer());
  EXPECT_EQ(t_.parent(10), 11);
  // Record 10 is now alone in 11, so the search goes on from the place of 11 in the root's list
  // and finds 12.
  t_.down(10, isContainer());
  EXPECT_EQ(t_.parent(10), 12) << "no container after it in b: the next after b";
  t_.down(13, isContainer());
  EXPECT_EQ(t_.parent(13), 12) << "nothing follows the last container";
  t_.down(1, isContainer());
  EXPECT_EQ(t_.parent(1), 0);
}

TEST_F(TreeTest, FlatteningAppendsChildrenUnsortedUntilTheNextInsert) {
  add(1, 10, "c");
  add(1, 11, "dir", true);
  add(11, 12, "b");
  add(11, 13, "a");
  // Here the new owner is the parent of the old one: 11 disappears and its children, "a" then "b",
  // go after "c" without sorting.
  t_.adopt(11, 1);
  EXPECT_THAT(t_.children(1), ElementsAre(10, 13, 12));
  EXPECT_FALSE(t_.hasParent(11));
  EXPECT_THAT(t_.children(11), IsEmpty());
  EXPECT_EQ(t_.parent(12), 1);
  // This insertion sorts the whole list, not just the new id: a, b, b0, c.
  add(1, 14, "b0");
  EXPECT_THAT(t_.children(1), ElementsAre(13, 12, 14, 10));
}

TEST_F(TreeTest, AdoptionInsertsNewBetweenOldAndItsChildren) {
  add(1, 10, "dir", true);
  add(10, 11, "x");
  add(10, 12, "y");
  add(10, 13, "zz-new", true);
  // Here the new owner is a child of the old one, so it stays in place and takes over its
  // siblings.
  t_.adopt(10, 13);
  EXPECT_THAT(t_.children(10), ElementsAre(13));
  EXPECT_THAT(t_.children(13), ElementsAre(11, 12));
  EXPECT_EQ(t_.parent(11), 13);
}

TEST_F(TreeTest, SoftMoveAndRestoreGiveTheSameTree) {
  add(1, 10, "d", true);
  add(10, 11, "f1");
  add(10, 12, "f2");
  add(1, 13, "g");
  t_.unlinkList({10, 11, 12}, true);
  EXPECT_THAT(t_.children(1), ElementsAre(13));
  EXPECT_FALSE(t_.inGraph(11));
  for (int32_t id : {10, 11, 12}) t_.restore(id);
  EXPECT_THAT(t_.children(1), ElementsAre(10, 13));
  EXPECT_THAT(t_.children(10), ElementsAre(11, 12));
}

TEST_F(TreeTest, RestoringADirectoryAloneBringsItBackEmpty) {
  add(1, 10, "d", true);
  add(10, 11, "f1");
  t_.unlinkList({10, 11}, true);
  // The soft removal dropped the children list of 10, but 11 still keeps its parent link, which
  // the later restore follows.
  t_.restore(10);
  EXPECT_THAT(t_.children(1), ElementsAre(10));
  EXPECT_THAT(t_.children(10), IsEmpty());
  t_.restore(11);
  EXPECT_THAT(t_.children(10), ElementsAre(11));
}

TEST_F(TreeTest, RestoringAFileBringsItsAncestorsBack) {
  add(1, 10, "d", true);
  add(10, 11, "e", true);
  add(11, 12, "f");
  t_.unlinkList({10, 11, 12}, true);
  // Only 12 is named; 11 and 10 come back by following the kept parent links upwards.
  t_.restore(12);
  EXPECT_THAT(t_.children(1), ElementsAre(10));
  EXPECT_THAT(t_.children(10), ElementsAre(11));
  EXPECT_THAT(t_.children(11), ElementsAre(12));
}

TEST_F(TreeTest, UnlinkListRemovesOnlyWhollySelectedSubtrees) {
  add(1, 10, "d", true);
  add(10, 11, "f1");
  add(10, 12, "f2");
  add(10, 13, "sub", true);
  add(13, 14, "s1");
  add(1, 15, "g");
  // Record 10 is selected but its child 12 is not, so 10 stays. Record 13 goes, since its only
  // child 14 is selected too.
  t_.unlinkList({10, 11, 13, 14}, false);
  EXPECT_THAT(t_.children(1), ElementsAre(10, 15));
  EXPECT_THAT(t_.children(10), ElementsAre(12));
  EXPECT_FALSE(t_.hasParent(13));
  EXPECT_FALSE(t_.hasParent(14));

  // With 12 now the only child left in 10, selecting both makes that subtree whole and it goes.
  t_.unlinkList({10, 12, 15}, false);
  EXPECT_THAT(t_.children(1), IsEmpty());
  EXPECT_TRUE(t_.empty());
}

TEST_F(TreeTest, CopyKeepsSelectedParents) {
  tree source(1, [this](int32_t a, int32_t b) { return names_[a].compare(names_[b]); });
  names_ = {{10, "D"}, {11, "f"}, {12, "E"}, {13, "g"}};
  source.attach(1, 10);
  source.attach(10, 11);
  source.attach(10, 12);
  source.attach(12, 13);
  tree target(2, [this](int32_t a, int32_t b) { return names_[a].compare(names_[b]); });
  // The parent of 13 is 12, which is not selected, so 13 lands directly under the target's root,
  // while 11 stays under 10. Id 1 is the source's root and is left out.
  target.copy(source, 2, {10, 11, 13, 1});
  EXPECT_THAT(target.children(2), ElementsAre(10, 13));
  EXPECT_THAT(target.children(10), ElementsAre(11));
  EXPECT_FALSE(target.hasParent(1));
}

// Linking a record under itself or its own descendant made a cycle, and every
// walk over the graph then ran forever.
TEST_F(TreeTest, LinkingNeverMakesACycle) {
  add(1, 10, "a", true);
  add(10, 11, "b", true);
  // Takes 10 out of the graph but keeps its parent link, so that linkList cannot skip it merely
  // for being in the graph; the ancestor check has to refuse it.
  t_.softunlink(10);
  t_.linkList(11, {10, 11, 1});
  EXPECT_EQ(t_.parent(10), 1) << "the ancestor keeps its place";
  EXPECT_THAT(t_.children(11), IsEmpty());
  EXPECT_FALSE(t_.hasParent(1));
  EXPECT_FALSE(t_.attach(11, 11));
}

TEST_F(TreeTest, LinkingSkipsRecordsAlreadyInTheGraph) {
  add(1, 10, "a", true);
  add(1, 11, "b");
  // Record 11 already stands under the root and is not moved; 12 is new and is linked.
  t_.linkList(10, {11, 12});
  EXPECT_EQ(t_.parent(11), 1);
  EXPECT_EQ(t_.parent(12), 10);
}

TEST_F(TreeTest, PurgeEmptiesTheGraph) {
  add(1, 10, "a", true);
  add(10, 11, "b");
  t_.purge();
  EXPECT_TRUE(t_.empty());
  EXPECT_FALSE(t_.hasParent(11));
  // Purging drops the links but keeps the root's id.
  EXPECT_EQ(t_.root(), 1);
}

}  // namespace
}  // namespace orvane
