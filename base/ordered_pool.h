// Work on several threads whose results come out in the order one thread
// would give them: orvane-identify's -j, where a script must not see its
// lines shuffled by which file happened to finish first, and the server's
// record jobs, whose records, node order, report counts and first failure
// must not depend on how many threads ran them.
#ifndef ORVANE_BASE_ORDERED_POOL_H_
#define ORVANE_BASE_ORDERED_POOL_H_

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace orvane {

// Calls work(i) for every i in [0, count) on up to `threads` threads (the
// calling thread alone when 1), and emit(i, result) on the calling thread in
// ascending i, each as soon as it and every one before it is done. When emit
// answers false, no further work starts and nothing more is emitted; work
// already under way finishes and is dropped. At most 4 * threads results
// wait to be emitted, so memory does not grow with count. `work` must be
// safe to call from several threads at once.
template <typename R>
void ForEachOrdered(size_t count, unsigned threads, const std::function<R(size_t)>& work,
                    const std::function<bool(size_t, R&)>& emit) {
  threads = std::max(1u, threads);
  if (threads == 1 || count <= 1) {
    for (size_t i = 0; i < count; ++i) {
      R r = work(i);
      if (!emit(i, r)) return;
    }
    return;
  }
  const size_t window = size_t{4} * threads;
  std::mutex mu;
  std::condition_variable changed;
  std::vector<std::optional<R>> slots(window);  // GUARDED_BY(mu), by index % window
  size_t next = 0;                              // GUARDED_BY(mu): the next index to take
  size_t emitted = 0;                           // GUARDED_BY(mu)
  bool stopped = false;                         // GUARDED_BY(mu)

  auto worker = [&] {
    for (;;) {
      size_t i;
      {
        std::unique_lock<std::mutex> lock(mu);
        changed.wait(lock, [&] { return stopped || next >= count || next < emitted + window; });
        if (stopped || next >= count) return;
        i = next++;
      }
      R r = work(i);
      {
        std::lock_guard<std::mutex> lock(mu);
        slots[i % window] = std::move(r);
      }
      changed.notify_all();
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < std::min<size_t>(threads, count); ++t) pool.emplace_back(worker);
  for (size_t i = 0; i < count; ++i) {
    R r;
    {
      std::unique_lock<std::mutex> lock(mu);
      changed.wait(lock, [&] { return slots[i % window].has_value(); });
      r = std::move(*slots[i % window]);
      slots[i % window].reset();
      ++emitted;
    }
    changed.notify_all();
    if (!emit(i, r)) {
      {
        std::lock_guard<std::mutex> lock(mu);
        stopped = true;
      }
      changed.notify_all();
      break;
    }
  }
  for (std::thread& t : pool) t.join();
}

}  // namespace orvane

#endif  // ORVANE_BASE_ORDERED_POOL_H_
