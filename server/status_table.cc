#include "server/status_table.h"

namespace orvane {

int32_t StatusTable::Register() {
  MutexLock lock(&mu_);
  statuses_.push_back(kWorking);
  return static_cast<int32_t>(statuses_.size() - 1);
}

void StatusTable::Finish(int32_t index, const Status& result) {
  MutexLock lock(&mu_);
  if (index < 0 || static_cast<size_t>(index) >= statuses_.size()) return;
  if (result.ok()) {
    statuses_[index] = kDone;
    return;
  }
  statusMessages_.push_back(result.message());
  statuses_[index] = static_cast<int64_t>(statusMessages_.size() - 1);
}

StatusTable::Entry StatusTable::Get(int32_t index) const {
  MutexLock lock(&mu_);
  Entry entry;
  if (index < 0 || static_cast<size_t>(index) >= statuses_.size()) return entry;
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
