// The OpenSSL algorithms (MD5, SHA-1, SHA-256, SHA-512) behind the Digest
// interface.

#ifndef ORVANE_CHECKSUM_EVP_DIGEST_H_
#define ORVANE_CHECKSUM_EVP_DIGEST_H_

#include <memory>
#include <string_view>

#include "checksum/digest.h"

namespace orvane::checksum {

// A digest of the OpenSSL algorithm named `openssl_name` ("MD5", "SHA1",
// "SHA256", "SHA512"), or null if OpenSSL does not provide it. Thread-safe.
std::unique_ptr<Digest> NewEvpDigest(std::string_view openssl_name);

}  // namespace orvane::checksum

#endif  // ORVANE_CHECKSUM_EVP_DIGEST_H_
