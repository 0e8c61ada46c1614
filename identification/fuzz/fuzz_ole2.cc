// Arbitrary bytes as an OLE2 compound file: the directory, every stream,
// then container matching with the built-in set.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "identification/container_matcher.h"
#include "identification/fuzz/fuzz_engine.h"
#include "identification/identifier.h"
#include "identification/ole2_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvane::identification;
  MemorySource source(data, size);
  std::unique_ptr<Ole2Reader> ole;
  if (Ole2Reader::Open(source, &ole).ok()) {
    for (const Ole2Entry& e : ole->entries()) {
      std::string bytes;
      (void)ole->ReadStream(e, 1 << 16, &bytes);
    }
  }
  std::vector<uint32_t> formats;
  (void)MatchContainer(FuzzEngine().set(), ContainerType::kOle2, source, &formats);
  return 0;
}
