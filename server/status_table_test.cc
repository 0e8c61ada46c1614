/*
 * Tests the status table from one thread and from eight. The tests use the fact that indexes count
 * up from 0 in order of registration, so they can name an index before or without looking at what
 * Register returned. Progress is checked from both ends: the task writes through the shared object
 * and the table reads it, while a cancel travels the other way.
 */
#include "server/status_table.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(StatusTable, AnswersEachIndexAsItsTaskStands) {
  StatusTable table;
  EXPECT_EQ(table.Get(0).status, v1::STATUS_TYPE_UNSPECIFIED);
  EXPECT_EQ(table.Register().index, 0);
  EXPECT_EQ(table.Register().index, 1);
  EXPECT_EQ(table.Register().index, 2);
  EXPECT_EQ(table.Get(0).status, v1::STATUS_TYPE_WORKING);
  EXPECT_FALSE(table.Get(0).message.has_value());
  table.Finish(0, Status());
  table.Finish(1, Status::Error("same"));
  // Two failures with the same text must each find it again.
  table.Finish(2, Status::Error("same"));
  EXPECT_EQ(table.Get(0).status, v1::STATUS_TYPE_DONE);
  EXPECT_FALSE(table.Get(0).message.has_value());
  EXPECT_EQ(table.Get(1).status, v1::STATUS_TYPE_FAILED);
  EXPECT_EQ(table.Get(1).message, "same");
  EXPECT_EQ(table.Get(2).message, "same");
  // One index below the range, the first past its end (three are registered) and one far beyond.
  for (int32_t never : {-1, 3, 1 << 30}) {
    EXPECT_EQ(table.Get(never).status, v1::STATUS_TYPE_UNSPECIFIED) << never;
    EXPECT_FALSE(table.Get(never).message.has_value());
  }
  table.Finish(7, Status());  // never issued: nothing to write
}

TEST(StatusTable, AFailureWithAnEmptyTextStillCarriesIt) {
  StatusTable table;
  table.Finish(table.Register().index, Status::Error(""));
  EXPECT_EQ(table.Get(0).status, v1::STATUS_TYPE_FAILED);
  // Failure is told by the stored position and not by the text, so an empty text must still be
  // present rather than missing.
  ASSERT_TRUE(table.Get(0).message.has_value());
  EXPECT_EQ(*table.Get(0).message, "");
}

TEST(StatusTable, ConcurrentTasksKeepTheirOwnEntries) {
  StatusTable table;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&table] {
      for (int i = 0; i < 500; ++i) {
        const int32_t index = table.Register().index;
        // Parity decides the outcome, so the check below can foretell it without knowing which
        // thread got which index: 7 fails with the text "7", 8 is done.
        table.Finish(index, index % 2 ? Status::Error(std::to_string(index)) : Status());
      }
    });
  }
  for (auto& t : threads) t.join();
  // Eight threads with 500 tasks each issue the indexes 0 to 3999, without gaps.
  for (int32_t i = 0; i < 4000; ++i) {
    const StatusTable::Entry e = table.Get(i);
    if (i % 2) {
      ASSERT_EQ(e.message, std::to_string(i));
    } else {
      ASSERT_EQ(e.status, v1::STATUS_TYPE_DONE);
    }
  }
  EXPECT_EQ(table.Get(4000).status, v1::STATUS_TYPE_UNSPECIFIED);
}

TEST(StatusTable, ProgressIsReadAndOnlyAWorkingTaskIsCancelled) {
  StatusTable table;
  EXPECT_FALSE(table.Get(0).progress.has_value());
  const StatusTable::Registered working = table.Register();
  working.progress->Start("bytes", 100);
  working.progress->Add(40);
  working.progress->SetCurrent("/data/a");
  const StatusTable::Entry entry = table.Get(working.index);
  ASSERT_TRUE(entry.progress.has_value());
  EXPECT_EQ(entry.progress->done, 40);
  EXPECT_EQ(entry.progress->total, 100);
  EXPECT_EQ(entry.progress->unit, "bytes");
  EXPECT_EQ(entry.progress->current, "/data/a");
  table.Cancel(working.index);
  // The cancel is seen through the pointer handed out by Register, which is how a running task
  // learns of it.
  EXPECT_TRUE(working.progress->cancelled());

  const StatusTable::Registered ended = table.Register();
  table.Finish(ended.index, Status());
  table.Cancel(ended.index);
  table.Cancel(99);
  table.Cancel(-1);
  EXPECT_FALSE(ended.progress->cancelled());
  EXPECT_EQ(table.Get(ended.index).status, v1::STATUS_TYPE_DONE);
}

}  // namespace
}  // namespace orvane
