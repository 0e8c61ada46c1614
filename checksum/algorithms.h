// The checksum algorithms an archivist can choose: one table that the digest
// factory, job dispatch, BagIt manifests and the desktop's Actions menu all
// read. Adding an algorithm is its digest file, a row here and its test.
#ifndef ORVANE_CHECKSUM_ALGORITHMS_H_
#define ORVANE_CHECKSUM_ALGORITHMS_H_

#include <array>
#include <memory>
#include <string_view>

#include "checksum/digest.h"

namespace orvane::checksum {

struct Algorithm {
  // As users see it, and as the value of a checksum's "algorithm" field
  // ("SHA256").
  std::string_view label;
  // The job that computes it ("sha256").
  std::string_view keyword;
  // Its name in a BagIt manifest's file name, "manifest-<bag_name>.txt"
  // ("sha256"); empty for an algorithm that never makes a manifest.
  std::string_view bag_name;
  // A new digest, or null when the library cannot provide the algorithm (MD5
  // under a FIPS-only OpenSSL configuration, for one). Thread-safe.
  std::unique_ptr<Digest> (*make)();
};

// In the order the desktop offers them; among those with a bag name, also the
// order in which a bag prefers them.
extern const std::array<Algorithm, 8> kAlgorithms;

// The row of a label or a job keyword (exact case); null for any other text.
const Algorithm* FindAlgorithmByLabel(std::string_view label);
const Algorithm* FindAlgorithmByKeyword(std::string_view keyword);

}  // namespace orvane::checksum

#endif  // ORVANE_CHECKSUM_ALGORITHMS_H_
