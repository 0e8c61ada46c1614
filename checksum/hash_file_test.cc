/*
 * Hashes real files in a temporary directory and compares each sum with the one a Digest gives
 * when fed the same bytes from memory. The cases cover block boundaries, reuse of one digest,
 * several threads at once and the error text. One test uses a fixed CRC instead, so that its
 * expectation does not rest on the digest code.
 */
#include "checksum/hash_file.h"

#include <string>
#include <thread>
#include <vector>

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
  // Without i / 509 the bytes would repeat every 256; with it byte 512 is 1 where byte 0 is 0, so
  // blocks read twice or out of order are likelier to change the sum.
  for (size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<char>(i * 13 + i / 509);
  ASSERT_TRUE(platform::WriteFile(dir.Join("big"), contents).ok());
  ASSERT_TRUE(platform::WriteFile(dir.Join("empty"), "").ok());
  for (const Algorithm& algorithm : kAlgorithms) {
    const std::string_view label = algorithm.label;
    std::unique_ptr<Digest> expected = NewDigest(label);
    expected->Write(reinterpret_cast<const uint8_t*>(contents.data()), contents.size());

    std::unique_ptr<Digest> digest = NewDigest(label);
    // Leaves the digest dirty, so the sum matches only if HashFile resets it first. The empty file
    // below repeats the check with the big file's state left over.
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

// A job hashes files on several threads at once, each file of more than a
// block with a reader thread of its own: the sums are those of one file at a
// time, whatever else is hashed meanwhile.
TEST(HashFile, SeveralFilesAtOnceGiveTheSumsOfOneAtATime) {
  TestTempDir dir;
  constexpr size_t kBlock = platform::FileReader::kBlockSize;
  // Lengths on both sides of a block boundary, and one that ends in a partial sixth block.
  const size_t sizes[] = {0, 1, kBlock - 1, kBlock, kBlock + 1, 5 * kBlock + 3};
  std::vector<std::string> paths, expected;
  for (size_t size : sizes) {
    std::string contents(size, '\0');
    for (size_t i = 0; i < size; ++i) contents[i] = static_cast<char>(i * 7 + i / 4093 + size);
    paths.push_back(dir.Join("f" + std::to_string(size)));
    ASSERT_TRUE(platform::WriteFile(paths.back(), contents).ok());
    std::unique_ptr<Digest> digest = NewDigest("SHA256");
    digest->Write(reinterpret_cast<const uint8_t*>(contents.data()), contents.size());
    expected.push_back(digest->HexSum());
  }
  constexpr int kThreads = 4;
  // One list per thread, so each writes its own without a lock; they are read only after the
  // joins.
  std::vector<std::vector<std::string>> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // HashFile resets and fills the digest it is given, so threads cannot share one.
      std::unique_ptr<Digest> digest = NewDigest("SHA256");
      // Each thread starts at a different file, so that large files overlap
      // with small ones and with each other, and threads run out at
      // different times.
      for (size_t round = 0; round < 2 * paths.size(); ++round) {
        // Twelve rounds over six paths: each thread hashes each file twice.
        const size_t k = (round + static_cast<size_t>(t) * 2) % paths.size();
        const Result<std::string> sum = HashFile(*digest, paths[k]);
        if (!sum.ok() || sum.value() != expected[k]) {
          failures[t].push_back(paths[k] + ": " + (sum.ok() ? sum.value() : sum.message()));
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // The message is evaluated only on failure, so failures[t][0] is not reached for an empty list.
  for (int t = 0; t < kThreads; ++t) EXPECT_TRUE(failures[t].empty()) << failures[t][0];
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
  // Linux lets a directory be opened for reading and fails the read instead, hence the different
  // prefixes.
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
