#include "base/task_progress.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// Several threads work on items 0, 1, 2 ...: the progress names the earliest
// still under way, never one that is finished while an earlier one goes on.
TEST(EarliestCurrent, NamesTheEarliestItemStillUnderWay) {
  TaskProgress progress;
  EarliestCurrent current(&progress);
  current.Started(0, "/small-a");
  EXPECT_EQ(progress.Read().current, "/small-a");
  current.Started(1, "/big");
  EXPECT_EQ(progress.Read().current, "/small-a");
  current.Finished(0);
  EXPECT_EQ(progress.Read().current, "/big") << "the earlier one is done";
  current.Started(2, "/small-b");
  current.Finished(2);
  current.Started(3, "/small-c");
  EXPECT_EQ(progress.Read().current, "/big") << "later files pass the large one by";
  current.Finished(1);
  EXPECT_EQ(progress.Read().current, "/small-c");
  current.Finished(3);
  EXPECT_EQ(progress.Read().current, "/small-c") << "the last one stays named";
}

TEST(EarliestCurrent, WithoutProgressDoesNothing) {
  EarliestCurrent current(nullptr);
  current.Started(0, "/a");
  current.Finished(0);
  current.Finished(7);
}

}  // namespace
}  // namespace orvane
