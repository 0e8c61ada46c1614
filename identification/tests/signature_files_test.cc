// Newer PRONOM signature files loaded at run time over the built-in set, and
// what a hostile or broken file does to the loading.
#include "identification/builder/signature_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "identification/identifier.h"
#include "identification/tests/test_files.h"
#include "platform/test_temp_dir.h"

namespace orvane::identification {
namespace {

using testing::BinaryXml;
using testing::ContainerXml;

// A format of our own, added to copies of the published files: one magic
// number, and one ZIP container holding a marker entry.
constexpr char kNewSignature[] =
    "<InternalSignature ID=\"99001\" Specificity=\"Specific\">"
    "<ByteSequence Reference=\"BOFoffset\"><SubSequence Position=\"1\" SubSeqMinOffset=\"0\" "
    "SubSeqMaxOffset=\"0\"><Sequence>4F5256414E4554455354</Sequence></SubSequence></ByteSequence>"
    "</InternalSignature>";
constexpr char kNewFormat[] =
    "<FileFormat ID=\"99001\" Name=\"Orvane Test Format\" PUID=\"fmt/99001\" Version=\"1\" "
    "MIMEType=\"application/x-orvane-test\"><InternalSignatureID>99001</InternalSignatureID>"
    "<Extension>orvt</Extension></FileFormat>";
constexpr char kNewContainer[] =
    "<ContainerSignature Id=\"99002\" ContainerType=\"ZIP\"><Description>Orvane test package"
    "</Description><Files><File><Path>orvane/marker.txt</Path></File></Files></ContainerSignature>";
constexpr char kNewMapping[] = "<FileFormatMapping signatureId=\"99002\" Puid=\"fmt/99002\"/>";

std::string InsertBefore(std::string text, const std::string& anchor, const std::string& what) {
  const size_t at = text.find(anchor);
  EXPECT_NE(at, std::string::npos) << anchor;
  if (at != std::string::npos) text.insert(at, what);
  return text;
}

class SignatureFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pronom_ = testing::PronomDir();
    if (pronom_.empty()) GTEST_SKIP() << "no PRONOM folder";
    binary_ = pronom_ + "/DROID_SignatureFile_V122.xml";
    container_ = pronom_ + "/container-signature-20260119.xml";
  }

  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = dir_.Join(name);
    testing::WriteAll(path, text);
    return path;
  }

  std::unique_ptr<Identifier> Load(const SignatureFiles& files, LoadWarnings* warnings = nullptr) {
    Result<LoadedSignatures> loaded = LoadSignatureFiles(files);
    EXPECT_TRUE(loaded.ok()) << loaded.message();
    if (!loaded.ok()) return nullptr;
    if (warnings != nullptr) *warnings = loaded.value().warnings;
    return Identifier::FromSet(std::move(loaded.value().set));
  }

  std::string pronom_, binary_, container_;
  platform::TestTempDir dir_;
};

TEST_F(SignatureFilesTest, ThePublishedFilesGiveTheBuiltInAnswersWhicheverPartIsLoaded) {
  const std::vector<SignatureFiles> choices = {
      {binary_, container_}, {binary_, ""}, {"", container_}};
  const std::vector<std::string> samples = {"word97.doc", "word_ooxml.docx", "Book1.xlsx",
                                            "docx-file-as-xls.xlsx", "odf_text.odt", "sample.pdf"};
  for (const SignatureFiles& files : choices) {
    LoadWarnings warnings;
    const std::unique_ptr<Identifier> loaded = Load(files, &warnings);
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(warnings.empty()) << warnings[0];
    EXPECT_EQ(loaded->SignatureDetails(), testing::Builtin().SignatureDetails());
    EXPECT_EQ(DescribeRelease(loaded->set()), "binary V122, container 2026-01-19");
    for (const std::string& name : samples) {
      const std::string bytes = testing::ReadAll(pronom_ + "/containers/" + name);
      EXPECT_EQ(testing::IdentifyBytes(*loaded, bytes, name).identifications,
                testing::IdentifyBytes(testing::Builtin(), bytes, name).identifications)
          << name << " with " << files.binary << " | " << files.container;
    }
  }
}

TEST_F(SignatureFilesTest, ANewerBinaryFileFindsItsNewFormatWithItsClass) {
  const std::string v123 = Write(
      "DROID_SignatureFile_V123.xml",
      InsertBefore(InsertBefore(testing::ReadAll(binary_), "</InternalSignatureCollection>",
                                kNewSignature),
                   "</FileFormatCollection>", kNewFormat));
  const std::unique_ptr<Identifier> loaded = Load({v123, ""});
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->SignatureDetails(),
            "DROID_SignatureFile_V123.xml; container-signature-20260119.xml");
  EXPECT_EQ(loaded->set().binary_release, "V122") << "the Version attribute, not the name";

  const std::string file = "ORVANETEST and then some";
  const IdentifyResult found = testing::IdentifyBytes(*loaded, file, "a.orvt");
  ASSERT_EQ(testing::Ids(found), std::vector<std::string>{"fmt/99001"});
  EXPECT_EQ(found.identifications[0][2], "Orvane Test Format");
  EXPECT_EQ(found.identifications[0][5], "") << "a format the classes do not know";
  EXPECT_NE(testing::Ids(testing::IdentifyBytes(testing::Builtin(), file, "a.orvt")),
            std::vector<std::string>{"fmt/99001"});
  // The built-in classes still apply to the formats they know.
  const IdentifyResult pdf = testing::IdentifyBytes(
      *loaded, testing::ReadAll(pronom_ + "/containers/sample.pdf"), "sample.pdf");
  ASSERT_EQ(testing::Ids(pdf), std::vector<std::string>{"fmt/18"});
  EXPECT_EQ(pdf.identifications[0][5], "Page Description");
}

TEST_F(SignatureFilesTest, ANewerContainerFileFindsItsNewFormatAndWarnsOfItsUnknownPuid) {
  const std::string newer = Write(
      "container-signature-20260904.xml",
      InsertBefore(InsertBefore(testing::ReadAll(container_), "</ContainerSignatures>",
                                kNewContainer),
                   "</FileFormatMappings>", kNewMapping));
  LoadWarnings warnings;
  const std::unique_ptr<Identifier> loaded = Load({"", newer}, &warnings);
  ASSERT_NE(loaded, nullptr);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], newer + ": container signatures answer PUIDs that the binary signatures "
                                 "lack: fmt/99002");
  EXPECT_EQ(DescribeRelease(loaded->set()), "binary V122, container 2026-09-04");

  const std::string zip = testing::ZipFile({{"orvane/marker.txt", "hello"}, {"other.txt", "x"}});
  EXPECT_EQ(testing::Ids(testing::IdentifyBytes(*loaded, zip, "package.zip")),
            std::vector<std::string>{"fmt/99002"});
  EXPECT_NE(testing::Ids(testing::IdentifyBytes(testing::Builtin(), zip, "package.zip")),
            std::vector<std::string>{"fmt/99002"});
}

// Each case: the file's text, whether it stands for the binary or the
// container part, and what the error must say besides the file's name.
struct Broken {
  const char* what;
  bool container;
  std::string text;
  std::vector<std::string> says;
};

TEST_F(SignatureFilesTest, ABrokenFileIsRefusedNamingTheFileLineAndSignature) {
  const std::string sig5 =
      "<InternalSignature ID=\"5\"><ByteSequence Reference=\"BOFoffset\"><SubSequence "
      "Position=\"1\" SubSeqMinOffset=\"0\"><Sequence>0102</Sequence></SubSequence>"
      "</ByteSequence></InternalSignature>";
  const std::string fmt = "<FileFormat ID=\"1\" PUID=\"fmt/1\"><InternalSignatureID>5"
                          "</InternalSignatureID></FileFormat>";
  auto with_sequence = [](const std::string& sequence, const std::string& offsets) {
    return "<InternalSignature ID=\"5\">\n<ByteSequence Reference=\"BOFoffset\">\n<SubSequence "
           "Position=\"1\" " + offsets + "><Sequence>" + sequence +
           "</Sequence></SubSequence></ByteSequence></InternalSignature>";
  };
  const std::vector<Broken> cases = {
      {"malformed", false, "<?xml version=\"1.0\"?>\n<FFSignatureFile>\n<Internal", {"line 3", "not well-formed XML"}},
      {"not a signature file", false, "<html/>", {"not a PRONOM binary signature file"}},
      {"a missing signature", false,
       BinaryXml(sig5, "<FileFormat ID=\"1\" PUID=\"fmt/1\">\n<InternalSignatureID>77</InternalSignatureID></FileFormat>"),
       {"fmt/1: internal signature 77 is not in the file"}},
      {"a missing priority", false,
       BinaryXml(sig5, "<FileFormat ID=\"1\" PUID=\"fmt/1\"><HasPriorityOverFileFormatID>9"
                       "</HasPriorityOverFileFormatID></FileFormat>"),
       {"fmt/1: file format 9, which it has priority over, is not in the file"}},
      {"an unreadable pattern", false, BinaryXml(with_sequence("01ZZ", "SubSeqMinOffset=\"0\""), fmt),
       {"line 4: internal signature 5:", "01ZZ"}},
      {"an absurd offset", false,
       BinaryXml(with_sequence("0102", "SubSeqMinOffset=\"99999999999999\""), fmt),
       {"line 4: internal signature 5: SubSeqMinOffset \"99999999999999\" is not a whole number"}},
      {"a negative offset", false, BinaryXml(with_sequence("0102", "SubSeqMaxOffset=\"-1\""), fmt),
       {"internal signature 5: SubSeqMaxOffset \"-1\""}},
      {"an absurd gap", false, BinaryXml(with_sequence("01{99999999999}02", ""), fmt),
       {"internal signature 5:", "gap too large"}},
      {"a signature twice", false, BinaryXml(sig5 + sig5, fmt), {"internal signature 5 is defined twice"}},
      {"a format without a PUID", false, BinaryXml(sig5, "<FileFormat ID=\"1\"/>"),
       {"file format without a PUID"}},
      {"a mapping to a missing container signature", true,
       ContainerXml("", "<FileFormatMapping signatureId=\"4\" Puid=\"fmt/40\"/>", ""),
       {"format mapping of fmt/40 to container signature 4, which is not in the file"}},
      {"an unreadable container pattern", true,
       ContainerXml("<ContainerSignature Id=\"4\" ContainerType=\"ZIP\"><Files><File><Path>a</Path>"
                    "<BinarySignatures><InternalSignatureCollection>" +
                        with_sequence("'unterminated", "") +
                        "</InternalSignatureCollection></BinarySignatures></File></Files>"
                        "</ContainerSignature>",
                    "<FileFormatMapping signatureId=\"4\" Puid=\"fmt/40\"/>", ""),
       {"container signature 4: internal signature 5:", "unterminated string"}},
  };
  for (const Broken& c : cases) {
    const std::string path = Write(c.container ? "container.xml" : "binary.xml", c.text);
    const Result<LoadedSignatures> loaded =
        LoadSignatureFiles(c.container ? SignatureFiles{"", path} : SignatureFiles{path, ""});
    ASSERT_FALSE(loaded.ok()) << c.what;
    EXPECT_EQ(loaded.message().rfind(path + ": ", 0), 0u) << c.what << ": " << loaded.message();
    for (const std::string& said : c.says) {
      EXPECT_NE(loaded.message().find(said), std::string::npos)
          << c.what << ": \"" << loaded.message() << "\" lacks \"" << said << "\"";
    }
  }
}

TEST_F(SignatureFilesTest, AMissingOrHugeFileIsRefusedUnread) {
  const Result<LoadedSignatures> missing = LoadSignatureFiles({dir_.Join("none.xml"), ""});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.message(), "open " + dir_.Join("none.xml") + ": No such file or directory");

  const std::string huge = dir_.Join("huge.xml");
  testing::WriteAll(huge, "<FFSignatureFile>");
  ASSERT_EQ(truncate(huge.c_str(), static_cast<off_t>(kMaxSignatureFileBytes) + 1), 0);
  const Result<LoadedSignatures> refused = LoadSignatureFiles({"", huge});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.message(), huge + ": larger than 256 MiB, which no signature file is");

  const Result<LoadedSignatures> folder = LoadSignatureFiles({dir_.path(), ""});
  EXPECT_FALSE(folder.ok());
}

TEST_F(SignatureFilesTest, WhatThisVersionDoesNotKnowIsSkippedWithOneWarning) {
  // A later release might add elements and attributes; it must still load.
  std::string text = testing::ReadAll(binary_);
  text = InsertBefore(text, "<InternalSignatureCollection>",
                      "<ReleaseNotes><Note>new</Note></ReleaseNotes>");
  const std::string plain = "<ByteSequence Reference=\"BOFoffset\">";
  const size_t first = text.find(plain);
  ASSERT_NE(first, std::string::npos);
  text.replace(first, plain.size(), "<ByteSequence Indirect=\"yes\" Reference=\"BOFoffset\">");
  const std::string path = Write("DROID_SignatureFile_V130.xml", text);
  LoadWarnings warnings;
  const std::unique_ptr<Identifier> loaded = Load({path, ""}, &warnings);
  ASSERT_NE(loaded, nullptr);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0],
            path + ": skipped what this version does not know: <ReleaseNotes>, Indirect of <ByteSequence>");
  EXPECT_EQ(loaded->set().formats.size(), testing::Builtin().set().formats.size());
}

TEST(SignatureRelease, NamesComeFromPublishedFileNames) {
  EXPECT_EQ(BinaryReleaseOfName("DROID_SignatureFile_V122.xml"), "V122");
  EXPECT_EQ(BinaryReleaseOfName("DROID_SignatureFile_V.xml"), "");
  EXPECT_EQ(BinaryReleaseOfName("signatures.xml"), "");
  EXPECT_EQ(ContainerReleaseOfName("container-signature-20260904.xml"), "2026-09-04");
  EXPECT_EQ(ContainerReleaseOfName("container-signature-2026.xml"), "");
  SignatureSet set;
  set.binary_source = "mine.xml";
  set.container_source = "theirs.xml";
  EXPECT_EQ(DescribeRelease(set), "binary mine.xml, container theirs.xml");
}

}  // namespace
}  // namespace orvane::identification
