/*
 * Writes files and reads them back, then checks the messages of failures in open and in write.
 */
#include "platform/file_write.h"

#include <fstream>
#include <sstream>
#include <string>

#include "platform/test_temp_dir.h"
#include "gtest/gtest.h"

namespace orvane::platform {
namespace {

TEST(WriteFile, CreatesAndReplaces) {
  TestTempDir dir;
  const std::string path = dir.Join("file");
  // The length is given because a plain C string would end at the NUL and leave just "a".
  const std::string binary("a\0b\xff", 4);
  // The longest comes first, so each later write must shorten the file; without truncation the
  // second would leave 99996 old bytes behind.
  for (const std::string& contents : {std::string(100000, 'x'), binary, std::string()}) {
    const auto error = WriteFile(path, contents);
    ASSERT_TRUE(error.ok()) << error.message();
    EXPECT_EQ(ReadAll(path), contents);
  }
}

TEST(WriteFile, ReportsWhyItFailed) {
  TestTempDir dir;
  // /dev/full opens normally and refuses the data, which gets past the open to the write error.
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {dir.Join("no/file"), "open " + dir.Join("no/file") + ": No such file or directory"},
      {dir.path(), "open " + dir.path() + ": Is a directory"},
      {"/dev/full", "write /dev/full: No space left on device"},
  };
  for (const auto& c : cases) {
    const auto error = WriteFile(c.path, "contents");
    ASSERT_FALSE(error.ok()) << c.path;
    EXPECT_EQ(error.message(), c.message);
  }
}

}  // namespace
}  // namespace orvane::platform
