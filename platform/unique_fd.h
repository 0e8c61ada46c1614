// Ownership of a POSIX file descriptor: the handle type of the Linux
// implementation, visible to callers only as a private member.

#ifndef ORVANE_PLATFORM_UNIQUE_FD_H_
#define ORVANE_PLATFORM_UNIQUE_FD_H_

#include <unistd.h>

#include <utility>

namespace orvane::platform {

// Closes the descriptor it owns when destroyed. Move-only; -1 means none.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      Reset(std::exchange(other.fd_, -1));
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

  void Reset(int fd = -1) {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    fd_ = fd;
  }

  // Gives up ownership without closing.
  int Release() { return std::exchange(fd_, -1); }

  // Closes now and returns close's result, for callers that must see write
  // errors a file system reports only at close.
  int Close() { return ::close(std::exchange(fd_, -1)); }

 private:
  int fd_ = -1;
};

}  // namespace orvane::platform

#endif  // ORVANE_PLATFORM_UNIQUE_FD_H_
