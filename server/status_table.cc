/*
 * Keeps one number per task and reads its state from it: the two negative constants mean working
 * and done, and a value from 0 up is the position of a failure text. Register grows statuses_ and
 * progress_ together under one lock, so the same index fits both.
 */
#include "server/status_table.h"

namespace orvane {

StatusTable::Registered StatusTable::Register() {
  auto progress = std::make_shared<TaskProgress>();
  MutexLock lock(&mu_);
  statuses_.push_back(kWorking);
  progress_.push_back(progress);
  return {static_cast<int32_t>(statuses_.size() - 1), std::move(progress)};
}

void StatusTable::Cancel(int32_t index) {
  MutexLock lock(&mu_);
  if (index < 0 || static_cast<size_t>(index) >= statuses_.size()) return;
  // A task that has ended keeps its progress object as it was, so a late cancel leaves no mark.
  if (statuses_[index] == kWorking) progress_[index]->Cancel();
}

void StatusTable::Finish(int32_t index, const Status& result) {
  MutexLock lock(&mu_);
  if (index < 0 || static_cast<size_t>(index) >= statuses_.size()) return;
  if (result.ok()) {
    statuses_[index] = kDone;
    return;
  }
  statusMessages_.push_back(result.message());
  // The text is appended first, so the first failure stores 0 and the second 1, even when their
  // texts are equal.
  statuses_[index] = static_cast<int64_t>(statusMessages_.size() - 1);
}

StatusTable::Entry StatusTable::Get(int32_t index) const {
  MutexLock lock(&mu_);
  Entry entry;
  if (index < 0 || static_cast<size_t>(index) >= statuses_.size()) return entry;
  entry.progress = progress_[index]->Read();
  const int64_t value = statuses_[index];
  if (value == kWorking) {
    entry.status = v1::STATUS_TYPE_WORKING;
  } else if (value == kDone) {
    entry.status = v1::STATUS_TYPE_DONE;
  } else {
    entry.status = v1::STATUS_TYPE_FAILED;
    entry.message = statusMessages_[value];
  }
  return entry;
}

}  // namespace orvane
