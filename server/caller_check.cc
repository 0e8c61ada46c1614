#include "server/caller_check.h"

#include <openssl/crypto.h>

#include <utility>

namespace orvane {
namespace {

constexpr char kMetadataKey[] = "authorization";

}  // namespace

CallerCheck::CallerCheck(std::string token) : expected_("Bearer " + std::move(token)) {}

grpc::Status CallerCheck::Check(const grpc::ServerContextBase* context) const {
  if (!expected_) return grpc::Status::OK;
  const grpc::Status refused(grpc::StatusCode::UNAUTHENTICATED,
                             "missing or wrong authorization token");
  if (context == nullptr) return refused;
  const auto& metadata = context->client_metadata();
  // Several values would leave open which one a proxy or a later check reads.
  if (metadata.count(kMetadataKey) != 1) return refused;
  const grpc::string_ref given = metadata.find(kMetadataKey)->second;
  // The length is no secret (every token the desktop makes has the same one);
  // the bytes are compared in constant time.
  if (given.size() != expected_->size() ||
      CRYPTO_memcmp(given.data(), expected_->data(), given.size()) != 0) {
    return refused;
  }
  return grpc::Status::OK;
}

}  // namespace orvane
