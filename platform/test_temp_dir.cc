/*
 * Fixtures that change something outside the test, a folder on disk or the process's file size
 * limit, in the constructor and put it back in the destructor.
 */
#include "platform/test_temp_dir.h"

#include <fstream>
#include <sstream>

#include <stdlib.h>

#include <filesystem>

#include "gtest/gtest.h"

namespace orvane::platform {

TestTempDir::TestTempDir() {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                        "/orvane_test_XXXXXX";
  // mkdtemp overwrites the six X's in place, so pattern then holds the real name.
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp " << pattern << " failed";
  }
  path_ = pattern;
}

TestTempDir::~TestTempDir() {
  // The error_code overload reports file system errors without throwing out of a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TestTempDir::Join(std::string_view relative) const {
  return path_ + "/" + std::string(relative);
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

ScopedFileSizeLimit::ScopedFileSizeLimit(rlim_t bytes) {
  getrlimit(RLIMIT_FSIZE, &saved_limit_);
  saved_handler_ = signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = saved_limit_;
  // Only the soft limit changes; the hard one stays, so the destructor can raise it again.
  limit.rlim_cur = bytes;
  setrlimit(RLIMIT_FSIZE, &limit);
}

ScopedFileSizeLimit::~ScopedFileSizeLimit() {
  setrlimit(RLIMIT_FSIZE, &saved_limit_);
  signal(SIGXFSZ, saved_handler_);
}

}  // namespace orvane::platform
