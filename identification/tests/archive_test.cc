// orvane-identify -z: members of archives, nested archives, and the limits.
#include <archive.h>
#include <archive_entry.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "identification/archive_reader.h"
#include "identification/archive_walker.h"
#include "identification/identifier.h"
#include "identification/tests/test_files.h"

namespace orvane::identification {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// Fifteen bytes with the PDF header at one end and the end mark at the other, which the tests
// expect to come out as fmt/18. There is no NUL inside, so the conversion to std::string keeps the
// whole text.
const char kPdf[] = "%PDF-1.4\n%%EOF\n";

// An archive written by libarchive: `format` as archive_write_set_format_by_name
// takes it ("ustar", "zip", "7zip", "iso9660", "raw"), `filter` as
// archive_write_add_filter_by_name ("gzip", "bzip2", "xz"; "" for none).
std::string Archive(const std::string& format, const std::string& filter, const Entries& entries) {
  struct archive* a = archive_write_new();
  EXPECT_EQ(archive_write_set_format_by_name(a, format.c_str()), ARCHIVE_OK) << format;
  if (!filter.empty()) {
    EXPECT_EQ(archive_write_add_filter_by_name(a, filter.c_str()), ARCHIVE_OK) << filter;
  }
  // The buffer does not grow: libarchive fails a write that would pass its end, so an archive
  // built here has to fit in 64 MiB. libarchive keeps `used` at the number of bytes written so
  // far.
  std::vector<char> buffer(size_t{64} << 20);
  size_t used = 0;
  EXPECT_EQ(archive_write_open_memory(a, buffer.data(), buffer.size(), &used), ARCHIVE_OK);
  for (const auto& [name, data] : entries) {
    struct archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name.c_str());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    // The size must be set before the header is written, because the header announces it; data
    // beyond it would be cut, and the check on the written count would fail.
    archive_entry_set_size(e, static_cast<la_int64_t>(data.size()));
    archive_entry_set_mtime(e, 86400, 0);
    EXPECT_EQ(archive_write_header(a, e), ARCHIVE_OK) << archive_error_string(a);
    EXPECT_EQ(archive_write_data(a, data.data(), data.size()), static_cast<la_ssize_t>(data.size()));
    archive_entry_free(e);
  }
  // Closing flushes what is still buffered and writes the end of the archive, so `used` is final
  // only now and the copy below must come after it.
  EXPECT_EQ(archive_write_close(a), ARCHIVE_OK) << archive_error_string(a);
  archive_write_free(a);
  return std::string(buffer.data(), used);
}

using testing::Builtin;

// The file identified, then walked: "path id warning" per report.
std::vector<std::string> Walk(const std::string& bytes, const std::string& name,
                              const ArchiveLimits& limits = {}) {
  MemorySource source(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  // The outer file's report comes first. WalkArchive appends the members' reports behind it and
  // puts its warnings into the report of the archive they concern.
  std::vector<FileReport> reports(1);
  reports[0].path = name;
  reports[0].identifications = Builtin().Identify(source, name).identifications;
  WalkArchive(Builtin(), source, nullptr, limits, &reports);
  std::vector<std::string> out;
  for (const FileReport& r : reports) {
    // The first identification stands for the report: column 1 is the id, column 7 the warning. A
    // file without a match still has a row, with the id UNKNOWN, so index 0 exists for it too.
    std::string line = r.path + " " + r.identifications[0][1];
    if (!r.identifications[0][7].empty()) line += " [" + r.identifications[0][7] + "]";
    out.push_back(line);
  }
  return out;
}

TEST(Archives, EachKindIsOpened) {
  const Entries two = {{"docs/a.pdf", kPdf}, {"b.txt", "plain words\n"}};
  struct Case {
    const char* name;
    std::string bytes;
    const char* id;
  };
  const Case cases[] = {
      {"x.tar", Archive("ustar", "", two), "x-fmt/265"},
      {"x.zip", Archive("zip", "", two), "x-fmt/263"},
      {"x.7z", Archive("7zip", "", two), "fmt/484"},
      {"x.tar.gz", Archive("ustar", "gzip", two), "x-fmt/266"},
      {"x.tar.bz2", Archive("ustar", "bzip2", two), "x-fmt/268"},
      {"x.tar.xz", Archive("ustar", "xz", two), "fmt/1098"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> walked = Walk(c.bytes, c.name);
    // Three reports are the archive and its two members. For the compressed tars this also proves
    // that the tar inside adds no step of its own: the path is x.tar.gz!/docs/a.pdf.
    ASSERT_EQ(walked.size(), 3u) << ::testing::PrintToString(walked);
    EXPECT_EQ(walked[0], std::string(c.name) + " " + c.id);
    EXPECT_THAT(walked, ::testing::Contains(std::string(c.name) + "!/docs/a.pdf fmt/18"));
    // The id of the text member is left open. The space at the end of the prefix closes the path,
    // so a longer name would not pass.
    EXPECT_THAT(walked, ::testing::Contains(::testing::StartsWith(std::string(c.name) + "!/b.txt ")));
  }
}

TEST(Archives, AnIsoImageIsOpened) {
  const std::string iso = Archive("iso9660", "", {{"A.PDF", kPdf}});
  const std::vector<std::string> walked = Walk(iso, "disc.iso");
  ASSERT_EQ(walked.size(), 2u) << ::testing::PrintToString(walked);
  EXPECT_EQ(walked[0], "disc.iso fmt/468");
  // A result of 0 from rfind at position 0 means "starts with". The member's name as read back
  // from the image is not pinned, just its place in the image and its id.
  EXPECT_EQ(walked[1].rfind("disc.iso!/", 0), 0u);
  EXPECT_NE(walked[1].find(" fmt/18"), std::string::npos) << walked[1];
}

TEST(Archives, ACompressedFileHoldsItsNameWithoutTheSuffix) {
  // The raw format stores the bytes without a header, so the name "data" is lost. The walker has
  // to derive one from the file's own name: dir/notes.pdf.gz loses its folder and the .gz and
  // gives notes.pdf.
  const std::string gz = Archive("raw", "gzip", {{"data", kPdf}});
  EXPECT_THAT(Walk(gz, "dir/notes.pdf.gz"),
              ::testing::ElementsAre("dir/notes.pdf.gz x-fmt/266", "dir/notes.pdf.gz!/notes.pdf fmt/18"));
}

TEST(Archives, NestedArchivesAreNamedWithEachStep) {
  const std::string tar = Archive("ustar", "", {{"c.pdf", kPdf}});
  const std::string zip = Archive("zip", "", {{"b.tar", tar}, {"d.pdf", kPdf}});
  // The order is depth first: c.pdf inside b.tar is reported before d.pdf, which follows b.tar in
  // the outer archive.
  EXPECT_THAT(Walk(zip, "a.zip"), ::testing::ElementsAre("a.zip x-fmt/263", "a.zip!/b.tar x-fmt/265",
                                                         "a.zip!/b.tar!/c.pdf fmt/18", "a.zip!/d.pdf fmt/18"));
}

TEST(Archives, OfficeDocumentsAreNotOpenedAsArchives) {
  // An ODF file is itself a ZIP, so its own parts would show up as further lines if the walker
  // went by the ZIP structure instead of the identified format.
  const std::string odt = testing::OdfFile("application/vnd.oasis.opendocument.text", "1.2");
  const std::string zip = Archive("zip", "", {{"letter.odt", odt}});
  EXPECT_THAT(Walk(zip, "a.zip"), ::testing::ElementsAre("a.zip x-fmt/263", "a.zip!/letter.odt fmt/291"));
}

TEST(Archives, TheDepthLimitLeavesTheDeepestArchiveClosed) {
  std::string inner = Archive("ustar", "", {{"c.pdf", kPdf}});
  // The last round is the outermost: a.zip holds n2.zip, which holds n1.zip, which holds n0.zip
  // (the tar). With a depth of 2, a.zip and n2.zip are opened and n1.zip is reported but stays
  // closed.
  for (int i = 0; i < 3; ++i) inner = Archive("zip", "", {{"n" + std::to_string(i) + ".zip", inner}});
  ArchiveLimits limits;
  limits.max_depth = 2;
  EXPECT_THAT(Walk(inner, "a.zip", limits),
              ::testing::ElementsAre("a.zip x-fmt/263", "a.zip!/n2.zip x-fmt/263",
                                     "a.zip!/n2.zip!/n1.zip x-fmt/263 [archive not opened: nested deeper than 2]"));
}

TEST(Archives, TheMemberLimitEndsTheWalkWithAWarning) {
  ArchiveLimits limits;
  limits.max_members = 2;
  const std::string tar = Archive("ustar", "", {{"1.txt", "a"}, {"2.txt", "b"}, {"3.txt", "c"}});
  const std::vector<std::string> walked = Walk(tar, "x.tar", limits);
  // The archive and two members; 3.txt gets no report, and the warning goes to the archive, not to
  // the last member read.
  ASSERT_EQ(walked.size(), 3u);
  EXPECT_EQ(walked[0], "x.tar x-fmt/265 [archive: not read to its end, limit of 2 members reached]");
}

// A bomb: a few KiB of deflated zeros that expand past the limit.
TEST(Archives, TheExpandedLimitStopsABombWithAWarning) {
  ArchiveLimits limits;
  // Either inner archive expands to 3 MiB and would pass alone. Together they need 6 MiB, so the 4
  // MiB limit is hit only if nested archives draw on one shared allowance.
  limits.max_expanded = uint64_t{4} << 20;
  const std::string inner = Archive("zip", "", {{"zeros", std::string(size_t{3} << 20, '\0')}});
  const std::string bomb = Archive("zip", "", {{"one.zip", inner}, {"two.zip", inner}, {"after.pdf", kPdf}});
  ASSERT_LT(bomb.size(), 64u << 10);
  const std::vector<std::string> walked = Walk(bomb, "bomb.zip", limits);
  const std::string warning = "[archive: not read to its end, limit of 4 MiB expanded reached]";
  // The four are bomb.zip, one.zip, its zeros, and two.zip, in which the limit is reached. Its
  // zeros and after.pdf get no report, and both the inner and the outer archive carry the warning.
  ASSERT_EQ(walked.size(), 4u) << ::testing::PrintToString(walked);
  EXPECT_EQ(walked[0], "bomb.zip x-fmt/263 " + warning);
  EXPECT_EQ(walked[2], "bomb.zip!/one.zip!/zeros UNKNOWN [no match]");
  EXPECT_EQ(walked[3], "bomb.zip!/two.zip x-fmt/263 " + warning);
}

TEST(Archives, ALargeMemberIsIdentifiedFromItsEnds) {
  ArchiveLimits limits;
  // Both members below are larger than this 1 MiB, so neither is held whole. big.pdf has its marks
  // at the two ends with 3 MiB of spaces between them.
  limits.whole_member = 1 << 20;
  std::string big = "%PDF-1.4\n" + std::string(size_t{3} << 20, ' ') + "\n%%EOF\n";
  const std::string inner = Archive("ustar", "", {{"x.pdf", kPdf}});
  // Zeros after a tar's end do not change what it is, so the padded file is still identified as a
  // tar from its start, but at over 2 MiB it is too large to be opened.
  const std::string big_tar = inner + std::string(size_t{2} << 20, '\0');
  const std::string tar = Archive("ustar", "", {{"big.pdf", big}, {"big.tar", big_tar}});
  EXPECT_THAT(Walk(tar, "x.tar", limits),
              ::testing::ElementsAre("x.tar x-fmt/265", "x.tar!/big.pdf fmt/18",
                                     "x.tar!/big.tar x-fmt/265 [archive not opened: larger than 1 MiB inside an archive]"));
}

TEST(Archives, ADamagedArchiveKeepsWhatWasReadAndSaysWhy) {
  std::string tgz = Archive("ustar", "gzip", {{"a.pdf", kPdf}, {"b.bin", std::string(200000, 'x')}});
  // A gzip stream ends with an 8-byte trailer, so this removes the trailer and 32 bytes of
  // compressed data. a.pdf lies at the front and can still be read; the reason's wording is left
  // open.
  tgz.resize(tgz.size() - 40);
  const std::vector<std::string> walked = Walk(tgz, "x.tar.gz");
  ASSERT_GE(walked.size(), 1u);
  EXPECT_NE(walked[0].find("[archive: "), std::string::npos) << walked[0];
  EXPECT_THAT(walked, ::testing::Contains("x.tar.gz!/a.pdf fmt/18"));
}

}  // namespace
}  // namespace orvane::identification
