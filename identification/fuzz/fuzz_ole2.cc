// Arbitrary bytes as an OLE2 compound file: the directory, every stream,
// then container matching with the built-in set.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "identification/container_matcher.h"
#include "identification/fuzz/fuzz_engine.h"
#include "identification/identifier.h"
#include "identification/ole2_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvane::identification;
  MemorySource source(data, size);
  if (orvane::Result<std::unique_ptr<Ole2Reader>> opened = Ole2Reader::Open(source); opened.ok()) {
    Ole2Reader* ole = opened.value().get();
    for (const Ole2Entry& e : ole->entries()) {
      std::string bytes;
      (void)ole->ReadStream(e, 1 << 16, &bytes);
    }
  }
  (void)MatchContainer(FuzzEngine().set(), ContainerType::kOle2, source);
  return 0;
}
