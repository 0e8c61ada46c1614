/*
 * Runs OpenSSL's message digests behind the Digest interface. NewEvpDigest looks up the fetched
 * algorithm, prepares a context for it and hands both to an EvpDigest, which owns the context and
 * only borrows the algorithm. Any failure on the way gives null; a later one clears ok_ and makes
 * HexSum() return an empty string.
 */
#include "checksum/evp_digest.h"

#include <openssl/evp.h>

#include <string>

#include "checksum/hex.h"

namespace orvane::checksum {
namespace {

struct ContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_MD_CTX, ContextFree>;

// Fetched once per algorithm and kept for the life of the process: fetching
// per file would cost more than hashing a small one.
const EVP_MD* FetchAlgorithm(std::string_view name) {
  // The first call fetches all five, whichever name it asks for, and the language makes that
  // initialization thread-safe. A fetch that fails leaves null for the rest of the process, so
  // that algorithm stays unavailable.
  static const EVP_MD* const md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
  static const EVP_MD* const sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  static const EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  static const EVP_MD* const sha512 = EVP_MD_fetch(nullptr, "SHA512", nullptr);
  static const EVP_MD* const blake2b512 = EVP_MD_fetch(nullptr, "BLAKE2B-512", nullptr);
  if (name == "MD5") return md5;
  if (name == "SHA1") return sha1;
  if (name == "SHA256") return sha256;
  if (name == "SHA512") return sha512;
  if (name == "blake2b-512") return blake2b512;
  return nullptr;
}

class EvpDigest : public Digest {
 public:
  // The context must already be initialized for `algorithm`, as NewEvpDigest does; that is why ok_
  // can start out true.
  EvpDigest(const EVP_MD* algorithm, Context context)
      : algorithm_(algorithm), context_(std::move(context)) {}

  void Write(const uint8_t* data, size_t size) override {
    if (ok_ && size > 0) ok_ = EVP_DigestUpdate(context_.get(), data, size) == 1;
  }

  std::string HexSum() const override {
    // Finishing a copy leaves the running state free for more writes.
    Context copy(EVP_MD_CTX_new());
    unsigned char sum[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!ok_ || copy == nullptr || EVP_MD_CTX_copy_ex(copy.get(), context_.get()) != 1 ||
        EVP_DigestFinal_ex(copy.get(), sum, &length) != 1) {
      return std::string();
    }
    return ToHex(std::span<const uint8_t>(sum, length));
  }

  // Reuses the same context, and a successful start also clears an earlier failure.
  void Reset() override { ok_ = EVP_DigestInit_ex2(context_.get(), algorithm_, nullptr) == 1; }
  size_t Size() const override { return EVP_MD_get_size(algorithm_); }
  size_t BlockSize() const override { return EVP_MD_get_block_size(algorithm_); }

 private:
  const EVP_MD* algorithm_;
  Context context_;
  bool ok_ = true;  // false once OpenSSL failed; HexSum then reports it
};

}  // namespace

std::unique_ptr<Digest> NewEvpDigest(std::string_view openssl_name) {
  const EVP_MD* algorithm = FetchAlgorithm(openssl_name);
  if (algorithm == nullptr) return nullptr;
  Context context(EVP_MD_CTX_new());
  if (context == nullptr || EVP_DigestInit_ex2(context.get(), algorithm, nullptr) != 1) {
    return nullptr;
  }
  return std::make_unique<EvpDigest>(algorithm, std::move(context));
}

}  // namespace orvane::checksum
