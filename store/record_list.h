// The store's list of records: indexed by id like a vector, but grown in
// fixed-size chunks so that a record never moves once added. A walk hands out
// references to records while its callback may add more.
#ifndef ORVANE_STORE_RECORD_LIST_H_
#define ORVANE_STORE_RECORD_LIST_H_

#include <cstddef>
#include <memory>
#include <vector>

#include "store/record.h"

namespace orvane {

class RecordList {
 public:
  size_t size() const { return size_; }
  Record& operator[](size_t i) { return chunks_[i >> kChunkBits][i & kChunkMask]; }
  const Record& operator[](size_t i) const { return chunks_[i >> kChunkBits][i & kChunkMask]; }
  Record& back() { return (*this)[size_ - 1]; }

  void push_back(Record record) {
    if ((size_ & kChunkMask) == 0) chunks_.push_back(std::make_unique<Record[]>(kChunkSize));
    (*this)[size_] = std::move(record);
    ++size_;
  }

 private:
  static constexpr size_t kChunkBits = 12;
  static constexpr size_t kChunkSize = size_t{1} << kChunkBits;
  static constexpr size_t kChunkMask = kChunkSize - 1;

  std::vector<std::unique_ptr<Record[]>> chunks_;
  size_t size_ = 0;
};

}  // namespace orvane

#endif  // ORVANE_STORE_RECORD_LIST_H_
