// Error values of the platform layer. Nothing in the layer throws: every
// operation that can fail returns a PlatformError, either alone (as
// std::optional<PlatformError>, empty on success) or inside a Result<T>.

#ifndef ORVANE_PLATFORM_PLATFORM_ERROR_H_
#define ORVANE_PLATFORM_PLATFORM_ERROR_H_

#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace orvane::platform {

// A failed operation, described for a person: the operation, the path it
// touched and the system's reason, e.g. "open /data/a.txt: No such file or
// directory".
struct PlatformError {
  std::string message;
};

// Builds the error for an operation on a path that failed with errno value
// `error_number`, using the system's (untranslated) text for it.
PlatformError ErrnoError(std::string_view operation, std::string_view path, int error_number);

// Builds the error for an operation on a path that failed for a reason the
// system has no errno value for.
PlatformError ReasonError(std::string_view operation, std::string_view path,
                          std::string_view reason);

// Either a value or the error that prevented it. Check ok() before value().
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(PlatformError error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }

  // Requires ok().
  const T& value() const& { return std::get<0>(state_); }
  T& value() & { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }

  // Requires !ok().
  const PlatformError& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, PlatformError> state_;
};

}  // namespace orvane::platform

#endif  // ORVANE_PLATFORM_PLATFORM_ERROR_H_
