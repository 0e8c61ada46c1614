// A fresh directory for one test's fixtures, removed with everything in it
// when the test ends, and the other small fixtures the tests of the server's
// layers share. Test-only.

#ifndef ORVANE_PLATFORM_TEST_TEMP_DIR_H_
#define ORVANE_PLATFORM_TEST_TEMP_DIR_H_

#include <signal.h>
#include <sys/resource.h>

#include <string>
#include <string_view>

namespace orvane::platform {

class TestTempDir {
 public:
  TestTempDir();
  ~TestTempDir();
  TestTempDir(const TestTempDir&) = delete;
  TestTempDir& operator=(const TestTempDir&) = delete;

  const std::string& path() const { return path_; }

  // path() + "/" + relative.
  std::string Join(std::string_view relative) const;

 private:
  std::string path_;
};

// The whole contents of a file; empty when it cannot be read.
std::string ReadAll(const std::string& path);

// Lowers the file size limit for the test's scope, with SIGXFSZ ignored so a
// write past it fails with "File too large" instead of ending the test.
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(rlim_t bytes);
  ~ScopedFileSizeLimit();
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

 private:
  struct rlimit saved_limit_;
  sighandler_t saved_handler_;
};

}  // namespace orvane::platform

#endif  // ORVANE_PLATFORM_TEST_TEMP_DIR_H_
