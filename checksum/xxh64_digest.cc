/*
 * Adapts the streaming XXH64 functions of the xxHash library to Digest, with the library's state
 * owned by a unique_ptr that frees it through StateFree.
 */
#include "checksum/xxh64_digest.h"

#include <xxhash.h>

#include "checksum/hex.h"

namespace orvane::checksum {
namespace {

struct StateFree {
  void operator()(XXH64_state_t* state) const { XXH64_freeState(state); }
};
using State = std::unique_ptr<XXH64_state_t, StateFree>;

constexpr XXH64_hash_t kSeed = 0;

class Xxh64Digest : public Digest {
 public:
  // A newly created state is not initialised, so it must be reset before the first Write().
  explicit Xxh64Digest(State state) : state_(std::move(state)) { Reset(); }

  void Write(const uint8_t* data, size_t size) override {
    // An empty write, perhaps with a null pointer, does not reach the library.
    if (size > 0) XXH64_update(state_.get(), data, size);
  }

  std::string HexSum() const override {
    XXH64_canonical_t canonical;
    // Fixes the byte order, so the text is the same on little- and big-endian machines.
    XXH64_canonicalFromHash(&canonical, XXH64_digest(state_.get()));
    return ToHex(canonical.digest);
  }

  void Reset() override { XXH64_reset(state_.get(), kSeed); }
  size_t Size() const override { return sizeof(XXH64_canonical_t); }
  size_t BlockSize() const override { return 32; }

 private:
  State state_;
};

}  // namespace

std::unique_ptr<Digest> NewXxh64Digest() {
  State state(XXH64_createState());
  if (state == nullptr) return nullptr;
  return std::make_unique<Xxh64Digest>(std::move(state));
}

}  // namespace orvane::checksum
