/*
 * Makes the inputs of the identification tests and runs identifiers over them. XML wrapped by
 * BinaryXml and ContainerXml goes through BuildSet into a signature set, which BuildIdentifier
 * encodes and loads again. OleFile lays out a compound file by hand in a string, while ZipFile and
 * OdfFile let libzip write a temporary file and read it back. IdentifyBytes then takes such
 * strings without a file of their own. Builders record a failure with EXPECT and carry on, so a
 * test can go on with an empty set or a null identifier after a failure is already noted.
 */
#include "identification/tests/test_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "identification/builder/signature_builder.h"
#include "identification/byte_source.h"

namespace orvane::identification::testing {
namespace {

// Writes little-endian whatever the host order: 0xFFFFFFFE becomes FE FF FF FF. It overwrites in
// place, so the string must already reach `at + 4`.
void Put32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}
void Put16(std::string& s, size_t at, uint16_t v) {
  s[at] = static_cast<char>(v);
  s[at + 1] = static_cast<char>(v >> 8);
}

// Fills one 128-byte directory entry; fields not written here keep the zeros the caller put there.
// The name field ends at 0x40, so a name may have at most 31 characters plus its terminator.
void DirEntry(std::string& s, size_t at, const std::string& name, uint8_t type, uint32_t left,
              uint32_t right, uint32_t child, uint32_t start, uint32_t size) {
  // Each byte is widened to one UTF-16 unit, which is right for ASCII names.
  for (size_t i = 0; i < name.size(); ++i) Put16(s, at + 2 * i, static_cast<uint8_t>(name[i]));
  // The length is in bytes and counts the terminator: "Root Entry" has 10 characters, so 22.
  Put16(s, at + 0x40, static_cast<uint16_t>(2 * name.size() + 2));
  s[at + 0x42] = static_cast<char>(type);
  s[at + 0x43] = 1;
  Put32(s, at + 0x44, left);
  Put32(s, at + 0x48, right);
  Put32(s, at + 0x4C, child);
  Put32(s, at + 0x74, start);
  Put32(s, at + 0x78, size);
}

}  // namespace

// The arguments are pasted in unescaped, so they must be well-formed XML already.
std::string BinaryXml(const std::string& signatures, const std::string& formats) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<FFSignatureFile Version=\"1\" "
         "xmlns=\"http://www.nationalarchives.gov.uk/pronom/SignatureFile\">"
         "<InternalSignatureCollection>" +
         signatures + "</InternalSignatureCollection><FileFormatCollection>" + formats +
         "</FileFormatCollection></FFSignatureFile>";
}

std::string ContainerXml(const std::string& signatures, const std::string& mappings,
                         const std::string& triggers) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ContainerSignatureMapping>"
         "<ContainerSignatures>" +
         signatures + "</ContainerSignatures><FileFormatMappings>" + mappings +
         "</FileFormatMappings><TriggerPuids>" + triggers +
         "</TriggerPuids></ContainerSignatureMapping>";
}

SignatureSet BuildSet(const std::string& binary_xml, const std::string& container_xml,
                      const std::string& classes_tsv) {
  // An empty `container_xml` stands for no container signatures; the builder still gets a complete
  // document with empty collections.
  Result<SignatureSet> set = BuildSignatureSet(
      binary_xml, container_xml.empty() ? ContainerXml("", "", "") : container_xml, classes_tsv);
  EXPECT_TRUE(set.ok()) << set.message();
  return set.ok() ? std::move(set).value() : SignatureSet();
}

// Returns null when loading fails, with the failure already recorded.
std::unique_ptr<Identifier> BuildIdentifier(const std::string& binary_xml,
                                            const std::string& container_xml,
                                            const std::string& classes_tsv) {
  // Through the compact form, as the programs load it.
  Result<std::unique_ptr<Identifier>> id =
      Identifier::Load(EncodeSignatureSet(BuildSet(binary_xml, container_xml, classes_tsv)));
  EXPECT_TRUE(id.ok()) << id.message();
  return id.ok() ? std::move(id).value() : nullptr;
}

// `file` must hold at least 512 bytes. Only the fields below are written; the table of FAT sector
// numbers from 0x4C on is left to the caller.
void PutOleHeader(std::string& file, uint32_t fat_sectors, uint32_t directory) {
  const uint8_t magic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::memcpy(file.data(), magic, 8);
  Put16(file, 0x18, 0x3E);
  Put16(file, 0x1A, 3);
  Put16(file, 0x1C, 0xFFFE);
  // Sector sizes are stored as powers of two: 9 means 512 bytes, and 6 below means 64-byte mini
  // sectors.
  Put16(file, 0x1E, 9);
  Put16(file, 0x20, 6);
  Put32(file, 0x2C, fat_sectors);
  Put32(file, 0x30, directory);
  Put32(file, 0x38, 0);           // mini-stream cutoff: none
  Put32(file, 0x3C, 0xFFFFFFFE);  // no mini FAT
}

std::string OleFile(const std::vector<std::pair<std::string, std::string>>& streams) {
  const uint32_t kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF, kFatSect = 0xFFFFFFFD;
  // Header, FAT and directory, 512 bytes each. Sector n starts at 512 * (n + 1), so the first
  // stream appended lands in sector 2, at offset 1536.
  std::string out(512 * 3, '\0');
  PutOleHeader(out, 1, 1);  // one FAT sector, the directory at sector 1
  Put32(out, 0x44, kEnd);   // no DIFAT sectors
  // The 109 slots of 4 bytes run from 0x4C to the end of the header at 512. All are marked free,
  // then the first is pointed at the FAT in sector 0.
  for (int i = 0; i < 109; ++i) Put32(out, 0x4C + 4 * i, kFree);
  Put32(out, 0x4C, 0);
  // 128 entries of 4 bytes fill the single FAT sector. Two are taken by the FAT and the directory,
  // so the streams together may use at most 126 sectors.
  std::vector<uint32_t> fat(128, kFree);
  fat[0] = kFatSect;
  fat[1] = kEnd;
  // Root, then the streams as a right-leaning sibling chain.
  const size_t dir = 1024;
  DirEntry(out, dir, "Root Entry", 5, kFree, kFree, streams.empty() ? kFree : 1, kEnd, 0);
  uint32_t next_sector = 2;
  for (size_t i = 0; i < streams.size() && i < 3; ++i) {
    const std::string& data = streams[i].second;
    // Rounds up: 513 bytes take 2 sectors, and an empty stream takes none and gets kEnd as its
    // start.
    const uint32_t sectors = static_cast<uint32_t>((data.size() + 511) / 512);
    const uint32_t start = sectors ? next_sector : kEnd;
    for (uint32_t k = 0; k < sectors; ++k) {
      // Each sector points to the next and the last to kEnd. A first stream of 1000 bytes gives
      // fat[2] = 3 and fat[3] = kEnd.
      fat[next_sector + k] = k + 1 < sectors ? next_sector + k + 1 : kEnd;
    }
    std::string padded = data;
    // Padding keeps the next stream on a sector boundary; the directory entry below still records
    // the unpadded size.
    padded.resize(size_t{sectors} * 512, '\0');
    out += padded;
    next_sector += sectors;
    // Stream i sits in entry i + 1 because entry 0 is the root, so its right sibling is entry i +
    // 2. Siblings are linked in the order given, not sorted by name.
    DirEntry(out, dir + 128 * (i + 1), streams[i].first, 2, kFree,
             i + 1 < streams.size() && i + 1 < 3 ? static_cast<uint32_t>(i + 2) : kFree, kFree,
             start, static_cast<uint32_t>(data.size()));
  }
  // Written last, since the chains are complete only after the loop.
  for (uint32_t i = 0; i < 128; ++i) Put32(out, 512 + 4 * i, fat[i]);
  return out;
}

std::string ZipFile(const std::vector<std::pair<std::string, std::string>>& entries,
                    const std::vector<std::string>& stored) {
  char path[] = "/tmp/orvane-zip-XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  close(fd);
  int err = 0;
  // mkstemp leaves an empty file at this path; ZIP_TRUNCATE makes libzip start a new archive there
  // instead of reading it.
  zip_t* z = zip_open(path, ZIP_TRUNCATE, &err);
  EXPECT_NE(z, nullptr);
  for (const auto& [name, data] : entries) {
    // The buffer is not copied, and libzip reads it only in zip_close. `data` must therefore refer
    // to the caller's entries, which is why the loop binds by reference.
    zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
    // ZIP_FL_OVERWRITE makes a repeated name replace the earlier entry instead of failing.
    const zip_int64_t index = zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE);
    EXPECT_GE(index, 0);
    if (std::find(stored.begin(), stored.end(), name) != stored.end()) {
      EXPECT_EQ(zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0), 0);
    }
  }
  // The archive is written here, so reading the file back has to wait until after this call.
  EXPECT_EQ(zip_close(z), 0);
  std::string bytes = ReadAll(path);
  unlink(path);
  return bytes;
}

std::string OdfFile(const std::string& media_type, const std::string& version) {
  const std::string manifest =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
      "manifest:version=\"" + version + "\">\n"
      " <manifest:file-entry manifest:full-path=\"/\" manifest:version=\"" + version +
      "\" manifest:media-type=\"" + media_type + "\"/>\n"
      " <manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>\n"
      "</manifest:manifest>\n";
  const std::string content =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "office:version=\"" + version + "\"><office:body/></office:document-content>\n";
  // The local header takes 30 bytes, so the name "mimetype" starts at offset 30 and, with no extra
  // field, the uncompressed media type at 38.
  return ZipFile({{"mimetype", media_type}, {"content.xml", content}, {"META-INF/manifest.xml", manifest}},
                 {"mimetype"});
}

const Identifier& Builtin() {
  // The lambda runs on the first call only; later calls share the same identifier.
  static const std::unique_ptr<Identifier> id = [] {
    Result<std::unique_ptr<Identifier>> loaded = Identifier::LoadBuiltin();
    EXPECT_TRUE(loaded.ok()) << loaded.message();
    return loaded.ok() ? std::move(loaded).value() : nullptr;
  }();
  return *id;
}

// A file that cannot be opened reads as an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

IdentifyResult IdentifyBytes(const Identifier& id, const std::string& bytes,
                             const std::string& name) {
  MemorySource source(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return id.Identify(source, name);
}

// Keeps rows for unknown formats and extension-only matches as well.
std::vector<std::string> Ids(const IdentifyResult& r) {
  std::vector<std::string> out;
  for (const Identification& i : r.identifications) out.push_back(i[1]);
  return out;
}

// The folder is fixed at compile time. An empty answer lets tests skip instead of fail.
std::string PronomDir() {
  struct stat st;
  if (::stat(ORVANE_PRONOM_DIR, &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  return ORVANE_PRONOM_DIR;
}

}  // namespace orvane::identification::testing
