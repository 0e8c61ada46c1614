// A fresh directory for one test's fixtures, removed with everything in it
// when the test ends. Test-only.

#ifndef ORVANE_PLATFORM_TEST_TEMP_DIR_H_
#define ORVANE_PLATFORM_TEST_TEMP_DIR_H_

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

}  // namespace orvane::platform

#endif  // ORVANE_PLATFORM_TEST_TEMP_DIR_H_
