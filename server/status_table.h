// The status table through which clients follow background tasks (ingests and
// jobs). Entries are never removed, so an index stays valid for the life of the
// process. Thread-safe: one mutex, held only for a single append, write or read.
#ifndef ORVANE_SERVER_STATUS_TABLE_H_
#define ORVANE_SERVER_STATUS_TABLE_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/mutex.h"
#include "base/status.h"
#include "base/task_progress.h"
#include "base/thread_annotations.h"
#include "orvane/v1/orvane.pb.h"

namespace orvane {

class StatusTable {
 public:
  struct Entry {
    v1::StatusType status = v1::STATUS_TYPE_UNSPECIFIED;
    std::optional<std::string> message;  // set only for a failed task
    std::optional<TaskProgress::Snapshot> progress;  // set for every issued index
  };

  struct Registered {
    int32_t index;
    // The task reports through it and learns of a cancel; shared, so a reader
    // never waits on the task.
    std::shared_ptr<TaskProgress> progress;
  };

  // Registers a running task; answers its index, counting from 0.
  Registered Register();
  // Asks a working task to stop; an ended or unknown index is left alone.
  void Cancel(int32_t index);
  // Marks the task done, or failed with the result's text.
  void Finish(int32_t index, const Status& result);
  // UNSPECIFIED for an index that was never issued.
  Entry Get(int32_t index) const;

 private:
  static constexpr int64_t kWorking = -1;
  static constexpr int64_t kDone = -2;

  mutable Mutex mu_;
  // Per task: kWorking, kDone, or the position of its failure text.
  std::vector<int64_t> statuses_ GUARDED_BY(mu_);
  std::vector<std::string> statusMessages_ GUARDED_BY(mu_);
  std::vector<std::shared_ptr<TaskProgress>> progress_ GUARDED_BY(mu_);
};

}  // namespace orvane

#endif  // ORVANE_SERVER_STATUS_TABLE_H_
