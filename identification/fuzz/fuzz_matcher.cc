// Identifies arbitrary bytes with the built-in set: the binary matcher over
// every signature, and the containers when the bytes look like one. The
// first byte chooses whether the rest is read as a small file or as the two
// ends of a large one.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "identification/fuzz/fuzz_engine.h"
#include "identification/identifier.h"
#include "identification/matcher.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvane::identification;
  if (size == 0) return 0;
  const bool split = data[0] & 1;
  ++data;
  --size;
  if (!split) {
    MemorySource source(data, size);
    FuzzEngine().Identify(source, "fuzz.bin");
    return 0;
  }
  // The two halves as the head and tail windows of a file far larger.
  FileView view;
  view.size = uint64_t{1} << 32;
  view.head = Window{data, 0, size / 2};
  view.tail = Window{data + size / 2, view.size - (size - size / 2), view.size};
  const SignatureSet& set = FuzzEngine().set();
  for (const Signature& sig : set.signatures) {
    Budget budget(1 << 16);
    MatchSignature(set, sig, view, budget, nullptr);
  }
  return 0;
}
