// A read error of the file while a ZIP or OLE2 container was opened came back
// as libzip's bare "Read error" or as "OLE2: short header", hiding the file
// system's reason.
#include <gtest/gtest.h>

#include <string>

#include "identification/ole2_reader.h"
#include "identification/tests/test_files.h"
#include "identification/zip_reader.h"

namespace orvane::identification {
namespace {

constexpr char kReadError[] = "read /data/a.bin: Input/output error";

// Bytes in memory whose reads fail, as a damaged disk's would, after the
// first `good_reads`.
class FailingSource : public ByteSource {
 public:
  FailingSource(const std::string& bytes, int good_reads)
      : memory_(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
        good_reads_(good_reads) {}
  uint64_t Size() const override { return memory_.Size(); }
  Status ReadAt(uint64_t offset, size_t n, uint8_t* out, size_t* got) override {
    *got = 0;
    if (good_reads_-- <= 0) return Status::Error(kReadError);
    return memory_.ReadAt(offset, n, out, got);
  }

 private:
  MemorySource memory_;
  int good_reads_;
};

TEST(ContainerReadFailure, ZipAnswersTheSourcesReason) {
  const std::string zip = testing::ZipFile({{"a.txt", "alpha"}});
  FailingSource readable(zip, 1000);
  ASSERT_TRUE(ZipReader::Open(readable).ok());
  // The first read, the size check's, succeeds; libzip's own reads fail.
  FailingSource failing(zip, 1);
  const Result<std::unique_ptr<ZipReader>> reader = ZipReader::Open(failing);
  ASSERT_FALSE(reader.ok());
  EXPECT_EQ(reader.message(), kReadError);
}

TEST(ContainerReadFailure, Ole2AnswersTheSourcesReason) {
  const std::string ole = testing::OleFile({{"A", "1"}});
  FailingSource readable(ole, 1000);
  ASSERT_TRUE(Ole2Reader::Open(readable).ok());
  FailingSource failing(ole, 0);
  const Result<std::unique_ptr<Ole2Reader>> reader = Ole2Reader::Open(failing);
  ASSERT_FALSE(reader.ok());
  EXPECT_EQ(reader.message(), kReadError);
}

TEST(ContainerReadFailure, AShortOle2FileIsStillAShortHeader) {
  const std::string ole = testing::OleFile({{"A", "1"}}).substr(0, 300);
  MemorySource source(reinterpret_cast<const uint8_t*>(ole.data()), ole.size());
  const Result<std::unique_ptr<Ole2Reader>> reader = Ole2Reader::Open(source);
  ASSERT_FALSE(reader.ok());
  EXPECT_EQ(reader.message(), "OLE2: short header");
}

}  // namespace
}  // namespace orvane::identification
