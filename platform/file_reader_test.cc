#include "platform/file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <string>
#include <vector>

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
  // Around the smallest buffer, the one sized to a small file and the block.
  for (size_t size : {size_t{0}, size_t{1}, size_t{4095}, size_t{4096}, size_t{4097}, size_t{70000},
                      FileReader::kBlockSize - 1, FileReader::kBlockSize, FileReader::kBlockSize + 1,
                      2 * FileReader::kBlockSize + 1}) {
    std::string contents(size, '\0');
    for (size_t i = 0; i < size; ++i) contents[i] = static_cast<char>(i % 253);
    ASSERT_TRUE(WriteFile(dir.Join("file"), contents).ok());
    const Result<std::string> read = ReadBlocks(dir.Join("file"));
    ASSERT_TRUE(read.ok()) << read.message();
    EXPECT_EQ(read.value(), contents) << size;
  }
}

// Regression: a device such as /dev/zero (or a link to one) was read for
// ever, and a FIFO read as an empty file with a digest of nothing.
TEST(FileReader, ReportsWhyItCannotRead) {
  TestTempDir dir;
  ASSERT_EQ(mkfifo(dir.Join("fifo").c_str(), 0666), 0);
  ASSERT_EQ(symlink("/dev/zero", dir.Join("zero").c_str()), 0);
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {dir.Join("missing"), "open " + dir.Join("missing") + ": No such file or directory"},
      {dir.path(), "read " + dir.path() + ": Is a directory"},
      {dir.Join("fifo"), "not a regular file: " + dir.Join("fifo")},
      {dir.Join("zero"), "not a regular file: " + dir.Join("zero")},
      {"/dev/null", "not a regular file: /dev/null"},
  };
  for (const auto& c : cases) {
    const Result<std::string> read = ReadBlocks(c.path);
    ASSERT_FALSE(read.ok()) << c.path;
    EXPECT_EQ(read.message(), c.message);
  }
}

// A digest of bytes read from a file that was written to meanwhile matches no
// state the file ever had.
TEST(FileReader, NoticesAFileChangedWhileItWasRead) {
  TestTempDir dir;
  const std::string path = dir.Join("growing");
  ASSERT_TRUE(WriteFile(path, std::string(FileReader::kBlockSize + 10, 'a')).ok());
  Result<FileReader> reader = FileReader::Open(path);
  ASSERT_TRUE(reader.ok()) << reader.message();
  ASSERT_TRUE(reader.value().Next().ok());
  EXPECT_TRUE(reader.value().CheckUnchanged().ok());

  FILE* append = fopen(path.c_str(), "a");
  ASSERT_NE(append, nullptr);
  fputs("more", append);
  fclose(append);
  while (true) {
    Result<std::span<const uint8_t>> block = reader.value().Next();
    ASSERT_TRUE(block.ok()) << block.message();
    if (block.value().empty()) break;
  }
  EXPECT_EQ(reader.value().CheckUnchanged().message(), "changed while being read: " + path);
}

// A small file is read into a buffer of its own size; one that grows after
// the open must still be read whole, and then be known as changed.
TEST(FileReader, ASmallFileThatGrewAfterTheOpenIsReadWholeAndChanged) {
  TestTempDir dir;
  const std::string path = dir.Join("small");
  ASSERT_TRUE(WriteFile(path, std::string(5000, 'a')).ok());
  Result<FileReader> reader = FileReader::Open(path);
  ASSERT_TRUE(reader.ok()) << reader.message();
  FILE* append = fopen(path.c_str(), "a");
  ASSERT_NE(append, nullptr);
  fputs(std::string(9000, 'b').c_str(), append);
  fclose(append);
  std::string contents;
  for (;;) {
    Result<std::span<const uint8_t>> block = reader.value().Next();
    ASSERT_TRUE(block.ok()) << block.message();
    if (block.value().empty()) break;
    contents.append(block.value().begin(), block.value().end());
  }
  EXPECT_EQ(contents, std::string(5000, 'a') + std::string(9000, 'b'));
  EXPECT_EQ(reader.value().CheckUnchanged().message(), "changed while being read: " + path);
}

TEST(FileReader, ASameSizedRewriteIsAChangeToo) {
  TestTempDir dir;
  const std::string path = dir.Join("rewritten");
  ASSERT_TRUE(WriteFile(path, "before").ok());
  Result<FileReader> reader = FileReader::Open(path);
  ASSERT_TRUE(reader.ok()) << reader.message();
  // Times of a file system can be coarse; set the new time explicitly.
  ASSERT_TRUE(WriteFile(path, "after!").ok());
  const timespec later[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
  EXPECT_EQ(reader.value().CheckUnchanged().message(), "changed while being read: " + path);
}

// Streaming stops at the size the file had when opened, short of a read that
// would find the end; what it reads must still be the whole file, alone or in
// a series that keeps the folder open.
TEST(ReadFileThrough, ReadsWholeFilesAloneAndInASeries) {
  TestTempDir dir;
  std::vector<uint8_t> buffer(4096);
  FileSeriesReader series(buffer);
  for (size_t size : {size_t{0}, size_t{1}, size_t{4095}, size_t{4096}, size_t{4097}, size_t{10000}}) {
    std::string contents(size, '\0');
    for (size_t i = 0; i < size; ++i) contents[i] = static_cast<char>(i % 251);
    ASSERT_TRUE(WriteFile(dir.Join("file"), contents).ok());
    for (bool in_series : {false, true}) {
      std::string read;
      const auto block = [&](std::span<const uint8_t> part) { read.append(part.begin(), part.end()); };
      const Result<int64_t> total = in_series ? series.Read(dir.Join("file"), block)
                                              : ReadFileThrough(dir.Join("file"), buffer, block);
      ASSERT_TRUE(total.ok()) << total.message();
      EXPECT_EQ(total.value(), static_cast<int64_t>(size));
      EXPECT_EQ(read, contents) << size << (in_series ? " in a series" : " alone");
    }
  }
}

// A series moves between folders, and names the whole path where a file or
// its folder is missing.
TEST(FileSeriesReader, ReadsAcrossFoldersAndNamesWhatIsMissing) {
  TestTempDir dir;
  ASSERT_EQ(mkdir(dir.Join("a").c_str(), 0777), 0);
  ASSERT_EQ(mkdir(dir.Join("b").c_str(), 0777), 0);
  ASSERT_TRUE(WriteFile(dir.Join("a/1"), "one").ok());
  ASSERT_TRUE(WriteFile(dir.Join("a/2"), "two!").ok());
  ASSERT_TRUE(WriteFile(dir.Join("b/1"), "three").ok());
  std::vector<uint8_t> buffer(4096);
  FileSeriesReader series(buffer);
  const struct {
    std::string path;
    std::string contents;  // or the failure
  } cases[] = {
      {dir.Join("a/1"), "one"},
      {dir.Join("a/none"), "open " + dir.Join("a/none") + ": No such file or directory"},
      {dir.Join("a/2"), "two!"},
      {dir.Join("b/1"), "three"},
      {dir.Join("c/1"), "open " + dir.Join("c/1") + ": No such file or directory"},
      {dir.Join("a/1"), "one"},
  };
  for (const auto& c : cases) {
    std::string read;
    const Result<int64_t> total =
        series.Read(c.path, [&](std::span<const uint8_t> part) { read.append(part.begin(), part.end()); });
    EXPECT_EQ(total.ok() ? read : total.message(), c.contents) << c.path;
  }
}

// Stopping at the opened size must not hide bytes written after the open.
TEST(ReadFileThrough, AFileThatGrowsWhileReadIsAChange) {
  TestTempDir dir;
  const std::string path = dir.Join("growing");
  std::vector<uint8_t> buffer(4096);
  for (size_t size : {size_t{100}, size_t{5000}}) {
    ASSERT_TRUE(WriteFile(path, std::string(size, 'a')).ok());
    bool appended = false;
    const Result<int64_t> total = ReadFileThrough(path, buffer, [&](std::span<const uint8_t>) {
      if (appended) return;
      appended = true;
      FILE* append = fopen(path.c_str(), "a");
      ASSERT_NE(append, nullptr);
      fputs("more", append);
      fclose(append);
    });
    EXPECT_EQ(total.message(), "changed while being read: " + path) << size;
  }
}

}  // namespace
}  // namespace orvane::platform
