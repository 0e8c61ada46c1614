// What a background task has done so far, read by whoever follows it, and
// the request to stop it. The task writes, a reader reads at any time: the
// counters are atomic and cost the work a relaxed add; the current path is
// set once per item under a mutex no reader holds for long.
#ifndef ORVANE_BASE_TASK_PROGRESS_H_
#define ORVANE_BASE_TASK_PROGRESS_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/status.h"

namespace orvane {

class TaskProgress {
 public:
  // What a task that checks something found, line by line, apart by weight.
  struct Findings {
    std::vector<std::string> problems;
    std::vector<std::string> warnings;
  };

  struct Snapshot {
    int64_t done = 0;
    std::optional<int64_t> total;  // none while unknown
    std::string unit;              // "records", "bytes"; empty before the task says
    std::string current;           // the path being worked on; empty when none
    std::string summary;           // what a finished task did; empty when it says nothing
    std::optional<Findings> findings;
  };

  // Says what is counted and, when known, how much there is; counts restart.
  void Start(std::string_view unit, std::optional<int64_t> total) {
    std::lock_guard<std::mutex> lock(mu_);
    unit_ = unit;
    total_.store(total.value_or(kUnknown), std::memory_order_relaxed);
    done_.store(0, std::memory_order_relaxed);
  }
  void Add(int64_t amount) { done_.fetch_add(amount, std::memory_order_relaxed); }
  void SetCurrent(std::string_view path) {
    std::lock_guard<std::mutex> lock(mu_);
    current_.assign(path);
  }

  // What the task did, set by it as it ends well ("12 files written and
  // verified against their sources").
  void SetSummary(std::string_view summary) {
    std::lock_guard<std::mutex> lock(mu_);
    summary_.assign(summary);
  }

  // What a checking task found, set by it as it ends.
  void SetFindings(Findings findings) {
    std::lock_guard<std::mutex> lock(mu_);
    findings_ = std::move(findings);
  }

  // Asks the task to stop at its next safe point.
  void Cancel() { cancelled_.store(true, std::memory_order_relaxed); }
  bool cancelled() const { return cancelled_.load(std::memory_order_relaxed); }

  Snapshot Read() const {
    Snapshot snapshot;
    snapshot.done = done_.load(std::memory_order_relaxed);
    const int64_t total = total_.load(std::memory_order_relaxed);
    if (total != kUnknown) snapshot.total = total;
    std::lock_guard<std::mutex> lock(mu_);
    snapshot.unit = unit_;
    snapshot.current = current_;
    snapshot.summary = summary_;
    snapshot.findings = findings_;
    return snapshot;
  }

 private:
  static constexpr int64_t kUnknown = -1;

  std::atomic<int64_t> done_{0};
  std::atomic<int64_t> total_{kUnknown};
  std::atomic<bool> cancelled_{false};
  mutable std::mutex mu_;
  std::string unit_;     // guarded by mu_
  std::string current_;  // guarded by mu_
  std::string summary_;  // guarded by mu_
  std::optional<Findings> findings_;  // guarded by mu_
};

// Which of the items that several threads work on at once the progress
// names as current: the earliest still under way. A large file then stays
// named while later small ones pass it by, and a finished item is never
// named while an earlier one is still being worked on.
class EarliestCurrent {
 public:
  explicit EarliestCurrent(TaskProgress* progress) : progress_(progress) {}

  // Item `index` (its position in the task's order) is begun.
  void Started(size_t index, std::string_view path) {
    if (progress_ == nullptr) return;
    std::lock_guard<std::mutex> lock(mu_);
    working_.emplace(index, path);
    if (working_.begin()->first == index) progress_->SetCurrent(path);
  }

  // Item `index` is done with, well or not.
  void Finished(size_t index) {
    if (progress_ == nullptr) return;
    std::lock_guard<std::mutex> lock(mu_);
    const bool was_earliest = !working_.empty() && working_.begin()->first == index;
    working_.erase(index);
    if (was_earliest && !working_.empty()) progress_->SetCurrent(working_.begin()->second);
  }

 private:
  TaskProgress* const progress_;
  std::mutex mu_;
  std::map<size_t, std::string> working_;  // guarded by mu_: index -> path
};

// The failure of a task that was asked to stop.
inline Status Cancelled() { return Status::Error("cancelled"); }

// Ok, or Cancelled() once `progress` (which may be null) was asked to stop.
inline Status CheckCancelled(const TaskProgress* progress) {
  return progress != nullptr && progress->cancelled() ? Cancelled() : Status();
}

}  // namespace orvane

#endif  // ORVANE_BASE_TASK_PROGRESS_H_
