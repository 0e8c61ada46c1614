// Work on several threads whose results come out in the order one thread
// would give them: orvane-identify's -j, where a script must not see its
// lines shuffled by which file happened to finish first, and the server's
// record jobs, whose records, node order, report counts and first failure
// must not depend on how many threads ran them.
#ifndef ORVANE_BASE_ORDERED_POOL_H_
#define ORVANE_BASE_ORDERED_POOL_H_

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace orvane {

// How many consecutive items a worker of ForEachOrdered claims at a time:
// one where there are few, up to 16 where there are many, so that a pool over
// many tiny items (a small file's checksum) pays one hand-off per run of
// items instead of one per item, while a short list still spreads over every
// thread.
inline size_t OrderedRun(size_t count, unsigned threads) {
  return std::clamp<size_t>(count / (size_t{64} * std::max(1u, threads)), 1, 16);
}

// How many results ForEachOrdered lets wait to be emitted: four runs per
// thread, whatever the count.
inline size_t OrderedWindow(size_t count, unsigned threads) {
  return size_t{4} * std::max(1u, threads) * OrderedRun(count, threads);
}

// Calls work(i) for every i in [0, count) on up to `threads` threads (the
// calling thread alone when 1), and emit(i, result) on the calling thread in
// ascending i, each as soon as every one up to it is done and handed over (a
// worker hands over the OrderedRun of items it claimed together). When emit
// answers false, no further work starts and nothing more is emitted; work
// already under way finishes and is dropped. At most OrderedWindow(count,
// threads) results wait to be emitted, so memory does not grow with count.
// `work` must be safe to call from several threads at once.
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
  const size_t run = OrderedRun(count, threads);
  const size_t window = OrderedWindow(count, threads);
  std::mutex mu;
  // Each side is woken only when it sleeps on what the other just did: the
  // emitter when the result it waits for arrives, a worker when room frees.
  std::condition_variable ready;                // the emitter waits on it
  std::condition_variable room;                 // the workers wait on it
  std::vector<std::optional<R>> slots(window);  // GUARDED_BY(mu), by index % window
  size_t next = 0;                              // GUARDED_BY(mu): the next index to take
  size_t emitted = 0;                           // GUARDED_BY(mu): results emitted (or dropped at a stop)
  size_t waiting_for = count;                   // GUARDED_BY(mu): the emitter sleeps until this is done
  int workers_waiting = 0;                      // GUARDED_BY(mu)
  bool stopped = false;                         // GUARDED_BY(mu)
  std::atomic<bool> stopping{false};            // `stopped`, seen between items without the lock

  auto worker = [&] {
    // A run's results are handed over together: one hold of the lock and at
    // most one wake of the emitter per run, not per item, which over many
    // tiny items cost more in lock hand-offs than the items themselves.
    std::vector<R> done;
    done.reserve(run);
    for (;;) {
      size_t begin, end;
      {
        std::unique_lock<std::mutex> lock(mu);
        ++workers_waiting;
        room.wait(lock, [&] { return stopped || next >= count || next < emitted + window; });
        --workers_waiting;
        if (stopped || next >= count) return;
        begin = next;
        end = std::min({count, begin + run, emitted + window});
        next = end;
      }
      done.clear();
      for (size_t i = begin; i < end; ++i) {
        // The rest of the run is dropped unstarted once the emitter stopped.
        if (stopping.load(std::memory_order_relaxed)) return;
        done.push_back(work(i));
      }
      std::lock_guard<std::mutex> lock(mu);
      for (size_t i = begin; i < end; ++i) slots[i % window] = std::move(done[i - begin]);
      if (waiting_for >= begin && waiting_for < end) ready.notify_one();
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < std::min<size_t>(threads, count); ++t) pool.emplace_back(worker);
  std::vector<R> taken;
  taken.reserve(window);
  for (size_t i = 0; i < count;) {
    taken.clear();
    {
      std::unique_lock<std::mutex> lock(mu);
      waiting_for = i;
      ready.wait(lock, [&] { return slots[i % window].has_value(); });
      waiting_for = count;
      // Every result that is ready in order, in one hold of the lock.
      for (size_t k = i; k < count && taken.size() < window && slots[k % window].has_value(); ++k) {
        taken.push_back(std::move(*slots[k % window]));
        slots[k % window].reset();
      }
    }
    bool go_on = true;
    for (R& r : taken) {
      if (!emit(i, r)) {
        go_on = false;
        break;
      }
      ++i;
    }
    {
      // Room is made only once the results are emitted, so that no more
      // than the window is ever held, in the slots and here together.
      std::lock_guard<std::mutex> lock(mu);
      emitted += taken.size();
      stopped = !go_on;
      stopping.store(stopped, std::memory_order_relaxed);
      if (workers_waiting == 0 && go_on) continue;
    }
    room.notify_all();
    if (!go_on) break;
  }
  for (std::thread& t : pool) t.join();
}

}  // namespace orvane

#endif  // ORVANE_BASE_ORDERED_POOL_H_
