/*
 * Makes a digest by finding the label's table row and calling that row's factory.
 */
#include "checksum/digest.h"

#include "checksum/algorithms.h"

namespace orvane::checksum {

std::unique_ptr<Digest> NewDigest(std::string_view label) {
  const Algorithm* algorithm = FindAlgorithmByLabel(label);
  return algorithm ? algorithm->make() : nullptr;
}

}  // namespace orvane::checksum
