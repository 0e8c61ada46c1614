// Errors as values: an operation that can fail returns a Status, which is either
// ok or carries the text the user sees for the failure.
#ifndef ORVANE_BASE_STATUS_H_
#define ORVANE_BASE_STATUS_H_

#include <string>
#include <utility>

namespace orvane {

class Status {
 public:
  Status() = default;
  static Status Error(std::string message) { return Status(std::move(message), true); }

  bool ok() const { return !failed_; }
  // The failure's text; empty for ok (a failure may also carry an empty text).
  const std::string& message() const { return message_; }

 private:
  Status(std::string message, bool failed) : message_(std::move(message)), failed_(failed) {}
  std::string message_;
  bool failed_ = false;
};

}  // namespace orvane

#endif  // ORVANE_BASE_STATUS_H_
