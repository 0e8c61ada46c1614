#include "checksum/hash_file.h"

#include <string>

#include "checksum/algorithms.h"
#include "platform/file_reader.h"
#include "platform/file_write.h"
#include "platform/test_temp_dir.h"
#include "gtest/gtest.h"

namespace orvane::checksum {
namespace {

using platform::TestTempDir;

TEST(HashFile, EqualsTheSumOfTheContents) {
  TestTempDir dir;
  // Several blocks and a partial one.
  std::string contents(2 * platform::FileReader::kBlockSize + 12345, '\0');
  for (size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<char>(i * 13 + i / 509);
  ASSERT_TRUE(platform::WriteFile(dir.Join("big"), contents).ok());
  ASSERT_TRUE(platform::WriteFile(dir.Join("empty"), "").ok());
  for (const Algorithm& algorithm : kAlgorithms) {
    const std::string_view label = algorithm.label;
    std::unique_ptr<Digest> expected = NewDigest(label);
    expected->Write(reinterpret_cast<const uint8_t*>(contents.data()), contents.size());

    std::unique_ptr<Digest> digest = NewDigest(label);
    digest->Write(reinterpret_cast<const uint8_t*>("stale"), 5);
    const Result<std::string> sum = HashFile(*digest, dir.Join("big"));
    ASSERT_TRUE(sum.ok()) << sum.message();
    EXPECT_EQ(sum.value(), expected->HexSum()) << label;

    expected->Reset();
    const Result<std::string> empty = HashFile(*digest, dir.Join("empty"));
    ASSERT_TRUE(empty.ok()) << empty.message();
    EXPECT_EQ(empty.value(), expected->HexSum()) << label;
  }
}

TEST(HashFile, KnownValueOfAFile) {
  TestTempDir dir;
  ASSERT_TRUE(platform::WriteFile(dir.Join("digits"), "123456789").ok());
  std::unique_ptr<Digest> crc = NewDigest("CRC");
  const Result<std::string> sum = HashFile(*crc, dir.Join("digits"));
  ASSERT_TRUE(sum.ok()) << sum.message();
  EXPECT_EQ(sum.value(), "cbf43926");
}

TEST(HashFile, ReportsWhyItCannotRead) {
  TestTempDir dir;
  std::unique_ptr<Digest> digest = NewDigest("SHA256");
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {dir.Join("missing"), "open " + dir.Join("missing") + ": No such file or directory"},
      {dir.path(), "read " + dir.path() + ": Is a directory"},
  };
  for (const auto& c : cases) {
    const Result<std::string> sum = HashFile(*digest, c.path);
    ASSERT_FALSE(sum.ok()) << c.path;
    EXPECT_EQ(sum.message(), c.message);
  }
}

}  // namespace
}  // namespace orvane::checksum
