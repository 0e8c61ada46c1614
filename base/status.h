// Errors as values, the one vocabulary of every server-side layer. Nothing
// throws across a layer: an operation that can fail returns a Status, or a
// Result<T> when it also answers a value, and the handlers turn them into
// answers at the contract's edge.
#ifndef ORVANE_BASE_STATUS_H_
#define ORVANE_BASE_STATUS_H_

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace orvane {

// Ok, a failure with the text the user sees (for a system call: the
// operation, the path and the system's reason, e.g. "open /data/a.txt: No
// such file or directory"), or a visitor's request to end a walk early.
class [[nodiscard]] Status {
 public:
  // Ok.
  Status() = default;
  static Status Error(std::string message) { return Status(Code::kError, std::move(message)); }
  // Returned by a walk's visitor to end the walk early. It is not a failure:
  // the walk that receives it stops and answers ok.
  static Status Stop() { return Status(Code::kStop, {}); }

  bool ok() const { return code_ == Code::kOk; }
  bool stopped() const { return code_ == Code::kStop; }
  // The failure's text; empty for ok and stop.
  const std::string& message() const { return message_; }

 private:
  enum class Code { kOk, kError, kStop };
  Status(Code code, std::string message) : code_(code), message_(std::move(message)) {}

  Code code_ = Code::kOk;
  std::string message_;
};

// Either a value or the failure that prevented it. Check ok() before value().
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  // Requires a failed status: a Result without its value must say why.
  Result(Status failure) : state_(std::in_place_index<1>, std::move(failure)) {
    assert(!std::get<1>(state_).ok());
  }

  bool ok() const { return state_.index() == 0; }

  // Requires ok().
  const T& value() const& { return std::get<0>(state_); }
  T& value() & { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }

  // Ok when a value is held, else the failure.
  Status status() const { return ok() ? Status() : std::get<1>(state_); }
  // The failure's text; empty when a value is held.
  const std::string& message() const {
    static const std::string kNone;
    return ok() ? kNone : std::get<1>(state_).message();
  }

 private:
  std::variant<T, Status> state_;
};

}  // namespace orvane

#endif  // ORVANE_BASE_STATUS_H_
