#include "backend/checksum/hash_file.h"

#include "backend/platform/file_reader.h"

namespace orvane::checksum {

platform::Result<std::string> HashFile(Digest& digest, const std::string& path) {
  platform::Result<platform::FileReader> reader = platform::FileReader::Open(path);
  if (!reader.ok()) return reader.error();
  digest.Reset();
  for (;;) {
    const platform::Result<std::span<const uint8_t>> block = reader.value().Next();
    if (!block.ok()) return block.error();
    if (block.value().empty()) break;
    digest.Write(block.value().data(), block.value().size());
  }
  std::string sum = digest.HexSum();
  if (sum.empty()) return platform::ReasonError("hash", path, "The checksum library failed");
  return sum;
}

}  // namespace orvane::checksum
