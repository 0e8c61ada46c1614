#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "identification/identifier.h"
#include "identification/tests/test_files.h"

namespace orvane::identification {
namespace {

using ::testing::ElementsAre;
using testing::BinaryXml;
using testing::BuildIdentifier;
using testing::ContainerXml;
using testing::IdentifyBytes;
using testing::Ids;

// ZIP (fmt/10) and OLE2 (fmt/20) by their magic, each a container trigger;
// fmt/11 is a ZIP holding "kind" starting with "text", fmt/21 an OLE2 file
// with a "Doc" stream and a "CompObj" stream naming "Doc.8" at 4..64.
const std::string kBinary = BinaryXml(
    "<InternalSignature ID=\"1\"><ByteSequence Reference=\"BOFoffset\"><SubSequence Position=\"1\" "
    "SubSeqMinOffset=\"0\" SubSeqMaxOffset=\"0\"><Sequence>504B0304</Sequence></SubSequence>"
    "</ByteSequence></InternalSignature>"
    "<InternalSignature ID=\"2\"><ByteSequence Reference=\"BOFoffset\"><SubSequence Position=\"1\" "
    "SubSeqMinOffset=\"0\" SubSeqMaxOffset=\"0\"><Sequence>D0CF11E0A1B11AE1</Sequence></SubSequence>"
    "</ByteSequence></InternalSignature>",
    "<FileFormat ID=\"1\" PUID=\"fmt/10\" Name=\"ZIP\"><InternalSignatureID>1</InternalSignatureID>"
    "<Extension>zip</Extension></FileFormat>"
    "<FileFormat ID=\"2\" PUID=\"fmt/11\" Name=\"Zipped text\"><Extension>ztx</Extension></FileFormat>"
    "<FileFormat ID=\"3\" PUID=\"fmt/20\" Name=\"OLE2\"><InternalSignatureID>2</InternalSignatureID></FileFormat>"
    "<FileFormat ID=\"4\" PUID=\"fmt/21\" Name=\"Doc\"><Extension>doc</Extension></FileFormat>");
const std::string kContainers = ContainerXml(
    "<ContainerSignature Id=\"100\" ContainerType=\"ZIP\"><Files><File><Path>kind</Path>"
    "<BinarySignatures><InternalSignatureCollection><InternalSignature ID=\"1\">"
    "<ByteSequence Reference=\"BOFoffset\"><SubSequence Position=\"1\" SubSeqMinOffset=\"0\" "
    "SubSeqMaxOffset=\"0\"><Sequence>'text'</Sequence></SubSequence></ByteSequence>"
    "</InternalSignature></InternalSignatureCollection></BinarySignatures></File></Files>"
    "</ContainerSignature>"
    "<ContainerSignature Id=\"200\" ContainerType=\"OLE2\"><Files><File><Path>Doc</Path></File>"
    "<File><Path>CompObj</Path><BinarySignatures><InternalSignatureCollection>"
    "<InternalSignature ID=\"2\"><ByteSequence Reference=\"BOFoffset\"><SubSequence Position=\"1\" "
    "SubSeqMinOffset=\"4\" SubSeqMaxOffset=\"64\"><Sequence>'Doc.8' 00</Sequence></SubSequence>"
    "</ByteSequence></InternalSignature></InternalSignatureCollection></BinarySignatures></File>"
    "</Files></ContainerSignature>",
    "<FileFormatMapping signatureId=\"100\" Puid=\"fmt/11\"/>"
    "<FileFormatMapping signatureId=\"200\" Puid=\"fmt/21\"/>",
    "<TriggerPuid ContainerType=\"ZIP\" Puid=\"fmt/10\"/>"
    "<TriggerPuid ContainerType=\"OLE2\" Puid=\"fmt/20\"/>");

TEST(Containers, ZipContentsReplaceTheGenericFormat) {
  auto id = BuildIdentifier(kBinary, kContainers);
  const std::string zip = testing::ZipFile({{"kind", "text please"}, {"other", "x"}});
  const IdentifyResult r = IdentifyBytes(*id, zip, "a.ztx");
  ASSERT_THAT(Ids(r), ElementsAre("fmt/11"));
  EXPECT_EQ(r.identifications[0][6], "container match; extension match ztx");
  EXPECT_THAT(Ids(IdentifyBytes(*id, testing::ZipFile({{"kind", "binary"}}), "a.zip")),
              ElementsAre("fmt/10"));
  EXPECT_THAT(Ids(IdentifyBytes(*id, testing::ZipFile({{"other", "text"}}), "a.zip")),
              ElementsAre("fmt/10"));
}

TEST(Containers, Ole2NeedsEveryFile) {
  auto id = BuildIdentifier(kBinary, kContainers);
  const std::string compobj = std::string(10, '\0') + "Doc.8" + std::string(1, '\0');
  EXPECT_THAT(Ids(IdentifyBytes(*id, testing::OleFile({{"Doc", "body"}, {"\x01" "CompObj", compobj}}), "a.doc")),
              ElementsAre("fmt/21"));
  EXPECT_THAT(Ids(IdentifyBytes(*id, testing::OleFile({{"\x01" "CompObj", compobj}}), "a.doc")),
              ElementsAre("fmt/20"));
  const std::string too_far = std::string(80, '\0') + "Doc.8" + std::string(1, '\0');
  EXPECT_THAT(Ids(IdentifyBytes(*id, testing::OleFile({{"Doc", "body"}, {"CompObj", too_far}}), "a.doc")),
              ElementsAre("fmt/20"));
}

TEST(Containers, ADamagedContainerKeepsItsByteIdentification) {
  auto id = BuildIdentifier(kBinary, kContainers);
  std::string zip = testing::ZipFile({{"kind", "text please"}});
  zip.resize(zip.size() / 2);
  EXPECT_THAT(Ids(IdentifyBytes(*id, zip, "a.zip")), ElementsAre("fmt/10"));
}

struct RealFile {
  const char* name;
  const char* id;
  const char* warning;
};

TEST(Containers, RealFilesIdentifyAsTheirFormats) {
  const std::string dir = testing::PronomDir();
  if (dir.empty()) GTEST_SKIP() << "no PRONOM folder";
  const Result<std::unique_ptr<Identifier>> id = Identifier::LoadBuiltin();
  ASSERT_TRUE(id.ok()) << id.message();
  const RealFile files[] = {
      {"word97.doc", "fmt/40", ""},
      {"word_ooxml.docx", "fmt/412", ""},
      {"docx-file-as-xls.xlsx", "fmt/412", "extension mismatch"},
      {"Book1.xlsx", "fmt/214", ""},
      {"odf_text.odt", "fmt/291", ""},
      {"sample.pdf", "fmt/18", ""},
      {"corrupted.zip", "x-fmt/263", ""},
  };
  for (const RealFile& f : files) {
    SCOPED_TRACE(f.name);
    const IdentifyResult r =
        IdentifyBytes(*id.value(), testing::ReadAll(dir + "/containers/" + f.name), f.name);
    ASSERT_THAT(Ids(r), ElementsAre(f.id));
    EXPECT_EQ(r.identifications[0][7], f.warning);
  }
}

struct OdfCase {
  const char* name;
  const char* media_type;
  const char* version;
  const char* id;
};

// Regression: ODF 1.2 and 1.3 packages also answered the ODF 1.1 byte match
// (fmt/290, fmt/292, fmt/294) that PRONOM ranks their container format above.
TEST(Containers, OdfContainerMatchesRemoveTheByteMatchesTheyOutrank) {
  const Result<std::unique_ptr<Identifier>> id = Identifier::LoadBuiltin();
  ASSERT_TRUE(id.ok()) << id.message();
  const OdfCase cases[] = {
      {"a.odt", "application/vnd.oasis.opendocument.text", "1.1", "fmt/290"},
      {"a.odt", "application/vnd.oasis.opendocument.text", "1.2", "fmt/291"},
      {"a.odt", "application/vnd.oasis.opendocument.text", "1.3", "fmt/1756"},
      {"a.ott", "application/vnd.oasis.opendocument.text-template", "1.2", "fmt/291"},
      {"a.ods", "application/vnd.oasis.opendocument.spreadsheet", "1.1", "fmt/294"},
      {"a.ods", "application/vnd.oasis.opendocument.spreadsheet", "1.2", "fmt/295"},
      {"a.ods", "application/vnd.oasis.opendocument.spreadsheet", "1.3", "fmt/1755"},
      {"a.ots", "application/vnd.oasis.opendocument.spreadsheet-template", "1.2", "fmt/295"},
      {"a.odp", "application/vnd.oasis.opendocument.presentation", "1.2", "fmt/293"},
      {"a.odp", "application/vnd.oasis.opendocument.presentation", "1.3", "fmt/1754"},
      {"a.otp", "application/vnd.oasis.opendocument.presentation-template", "1.2", "fmt/293"},
  };
  for (const OdfCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.version);
    const std::string odf = testing::OdfFile(c.media_type, c.version);
    // The package must be one the ODF 1.1 byte signatures see, or the test
    // would pass without the container step having anything to remove.
    ASSERT_EQ(odf.compare(30, 8, "mimetype"), 0);
    const IdentifyResult r = IdentifyBytes(*id.value(), odf, c.name);
    EXPECT_THAT(Ids(r), ElementsAre(c.id));
    EXPECT_EQ(r.identifications[0][6].rfind("container match", 0), 0u) << r.identifications[0][6];
  }
}

}  // namespace
}  // namespace orvane::identification
