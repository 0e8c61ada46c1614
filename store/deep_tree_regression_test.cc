// Walks, listings and edits recursed once per tree level, so a legal tree ten
// thousand levels deep (nested folders, or a record wrapped again and again in
// new parents) overflowed the stack and took the server down.
#include <gtest/gtest.h>

#include "store/graph_edit.h"
#include "store/store_fixture.h"

namespace orvane {
namespace {

constexpr int kLevels = 10000;
constexpr auto kInput = v1::GRAPH_TYPE_INPUT;
constexpr auto kOutput = v1::GRAPH_TYPE_OUTPUT;

// Up, Down and NewParent have no expectation on their result here; for them the check is that the
// call returns at this depth.
TEST(DeepTree, EveryOperationCopesWithTenThousandLevels) {
  MemStore s;
  std::vector<int32_t> chain;
  int32_t parent = -1;
  // Each directory goes under the one before it, which gives a single path: the first sits at
  // depth 1, the last at 10000 and the leaf at 10001. With the root that makes 10002 records.
  for (int i = 0; i < kLevels; ++i) {
    parent = testing::addDir(s, parent, "/d" + std::to_string(i));
    chain.push_back(parent);
  }
  const int32_t leaf = testing::addFile(s, parent, "/leaf.pdf", 5);

  int32_t deepest = 0;
  ASSERT_TRUE(s.Walk(-1, kInput, [&](const Record&, int32_t, int32_t depth) {
                 deepest = std::max(deepest, depth);
                 return Status();
               }).ok());
  EXPECT_EQ(deepest, kLevels + 1);
  EXPECT_EQ(RecordCount(s, -1, kInput, "", {}), kLevels + 2);
  EXPECT_EQ(TotalVolume(s, -1, kInput, "Extension=pdf"), 5);

  auto whole = s.ListRecords(-1, kInput, ListingMode::kWhole, 0, true, "", {}, {});
  ASSERT_TRUE(whole.has_value());
  auto pruned = s.ListRecords(-1, kInput, ListingMode::kPruned, 0, true, "Extension=pdf", {}, {});
  ASSERT_TRUE(pruned.has_value());
  const v1::ListRecordsResponse* node = &*pruned;
  int depth = 0;
  // A loop, so that the test itself uses no stack per level. The first child is enough on a single
  // path, and the directories stay in the pruned listing because the matching leaf lies below
  // them.
  while (node->children_size() > 0) {
    node = &node->children(0);
    ++depth;
  }
  EXPECT_EQ(depth, kLevels + 1);
  EXPECT_EQ(node->id(), leaf);
  auto page =
      s.ListRecords(-1, kInput, ListingMode::kPage, 1, true, "", {v1::RECORD_TYPE_FILE}, {});
  ASSERT_EQ(page->children_size(), 1);

  std::vector<int32_t> everything = chain;
  everything.push_back(leaf);
  s.LinkRecords(kOutput, kInput, -1, everything, true);
  EXPECT_EQ(RecordCount(s, -1, kOutput, "", {}), kLevels + 2);
  EXPECT_EQ(RecordCount(s, -1, kInput, "", {}), 1);
  s.Up(kOutput, leaf);
  s.Down(kOutput, leaf);
  NewParent(s, kOutput, leaf, {});
  // The wrapper NewParent made is not in this list, so the input returns to 10002 records and not
  // 10003.
  s.LinkRecords(kInput, kOutput, -1, everything, true);
  EXPECT_EQ(RecordCount(s, -1, kInput, "", {}), kLevels + 2);
  s.UnlinkRecords(kInput, everything);
  EXPECT_TRUE(s.Empty(kInput));
}

}  // namespace
}  // namespace orvane
