// Arbitrary bytes as a ZIP archive: libzip behind our size checks, every
// entry read, then container matching with the built-in set.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "identification/container_matcher.h"
#include "identification/fuzz/fuzz_engine.h"
#include "identification/identifier.h"
#include "identification/zip_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvane::identification;
  MemorySource source(data, size);
  if (orvane::Result<std::unique_ptr<ZipReader>> opened = ZipReader::Open(source); opened.ok()) {
    ZipReader* zip = opened.value().get();
    for (const char* name : {"mimetype", "[Content_Types].xml", "META-INF/manifest.xml", "x/"}) {
      if (!zip->Has(name) || name[std::char_traits<char>::length(name) - 1] == '/') continue;
      std::string bytes;
      bool whole;
      (void)zip->Read(name, 4096, &bytes, &whole);
    }
  }
  (void)MatchContainer(FuzzEngine().set(), ContainerType::kZip, source);
  return 0;
}
