/*
 * Wraps libb2's streaming BLAKE2b in the Digest interface. The factory checks the result size
 * before construction, and the constructor goes through Reset() to start the hash. A refusal by
 * libb2 is remembered in ok_ and surfaces as an empty HexSum().
 */
#include "checksum/blake2b_digest.h"

#include <blake2.h>

#include "checksum/hex.h"

namespace orvane::checksum {
namespace {

class Blake2bDigest : public Digest {
 public:
  explicit Blake2bDigest(size_t size) : size_(size) { Reset(); }

  void Write(const uint8_t* data, size_t size) override {
    if (ok_ && size > 0) ok_ = blake2b_update(&state_, data, size) == 0;
  }

  std::string HexSum() const override {
    // Finishing marks the state final, so finish a copy.
    blake2b_state copy = state_;
    uint8_t sum[BLAKE2B_OUTBYTES];
    if (!ok_ || blake2b_final(&copy, sum, size_) != 0) return std::string();
    return ToHex(std::span<const uint8_t>(sum, size_));
  }

  // The result size is part of BLAKE2b's starting parameters, so a 32-byte sum is no prefix of the
  // 64-byte one.
  void Reset() override { ok_ = blake2b_init(&state_, size_) == 0; }
  size_t Size() const override { return size_; }
  size_t BlockSize() const override { return BLAKE2B_BLOCKBYTES; }

 private:
  const size_t size_;
  blake2b_state state_;
  bool ok_ = true;  // false once libb2 refused; HexSum then reports it
};

}  // namespace

std::unique_ptr<Digest> NewBlake2bDigest(size_t size) {
  if (size < 1 || size > BLAKE2B_OUTBYTES) return nullptr;
  return std::make_unique<Blake2bDigest>(size);
}

}  // namespace orvane::checksum
