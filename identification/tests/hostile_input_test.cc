// Files built to hurt: each must be answered, quickly, with bounded memory.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>

#include "platform/test_temp_dir.h"
#include "identification/byte_source.h"
#include "identification/container_matcher.h"
#include "identification/identifier.h"
#include "identification/ole2_reader.h"
#include "identification/zip_reader.h"
#include "identification/tests/test_files.h"

namespace orvane::identification {
namespace {

using testing::IdentifyBytes;
using testing::Ids;

using testing::Builtin;

void Put32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

TEST(HostileInput, EmptyFileIsUnknown) {
  EXPECT_THAT(Ids(IdentifyBytes(Builtin(), "", "empty")), ::testing::ElementsAre("UNKNOWN"));
}

TEST(HostileInput, ADeflateBombIsReadOnlyAsFarAsTheSignaturesNeed) {
  // 64 MiB of zeros behind [Content_Types].xml deflate to a few dozen KiB.
  const std::string zip = testing::ZipFile(
      {{"[Content_Types].xml", std::string(64 << 20, '\0')}, {"word/document.xml", "<w/>"}});
  MemorySource source(reinterpret_cast<const uint8_t*>(zip.data()), zip.size());
  Result<std::unique_ptr<ZipReader>> reader = ZipReader::Open(source);
  ASSERT_TRUE(reader.ok()) << reader.message();
  std::string bytes;
  bool whole = true;
  ASSERT_TRUE(reader.value()->Read("[Content_Types].xml", kContainerEntryCap, &bytes, &whole).ok());
  EXPECT_EQ(bytes.size(), kContainerEntryCap);
  EXPECT_FALSE(whole);
  // No OOXML content type in the zeros: the generic ZIP answer, by its bytes.
  const IdentifyResult r = IdentifyBytes(Builtin(), zip, "bomb.docx");
  EXPECT_TRUE(r.error.ok());
  EXPECT_THAT(Ids(r), ::testing::ElementsAre("x-fmt/263"));
}

TEST(HostileInput, AnEntryClaimingGigabytes) {
  std::string zip = testing::ZipFile({{"mimetype", "application/vnd.oasis.opendocument.text"}});
  // Patch every size field of the central directory entry to 4 GiB - 1.
  const size_t central = zip.find("PK\x01\x02");
  ASSERT_NE(central, std::string::npos);
  Put32(zip, central + 20, 0xFFFFFFFFu - 1);
  Put32(zip, central + 24, 0xFFFFFFFFu - 1);
  Put32(zip, 18, 0xFFFFFFFFu - 1);
  Put32(zip, 22, 0xFFFFFFFFu - 1);
  MemorySource source(reinterpret_cast<const uint8_t*>(zip.data()), zip.size());
  Result<std::unique_ptr<ZipReader>> reader = ZipReader::Open(source);
  std::string bytes;
  bool whole = true;
  ASSERT_TRUE(reader.ok()) << reader.message();
  // The claim is believed only as far as the archive's bytes go: the read
  // runs out of data, short of the claim, and stops.
  ASSERT_TRUE(reader.value()->Read("mimetype", kContainerEntryCap, &bytes, &whole).ok());
  EXPECT_FALSE(whole);
  EXPECT_LT(bytes.size(), zip.size());
  // libzip stored the small entry, so ODF 1.1's byte signature still sees it.
  EXPECT_THAT(Ids(IdentifyBytes(Builtin(), zip, "big.odt")), ::testing::ElementsAre("fmt/290"));
}

TEST(HostileInput, ACentralDirectoryClaimingMillionsOfEntries) {
  std::string zip = testing::ZipFile({{"a", "b"}});
  const size_t end = zip.rfind("PK\x05\x06");
  ASSERT_NE(end, std::string::npos);
  zip[end + 8] = zip[end + 9] = zip[end + 10] = zip[end + 11] = '\xFF';
  Put32(zip, end + 12, 0x7FFFFFFF);
  MemorySource source(reinterpret_cast<const uint8_t*>(zip.data()), zip.size());
  const Result<std::unique_ptr<ZipReader>> reader = ZipReader::Open(source);
  ASSERT_FALSE(reader.ok());
  EXPECT_EQ(reader.message(), "ZIP: central directory too large");
  EXPECT_THAT(Ids(IdentifyBytes(Builtin(), zip, "x.zip")), ::testing::ElementsAre("x-fmt/263"));
}

TEST(HostileInput, Ole2WithWildHeaderFields) {
  std::string ole = testing::OleFile({{"WordDocument", "x"}, {"CompObj", "y"}});
  Put32(ole, 0x2C, 0x7FFFFFFF);  // FAT sectors
  Put32(ole, 0x44, 1);           // DIFAT chain starts at the directory
  Put32(ole, 0x48, 0x7FFFFFFF);
  Put32(ole, 0x30, 0xFFFFFFF0);  // directory nowhere
  MemorySource source(reinterpret_cast<const uint8_t*>(ole.data()), ole.size());
  const Result<std::unique_ptr<Ole2Reader>> reader = Ole2Reader::Open(source);
  ASSERT_FALSE(reader.ok());
  // The FAT count and DIFAT are bounded by the file's size; the directory's
  // wild start is what refuses it.
  EXPECT_EQ(reader.message(), "OLE2: sector out of range");
  EXPECT_THAT(Ids(IdentifyBytes(Builtin(), ole, "x.doc")), ::testing::ElementsAre("fmt/111"));
}

TEST(HostileInput, RandomBytesOfManySizes) {
  std::mt19937 rng(7);
  for (size_t size : {1u, 2u, 7u, 511u, 512u, 4096u, 70000u, 400000u}) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    for (const char* prefix : {"", "PK\x03\x04", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", "%PDF-1.4"}) {
      std::string data = std::string(prefix) + bytes;
      const IdentifyResult r = IdentifyBytes(Builtin(), data, "r.bin");
      EXPECT_TRUE(r.error.ok()) << r.error.message();
      EXPECT_FALSE(r.identifications.empty());
    }
  }
}

TEST(HostileInput, AOneGigabyteSparseFileReadsOnlyItsEnds) {
  platform::TestTempDir dir;
  const std::string path = dir.Join("sparse.pdf");
  const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, "%PDF-1.4\n", 9, 0), 9);
  ASSERT_EQ(::ftruncate(fd, off_t{1} << 30), 0);
  ASSERT_EQ(::pwrite(fd, "%%EOF\n", 6, (off_t{1} << 30) - 6), 6);
  ::close(fd);
  const Result<std::unique_ptr<FileSource>> source = FileSource::Open(path);
  ASSERT_TRUE(source.ok()) << source.message();
  const IdentifyResult r = Builtin().Identify(*source.value(), path);
  EXPECT_TRUE(r.error.ok());
  EXPECT_THAT(Ids(r), ::testing::ElementsAre("fmt/18"));
}

}  // namespace
}  // namespace orvane::identification
