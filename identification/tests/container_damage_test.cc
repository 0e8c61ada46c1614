// Damaged and hostile containers: each check of the ZIP end records and each
// bounded walk of the OLE2 reader refuses with its own error, and the file is
// still answered by its bytes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "identification/container_matcher.h"
#include "identification/identifier.h"
#include "identification/ole2_reader.h"
#include "identification/tests/test_files.h"
#include "identification/zip_reader.h"

namespace orvane::identification {
namespace {

using ::testing::ElementsAre;
using testing::IdentifyBytes;
using testing::Ids;

// Overwrites two bytes in place, low byte first as ZIP and OLE2 store numbers: 60000 (0xEA60)
// becomes 60 EA. The string must already reach past `at` + 1, since nothing is appended.
void Put16(std::string& s, size_t at, uint16_t v) {
  s[at] = static_cast<char>(v);
  s[at + 1] = static_cast<char>(v >> 8);
}
void Put32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}
void Put64(std::string& s, size_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}
// Goes from the highest byte down, so the byte at `at` ends up lowest. Without the cast to
// uint8_t, a char of 0x80 or more could be sign-extended and set the bits above it.
uint32_t Get32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(s[at + i]);
  return v;
}

using testing::Builtin;

// Counts what the readers take from the bytes.
class CountingSource : public ByteSource {
 public:
  explicit CountingSource(const std::string& bytes)
      : inner_(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) {}
  uint64_t Size() const override { return inner_.Size(); }
  Status ReadAt(uint64_t offset, size_t n, uint8_t* out, size_t* got) override {
    Status s = inner_.ReadAt(offset, n, out, got);
    // Counts the bytes delivered, not those asked for, and counts a range again when it is read
    // again, so a reader walking in a loop shows up in the total.
    read_ += *got;
    return s;
  }
  uint64_t read() const { return read_; }

 private:
  MemorySource inner_;
  uint64_t read_ = 0;
};

std::string ZipOpenError(const std::string& bytes) {
  CountingSource source(bytes);
  Result<std::unique_ptr<ZipReader>> zip = ZipReader::Open(source);
  // Success gives a text too, so a test can compare one string, and a case that wrongly opens
  // shows "opened" beside the expected error.
  return zip.ok() ? "opened" : zip.message();
}

std::string Ole2OpenError(const std::string& bytes) {
  MemorySource source(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  Result<std::unique_ptr<Ole2Reader>> ole = Ole2Reader::Open(source);
  return ole.ok() ? "opened" : ole.message();
}

// An archive whose end of central directory is preceded by a ZIP64 end
// record and its locator, all three describing the same directory.
std::string Zip64Archive() {
  std::string zip = testing::ZipFile({{"a.txt", "alpha"}, {"b.txt", "beta"}});
  const size_t end = zip.rfind("PK\x05\x06");
  // The end record keeps the directory's size at byte 12 and its offset at byte 16. Both are
  // copied into the ZIP64 record, so that the two agree.
  const uint32_t cd_size = Get32(zip, end + 12), cd_offset = Get32(zip, end + 16);
  std::string record(56, '\0');
  Put32(record, 0, 0x06064b50);
  // The record's size field leaves out the 4-byte signature and its own 8 bytes: 56 - 12 = 44.
  Put64(record, 4, 44);
  Put16(record, 12, 45);
  Put16(record, 14, 45);
  Put64(record, 24, 2);
  Put64(record, 32, 2);
  Put64(record, 40, cd_size);
  Put64(record, 48, cd_offset);
  std::string locator(20, '\0');
  Put32(locator, 0, 0x07064b50);
  // The record is inserted where the end record stood, so the old position is its offset. The
  // directory lies before that point and does not move.
  Put64(locator, 8, end);
  Put32(locator, 16, 1);
  // The locator must end right where the end record starts. The damage cases rely on this:
  // EndRecordAt - 20 is the locator, and 8 bytes further on is its offset field.
  return zip.substr(0, end) + record + locator + zip.substr(end);
}
// Where the ZIP64 record of Zip64Archive starts, and the end record.
size_t Zip64RecordAt(const std::string& zip) { return zip.rfind("PK\x06\x06"); }
// Searches from the back because the end record is the last structure in these archives.
size_t EndRecordAt(const std::string& zip) { return zip.rfind("PK\x05\x06"); }

TEST(ZipEndRecords, AConsistentZip64RecordIsRead) {
  const std::string zip = Zip64Archive();
  CountingSource source(zip);
  Result<std::unique_ptr<ZipReader>> reader = ZipReader::Open(source);
  ASSERT_TRUE(reader.ok()) << reader.message();
  EXPECT_TRUE(reader.value()->Has("b.txt"));
}

struct EndRecordDamage {
  const char* what;
  void (*damage)(std::string& zip);
  const char* error;
};

TEST(ZipEndRecords, EachCheckRefusesWithItsReason) {
  // The order of the checks matters for the expected texts: a directory of 9 MiB also lies outside
  // this tiny file, yet has to be refused as too large. In the last case 60000 entries would need
  // at least 60000 * 46 = 2760000 bytes of directory.
  const EndRecordDamage cases[] = {
      {"no end record", [](std::string& z) { z[EndRecordAt(z) + 2] = 'X'; },
       "ZIP: no end of central directory"},
      {"directory above 8 MiB", [](std::string& z) { Put32(z, EndRecordAt(z) + 12, 9u << 20); },
       "ZIP: central directory too large"},
      {"directory past the end",
       [](std::string& z) { Put32(z, EndRecordAt(z) + 16, static_cast<uint32_t>(z.size())); },
       "ZIP: central directory outside the file"},
      {"directory longer than the rest",
       [](std::string& z) { Put32(z, EndRecordAt(z) + 12, static_cast<uint32_t>(z.size())); },
       "ZIP: central directory outside the file"},
      {"more entries than 46 bytes each", [](std::string& z) { Put16(z, EndRecordAt(z) + 10, 60000); },
       "ZIP: more entries than the directory can hold"},
  };
  for (const EndRecordDamage& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh archive per case, so that one damage does not carry over into the next.
    std::string zip = testing::ZipFile({{"a.txt", "alpha"}, {"b.txt", "beta"}});
    c.damage(zip);
    EXPECT_EQ(ZipOpenError(zip), c.error);
  }
}

TEST(ZipEndRecords, EachZip64CheckRefusesWithItsReason) {
  // The first three cases move the locator's target: past the end, onto the first local header,
  // and to 30 bytes before the end, where a 56-byte record does not fit. The 16 GiB size and the 8
  // GiB offset have zeros in their low 32 bits, so a reader that narrowed them would see 0 and
  // miss the damage.
  const EndRecordDamage cases[] = {
      {"locator past the end",
       [](std::string& z) { Put64(z, EndRecordAt(z) - 20 + 8, uint64_t{1} << 40); },
       "ZIP: bad ZIP64 end record"},
      {"locator at no record", [](std::string& z) { Put64(z, EndRecordAt(z) - 20 + 8, 0); },
       "ZIP: bad ZIP64 end record"},
      {"record cut by the end of the file",
       [](std::string& z) { Put64(z, EndRecordAt(z) - 20 + 8, z.size() - 30); },
       "ZIP: bad ZIP64 end record"},
      {"directory of 16 GiB", [](std::string& z) { Put64(z, Zip64RecordAt(z) + 40, uint64_t{16} << 30); },
       "ZIP: central directory too large"},
      {"directory offset beyond 4 GiB",
       [](std::string& z) { Put64(z, Zip64RecordAt(z) + 48, uint64_t{1} << 33); },
       "ZIP: central directory outside the file"},
      {"a billion entries", [](std::string& z) { Put64(z, Zip64RecordAt(z) + 32, 1000000000); },
       "ZIP: more entries than the directory can hold"},
  };
  for (const EndRecordDamage& c : cases) {
    SCOPED_TRACE(c.what);
    std::string zip = Zip64Archive();
    c.damage(zip);
    EXPECT_EQ(ZipOpenError(zip), c.error);
    // Refused before libzip: nothing beyond the end records was read.
    CountingSource source(zip);
    EXPECT_FALSE(ZipReader::Open(source).ok());
    // The end record may be followed by up to 65535 bytes of comment and has 22 bytes itself; the
    // ZIP64 record adds 56.
    EXPECT_LE(source.read(), 65535u + 22 + 56);
  }
}

TEST(ZipEndRecords, TooShortForAnEndRecord) {
  // Four bytes are less than the 22 of the smallest end record, so there is nothing to search.
  EXPECT_EQ(ZipOpenError("PK\x03\x04"), "ZIP: too short");
}

TEST(ZipEndRecords, ARefusedArchiveKeepsItsByteIdentification) {
  std::string zip = testing::ZipFile({{"[Content_Types].xml", "<Types/>"}, {"word/document.xml", "<w/>"}});
  // The members are named like those of a Word document, but the directory cannot be read now. The
  // container check gives up without turning into an error of the identification, and the byte
  // signature answers.
  Put32(zip, EndRecordAt(zip) + 12, 9u << 20);
  const IdentifyResult r = IdentifyBytes(Builtin(), zip, "a.zip");
  EXPECT_TRUE(r.error.ok());
  EXPECT_THAT(Ids(r), ElementsAre("x-fmt/263"));
  EXPECT_EQ(r.identifications[0][6].rfind("byte match at 0:4", 0), 0u) << r.identifications[0][6];
}

// A compound file of 512-byte sectors whose "Small" stream (150 bytes) lives
// in the mini stream: testing::OleFile's first stream becomes the mini stream
// (the root's chain), its second the mini FAT.
struct MiniOle {
  std::string bytes;
  // The header and one FAT sector take 512 bytes each, so the directory starts at 1024. Entries
  // are 128 bytes: the root, Mini, MiniFat and then Small, at 1408.
  static constexpr size_t kRoot = 1024, kSmall = 1024 + 3 * 128;
};

MiniOle MiniStreamFile() {
  std::string mini(4 * 64, '\0');
  // Each 64-byte mini sector has its own letter, A to D, so the text read back shows which sectors
  // were taken and in what order.
  for (int k = 0; k < 4; ++k) std::memset(&mini[64 * k], 'A' + k, 64);
  // All ones marks an entry as free; the three entries set below chain mini sectors 0, 1 and 2.
  // The fourth mini sector holds data but belongs to no chain.
  std::string mini_fat(512, '\xFF');
  Put32(mini_fat, 0, 1);           // 0 -> 1
  Put32(mini_fat, 4, 2);           // 1 -> 2
  Put32(mini_fat, 8, 0xFFFFFFFE);  // 2 ends
  MiniOle f{testing::OleFile({{"Mini", mini}, {"MiniFat", mini_fat}, {"Small", "x"}})};
  std::string& b = f.bytes;
  Put32(b, 0x38, 4096);  // streams under 4 KiB live in the mini stream
  Put32(b, 0x3C, Get32(b, 1024 + 2 * 128 + 0x74));  // the mini FAT's first sector
  Put32(b, 0x40, 1);
  // Byte 0x74 of a directory entry is its first sector. The root takes over that of Mini, the
  // entry after it, and so owns the mini stream.
  Put32(b, MiniOle::kRoot + 0x74, Get32(b, 1024 + 128 + 0x74));  // root: the mini stream
  Put32(b, MiniOle::kRoot + 0x78, static_cast<uint32_t>(mini.size()));
  // With the size below the 4096 set above, the start now counts mini sectors instead of sectors.
  // The 150 bytes take 64 + 64 + 22 from three of them.
  Put32(b, MiniOle::kSmall + 0x74, 0);  // Small: mini sectors 0, 1, 2
  Put32(b, MiniOle::kSmall + 0x78, 150);
  return f;
}

Status ReadSmall(const std::string& bytes, std::string* out) {
  MemorySource source(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  Result<std::unique_ptr<Ole2Reader>> ole = Ole2Reader::Open(source);
  // Errors from opening and from reading come back the same way, so a damage case need not know
  // which of the two steps finds it.
  if (!ole.ok()) return ole.status();
  for (const Ole2Entry& e : ole.value()->entries()) {
    if (e.path == "Small") return ole.value()->ReadStream(e, 1 << 20, out);
  }
  return Status::Error("no Small");
}

TEST(Ole2MiniStream, AChainOfMiniSectorsIsRead) {
  std::string small;
  ASSERT_TRUE(ReadSmall(MiniStreamFile().bytes, &small).ok());
  EXPECT_EQ(small, std::string(64, 'A') + std::string(64, 'B') + std::string(22, 'C'));
}

struct MiniDamage {
  const char* what;
  void (*damage)(std::string& b);
  const char* error;
};

TEST(Ole2MiniStream, EachDamageEndsTheReadWithItsReason) {
  const MiniDamage cases[] = {
      {"mini chain loops",
       [](std::string& b) {
         // Sector n starts at (n + 1) * 512, because the header takes the first 512 bytes.
         const size_t fat = (size_t{Get32(b, 0x3C)} + 1) * 512;
         Put32(b, fat + 8, 0);                       // 2 -> 0
         // At 150 bytes the read would end in mini sector 2 and never follow the loop. 4000 bytes
         // need 63 mini sectors where there are 4, and still stay under 4096, so the mini stream
         // is used.
         Put32(b, MiniOle::kSmall + 0x78, 4000);  // and more wanted than there is
       },
       "OLE2: bad mini sector chain"},
      {"mini sector beyond the mini stream", [](std::string& b) { Put32(b, MiniOle::kSmall + 0x74, 4); },
       "OLE2: bad mini sector chain"},
      {"no mini FAT", [](std::string& b) { Put32(b, 0x40, 0); }, "OLE2: mini sector outside the mini FAT"},
      {"mini FAT starts nowhere", [](std::string& b) { Put32(b, 0x3C, 0x00FFFFF0); },
       "OLE2: sector out of range"},
      {"root chain loops",
       [](std::string& b) {
         const uint32_t root = Get32(b, MiniOle::kRoot + 0x74);
         // The FAT is sector 0, at byte 512, with 4 bytes for each sector's successor.
         Put32(b, 512 + 4 * root, root);                   // the mini stream's sector points to itself
         Put32(b, MiniOle::kRoot + 0x78, 0x00800000);   // and claims 8 MiB
       },
       "OLE2: sector chain loops"},
  };
  for (const MiniDamage& c : cases) {
    SCOPED_TRACE(c.what);
    MiniOle f = MiniStreamFile();
    c.damage(f.bytes);
    std::string small;
    const Status s = ReadSmall(f.bytes, &small);
    EXPECT_EQ(s.ok() ? "read" : s.message(), c.error);
  }
}

TEST(Ole2MiniStream, ARootClaimingFourGigabytesReadsOnlyItsChain) {
  MiniOle f = MiniStreamFile();
  // The mini stream's chain has a single sector, so almost 4 GiB of the claimed size has nothing
  // behind it. The read must follow the chain instead of reserving or reading by the claim, and
  // Small still comes out whole.
  Put32(f.bytes, MiniOle::kRoot + 0x78, 0xFFFFFFF0);
  std::string small;
  ASSERT_TRUE(ReadSmall(f.bytes, &small).ok());
  EXPECT_EQ(small.size(), 150u);
}

// A 15 MiB compound file whose FAT takes 240 sectors: 109 listed in the
// header, 127 in a first DIFAT sector and 4 in a second. Its "Far" stream
// lies in the file's last two sectors, which only the last FAT sector maps.
constexpr uint32_t kSectors = 240 * 128;
// Sectors 0 to 239 are the FAT itself, 240 sectors of 128 entries that map 30720 sectors. The two
// DIFAT sectors and the directory follow directly.
constexpr uint32_t kFirstDifat = 240, kSecondDifat = 241, kDirectory = 242;

std::string BigOle() {
  std::string b(size_t{kSectors + 1} * 512, '\0');
  testing::PutOleHeader(b, 240, kDirectory);
  Put32(b, 0x44, kFirstDifat);
  Put32(b, 0x48, 2);
  auto sector = [](uint32_t n) { return (size_t{n} + 1) * 512; };
  for (uint32_t i = 0; i < 109; ++i) Put32(b, 0x4C + 4 * i, i);
  // A DIFAT sector has 128 slots: 127 list FAT sectors, here 109 to 235, and the last, at byte
  // 508, names the next DIFAT sector.
  for (uint32_t i = 0; i < 127; ++i) Put32(b, sector(kFirstDifat) + 4 * i, 109 + i);
  Put32(b, sector(kFirstDifat) + 508, kSecondDifat);
  for (uint32_t i = 0; i < 127; ++i) Put32(b, sector(kSecondDifat) + 4 * i, i < 4 ? 236 + i : 0xFFFFFFFF);
  Put32(b, sector(kSecondDifat) + 508, 0xFFFFFFFE);
  // Works because FAT sector k is stored as sector k. For n = 30718, the start of Far, the entry
  // is in FAT sector 239 at slot 126.
  auto fat = [&](uint32_t n, uint32_t v) { Put32(b, sector(n / 128) + 4 * (n % 128), v); };
  // Free is written everywhere first, and the marks below then overwrite it; in the other order
  // they would be lost.
  for (uint32_t n = 0; n < kSectors; ++n) fat(n, 0xFFFFFFFF);
  for (uint32_t n = 0; n < 240; ++n) fat(n, 0xFFFFFFFD);
  fat(kFirstDifat, 0xFFFFFFFC);
  fat(kSecondDifat, 0xFFFFFFFC);
  fat(kDirectory, 0xFFFFFFFE);
  fat(kSectors - 2, kSectors - 1);
  fat(kSectors - 1, 0xFFFFFFFE);
  const size_t dir = sector(kDirectory);
  auto entry = [&](size_t at, const std::string& name, uint8_t type, uint32_t child, uint32_t start,
                   uint32_t size) {
    for (size_t i = 0; i < name.size(); ++i) Put16(b, at + 2 * i, static_cast<uint8_t>(name[i]));
    // The name's length is in bytes and includes the closing zero character, so "Far" gives 8. The
    // zero itself is already there from the zero-filled buffer.
    Put16(b, at + 0x40, static_cast<uint16_t>(2 * name.size() + 2));
    b[at + 0x42] = static_cast<char>(type);
    Put32(b, at + 0x44, 0xFFFFFFFF);
    Put32(b, at + 0x48, 0xFFFFFFFF);
    Put32(b, at + 0x4C, child);
    Put32(b, at + 0x74, start);
    Put32(b, at + 0x78, size);
  };
  // The root has no mini stream: its chain is empty and its size 0. Its child is entry 1, and as
  // no entry has siblings, Far is the whole tree.
  entry(dir, "Root Entry", 5, 1, 0xFFFFFFFE, 0);
  entry(dir + 128, "Far", 2, 0xFFFFFFFF, kSectors - 2, 1000);
  std::memset(&b[sector(kSectors - 2)], 'f', 512);
  std::memset(&b[sector(kSectors - 1)], 'g', 512);
  return b;
}

Status ReadFar(const std::string& bytes, std::string* out) {
  MemorySource source(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  Result<std::unique_ptr<Ole2Reader>> ole = Ole2Reader::Open(source);
  if (!ole.ok()) return ole.status();
  // The reader's list leaves out the root, so exactly one entry is expected and index 0 is Far.
  if (ole.value()->entries().size() != 1) return Status::Error("entries");
  return ole.value()->ReadStream(ole.value()->entries()[0], 1 << 20, out);
}

TEST(Ole2Difat, AFatListedInTwoDifatSectorsIsFollowed) {
  std::string far;
  ASSERT_TRUE(ReadFar(BigOle(), &far).ok());
  EXPECT_EQ(far, std::string(512, 'f') + std::string(488, 'g'));
}

TEST(Ole2Difat, EachDamageEndsTheReadWithItsReason) {
  // Cutting the chain or lowering the count leaves 236 known FAT sectors, which map sectors below
  // 30208, while Far starts at 30718. The last case damages slot 3 of the second DIFAT sector,
  // which lists FAT sector 239, the one that maps Far.
  const MiniDamage cases[] = {
      {"second DIFAT sector out of range",
       [](std::string& b) { Put32(b, (size_t{kFirstDifat} + 1) * 512 + 508, 0x00FFFFF0); },
       "OLE2: DIFAT sector out of range"},
      {"DIFAT chain shorter than the FAT",
       [](std::string& b) { Put32(b, (size_t{kFirstDifat} + 1) * 512 + 508, 0xFFFFFFFE); },
       "OLE2: sector outside the FAT"},
      {"DIFAT count too small", [](std::string& b) { Put32(b, 0x48, 1); }, "OLE2: sector outside the FAT"},
      {"FAT sector listed out of range",
       [](std::string& b) { Put32(b, (size_t{kSecondDifat} + 1) * 512 + 12, 0x00FFFFF0); },
       "OLE2: FAT sector out of range"},
  };
  for (const MiniDamage& c : cases) {
    SCOPED_TRACE(c.what);
    std::string b = BigOle();
    c.damage(b);
    std::string far;
    const Status s = ReadFar(b, &far);
    EXPECT_EQ(s.ok() ? "read" : s.message(), c.error);
  }
}

TEST(Ole2Difat, ADifatLoopIsWalkedNoFurtherThanTheFatNeeds) {
  std::string b = BigOle();
  // The second DIFAT sector points back to the first, and the count is huge.
  Put32(b, (size_t{kSecondDifat} + 1) * 512 + 508, kFirstDifat);
  Put32(b, 0x48, 0x7FFFFFFF);
  // The first DIFAT sector now names itself, so the walk does not get to the second. The header
  // gives 109 FAT sectors, the first pass 127 and the repeated one the 4 still needed for 240,
  // where it must stop despite the huge count.
  Put32(b, (size_t{kFirstDifat} + 1) * 512 + 508, kFirstDifat);
  CountingSource source(b);
  Result<std::unique_ptr<Ole2Reader>> ole = Ole2Reader::Open(source);
  // Opening works although the last four FAT sectors are listed wrongly: the directory, sector
  // 242, is mapped by FAT sector 1, which the header lists.
  ASSERT_TRUE(ole.ok()) << ole.message();
  // Header, two DIFAT sectors' worth (the loop re-reads the first), the
  // directory's chain: a few KiB of a 15 MiB file.
  EXPECT_LE(source.read(), 8u * 512);
  EXPECT_EQ(Ole2OpenError(b), "opened");
}

}  // namespace
}  // namespace orvane::identification
