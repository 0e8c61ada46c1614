#include "platform/file_reader.h"

#include <sys/stat.h>

#include <string>

#include "platform/file_write.h"
#include "platform/test_temp_dir.h"
#include "gtest/gtest.h"

namespace orvane::platform {
namespace {

// Reads `path` to its end, checking every block but the last is full.
Result<std::string> ReadBlocks(const std::string& path) {
  Result<FileReader> reader = FileReader::Open(path);
  if (!reader.ok()) return reader.status();
  std::string contents;
  for (;;) {
    Result<std::span<const uint8_t>> block = reader.value().Next();
    if (!block.ok()) return block.status();
    if (block.value().empty()) return contents;
    EXPECT_TRUE(contents.size() % FileReader::kBlockSize == 0) << "short block before the end";
    EXPECT_LE(block.value().size(), FileReader::kBlockSize);
    contents.append(block.value().begin(), block.value().end());
  }
}

TEST(FileReader, ReadsWholeFilesInBlocks) {
  TestTempDir dir;
  for (size_t size : {size_t{0}, size_t{1}, FileReader::kBlockSize, 2 * FileReader::kBlockSize + 1}) {
    std::string contents(size, '\0');
    for (size_t i = 0; i < size; ++i) contents[i] = static_cast<char>(i % 253);
    ASSERT_TRUE(WriteFile(dir.Join("file"), contents).ok());
    const Result<std::string> read = ReadBlocks(dir.Join("file"));
    ASSERT_TRUE(read.ok()) << read.message();
    EXPECT_EQ(read.value(), contents) << size;
  }
}

TEST(FileReader, ReportsWhyItCannotRead) {
  TestTempDir dir;
  ASSERT_EQ(mkfifo(dir.Join("fifo").c_str(), 0666), 0);
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {dir.Join("missing"), "open " + dir.Join("missing") + ": No such file or directory"},
      {dir.path(), "read " + dir.path() + ": Is a directory"},
  };
  for (const auto& c : cases) {
    const Result<std::string> read = ReadBlocks(c.path);
    ASSERT_FALSE(read.ok()) << c.path;
    EXPECT_EQ(read.message(), c.message);
  }
}

TEST(FileReader, FifoWithoutWriterReadsAsEmpty) {
  TestTempDir dir;
  ASSERT_EQ(mkfifo(dir.Join("fifo").c_str(), 0666), 0);
  const Result<std::string> read = ReadBlocks(dir.Join("fifo"));
  ASSERT_TRUE(read.ok()) << read.message();
  EXPECT_EQ(read.value(), "");
}

}  // namespace
}  // namespace orvane::platform
