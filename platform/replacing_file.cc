#include "platform/replacing_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <utility>

#include "platform/platform_error.h"
#include "platform/random.h"

namespace orvane::platform {
namespace {

std::string randomSuffix() {
  std::array<uint8_t, 8> bytes{};
  // Without the kernel's random source the name is still tried with
  // O_EXCL, so a clash fails the create rather than touching another file.
  (void)FillRandom(bytes);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

}  // namespace

Result<ReplacingFile> ReplacingFile::Create(const std::string& destination) {
  if (destination.empty()) return ReasonError("create", destination, "No file name given");
  // The system would read the path only up to the NUL, and write elsewhere.
  if (destination.find('\0') != std::string::npos) {
    return ReasonError("create", destination, "The path holds a NUL byte");
  }
  const size_t slash = destination.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : destination.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? destination : destination.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") {
    return ReasonError("create", destination, "Is a directory");
  }
  // The name stays short enough for any file system whatever the
  // destination's length: its own name may already be at the limit.
  const std::string temporary =
      folder + "." + name.substr(0, 64) + ".orvane-" + randomSuffix() + ".part";
  UniqueFd fd(open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW,
                   0666));
  if (!fd.valid()) return ErrnoError("create", destination, errno);
  return ReplacingFile(std::move(fd), destination, temporary);
}

ReplacingFile::ReplacingFile(ReplacingFile&& other) noexcept
    : fd_(std::move(other.fd_)),
      destination_(std::move(other.destination_)),
      temporary_(std::exchange(other.temporary_, {})) {}

ReplacingFile& ReplacingFile::operator=(ReplacingFile&& other) noexcept {
  if (this != &other) {
    Discard();
    fd_ = std::move(other.fd_);
    destination_ = std::move(other.destination_);
    temporary_ = std::exchange(other.temporary_, {});
  }
  return *this;
}

Status ReplacingFile::Write(std::string_view bytes) {
  if (temporary_.empty()) return ReasonError("write", destination_, "The file was already closed");
  while (!bytes.empty()) {
    const ssize_t n = write(fd_.get(), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ErrnoError("write", destination_, errno);
    if (n == 0) return ReasonError("write", destination_, "Nothing written");
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return Status();
}

Status ReplacingFile::Keep() {
  if (temporary_.empty()) return ReasonError("write", destination_, "The file was already closed");
  Status failure;
  if (fdatasync(fd_.get()) != 0) {
    failure = ErrnoError("write", destination_, errno);
  } else if (fd_.Close() != 0) {
    // Some file systems (NFS among them) report a failed write only here.
    failure = ErrnoError("write", destination_, errno);
  } else if (rename(temporary_.c_str(), destination_.c_str()) != 0) {
    failure = ErrnoError("rename", destination_, errno);
  }
  if (!failure.ok()) {
    Discard();
    return failure;
  }
  temporary_.clear();
  return Status();
}

void ReplacingFile::Discard() {
  if (temporary_.empty()) return;
  fd_.Reset();
  unlink(temporary_.c_str());
  temporary_.clear();
}

}  // namespace orvane::platform
