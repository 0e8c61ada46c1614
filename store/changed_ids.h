// The records a store noted as changed since a workspace last wrote it: a
// flag per id, since ids are dense, and the ids in the order first noted.
// Noting costs no hashing and no allocation beyond growth, which matters on
// the path of an ingest that adds a hundred thousand records a second.
#ifndef ORVANE_STORE_CHANGED_IDS_H_
#define ORVANE_STORE_CHANGED_IDS_H_

#include <cstdint>
#include <utility>
#include <vector>

namespace orvane {

class ChangedIds {
 public:
  void Add(int32_t id) {
    if (id < 0) return;
    const auto at = static_cast<size_t>(id);
    if (at >= flags_.size()) flags_.resize(std::max(at + 1, flags_.size() * 2), 0);
    if (flags_[at] != 0) return;
    flags_[at] = 1;
    ids_.push_back(id);
  }

  // The ids noted, each once; none is noted any more.
  std::vector<int32_t> Take() {
    for (int32_t id : ids_) flags_[static_cast<size_t>(id)] = 0;
    return std::exchange(ids_, {});
  }

  void Clear() { (void)Take(); }

 private:
  std::vector<uint8_t> flags_;
  std::vector<int32_t> ids_;
};

}  // namespace orvane

#endif  // ORVANE_STORE_CHANGED_IDS_H_
