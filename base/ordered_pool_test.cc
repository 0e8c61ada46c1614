#include "base/ordered_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace orvane {
namespace {

TEST(ForEachOrdered, EmitsInIndexOrderWhateverFinishesFirst) {
  for (unsigned threads : {1u, 2u, 3u, 8u}) {
    SCOPED_TRACE(threads);
    // Enough items that workers claim runs of several.
    constexpr size_t kCount = 2000;
    std::vector<std::atomic<int>> calls(kCount);
    std::vector<size_t> emitted;
    ForEachOrdered<std::string>(
        kCount, threads,
        [&](size_t i) {
          ++calls[i];
          // Early indexes take longest, so later ones finish first.
          volatile uint64_t spin = 0;
          for (size_t k = 0; k < (kCount - i) * 20; ++k) spin = spin + k;
          return std::to_string(i);
        },
        [&](size_t i, std::string& r) {
          EXPECT_EQ(r, std::to_string(i));
          emitted.push_back(i);
          return true;
        });
    ASSERT_EQ(emitted.size(), kCount);
    for (size_t i = 0; i < kCount; ++i) {
      EXPECT_EQ(emitted[i], i);
      EXPECT_EQ(calls[i].load(), 1);
    }
  }
}

TEST(ForEachOrdered, NoMoreThanTheWindowWaits) {
  constexpr unsigned kThreads = 3;
  for (size_t count : {size_t{300}, size_t{20000}}) {
    SCOPED_TRACE(count);
    std::atomic<int> started{0};
    int emitted = 0;
    int most_ahead = 0;
    ForEachOrdered<int>(
        count, kThreads,
        [&](size_t i) {
          ++started;
          return static_cast<int>(i);
        },
        [&](size_t, int&) {
          ++emitted;
          most_ahead = std::max(most_ahead, started.load() - emitted);
          return true;
        });
    EXPECT_EQ(emitted, static_cast<int>(count));
    EXPECT_LE(most_ahead, static_cast<int>(OrderedWindow(count, kThreads)));
  }
  // Four results per thread where items are few; however many there are,
  // never more than four runs of 16 per thread.
  EXPECT_EQ(OrderedWindow(300, kThreads), 4 * kThreads);
  EXPECT_EQ(OrderedWindow(size_t{1} << 40, kThreads), 64 * kThreads);
}

TEST(ForEachOrdered, NothingToDo) {
  int calls = 0;
  ForEachOrdered<int>(
      0, 4, [&](size_t) { return ++calls; },
      [&](size_t, int&) {
        ++calls;
        return true;
      });
  EXPECT_EQ(calls, 0);
}

// A job stops at its first failure in record order, however many threads
// ran ahead of it.
TEST(ForEachOrdered, AFalseEmitStopsTheRestWhateverRanAhead) {
  for (unsigned threads : {1u, 2u, 5u}) {
    SCOPED_TRACE(threads);
    constexpr size_t kCount = 1000;
    constexpr size_t kStopAt = 37;
    std::atomic<size_t> started{0};
    std::vector<size_t> emitted;
    ForEachOrdered<size_t>(
        kCount, threads,
        [&](size_t i) {
          ++started;
          return i;
        },
        [&](size_t i, size_t& r) {
          EXPECT_EQ(r, i);
          emitted.push_back(i);
          return i != kStopAt;
        });
    ASSERT_EQ(emitted.size(), kStopAt + 1);
    EXPECT_EQ(emitted.back(), kStopAt);
    // Only what the window let run ahead was started.
    EXPECT_LE(started.load(), kStopAt + 1 + OrderedWindow(kCount, threads));
  }
}

}  // namespace
}  // namespace orvane
