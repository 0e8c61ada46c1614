#include "identification/hashing_source.h"

#include <algorithm>
#include <vector>

namespace orvane::identification {

HashingSource::HashingSource(ByteSource& inner, checksum::Digest& digest)
    : inner_(inner), digest_(digest) {
  digest_.Reset();
}

void HashingSource::Absorb(uint64_t offset, const uint8_t* data, size_t got) {
  if (offset > digested_ || offset + got <= digested_) return;
  const size_t skip = static_cast<size_t>(digested_ - offset);
  digest_.Write(data + skip, got - skip);
  digested_ = offset + got;
}

Status HashingSource::ReadAt(uint64_t offset, size_t n, uint8_t* out, size_t* got) {
  Status s = inner_.ReadAt(offset, n, out, got);
  Absorb(offset, out, *got);
  return s;
}

Result<std::string> HashingSource::Finish() {
  const uint64_t size = inner_.Size();
  std::vector<uint8_t> block(size_t{1} << 20);
  while (digested_ < size) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(block.size(), size - digested_));
    size_t got = 0;
    if (Status s = inner_.ReadAt(digested_, want, block.data(), &got); !s.ok()) return s;
    if (got == 0) return Status::Error("unexpected end of data");
    Absorb(digested_, block.data(), got);
  }
  std::string sum = digest_.HexSum();
  if (sum.empty()) return Status::Error("checksum library failed");
  return sum;
}

}  // namespace orvane::identification
