#include "identification/identifier.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "identification/tests/test_files.h"

namespace orvane::identification {
namespace {

using ::testing::ElementsAre;
using testing::BinaryXml;
using testing::BuildIdentifier;
using testing::IdentifyBytes;
using testing::Ids;

// Two formats share the "ABCD" start; fmt/2 adds "EF" after it and has
// priority over fmt/1. fmt/3 has no signature, only the extension "abc";
// fmt/4 and fmt/5 list it too, fmt/5 twice in different case.
const std::string kBinary = BinaryXml(
    "<InternalSignature ID=\"1\"><ByteSequence Reference=\"BOFoffset\">"
    "<SubSequence Position=\"1\" SubSeqMinOffset=\"0\" SubSeqMaxOffset=\"0\"><Sequence>41424344</Sequence>"
    "</SubSequence></ByteSequence></InternalSignature>"
    "<InternalSignature ID=\"2\"><ByteSequence Reference=\"BOFoffset\">"
    "<SubSequence Position=\"1\" SubSeqMinOffset=\"0\" SubSeqMaxOffset=\"0\"><Sequence>414243444546</Sequence>"
    "</SubSequence></ByteSequence></InternalSignature>",
    "<FileFormat ID=\"10\" PUID=\"fmt/1\" Name=\"Plain\" Version=\"1\" MIMEType=\"application/x-one\">"
    "<InternalSignatureID>1</InternalSignatureID><Extension>one</Extension></FileFormat>"
    "<FileFormat ID=\"20\" PUID=\"fmt/2\" Name=\"Fancy\" MIMEType=\"application/x-two\">"
    "<InternalSignatureID>2</InternalSignatureID><Extension>two</Extension>"
    "<HasPriorityOverFileFormatID>10</HasPriorityOverFileFormatID></FileFormat>"
    "<FileFormat ID=\"30\" PUID=\"fmt/3\" Name=\"Named\"><Extension>abc</Extension></FileFormat>"
    "<FileFormat ID=\"40\" PUID=\"fmt/4\" Name=\"Also named\"><Extension>ABC</Extension></FileFormat>"
    "<FileFormat ID=\"50\" PUID=\"fmt/5\" Name=\"Named twice\"><Extension>abc</Extension>"
    "<Extension>Abc</Extension></FileFormat>");
const std::string kClasses = "puid\tclass\nfmt/1\tText\nfmt/2\tImage (Raster), Text\n";

TEST(Identifier, GivesTheFieldsInOrder) {
  auto id = BuildIdentifier(kBinary, "", kClasses);
  EXPECT_THAT(Identifier::FieldNames(),
              ElementsAre("namespace", "id", "format", "version", "mime", "class", "basis", "warning"));
  const IdentifyResult r = IdentifyBytes(*id, "ABCD and more", "/data/x.one");
  ASSERT_EQ(r.identifications.size(), 1u);
  EXPECT_THAT(r.identifications[0],
              ElementsAre("pronom", "fmt/1", "Plain", "1", "application/x-one", "Text",
                          "byte match at 0:4; extension match one", ""));
}

TEST(Identifier, PriorityDropsTheLesserFormat) {
  auto id = BuildIdentifier(kBinary, "", kClasses);
  const IdentifyResult r = IdentifyBytes(*id, "ABCDEF", "x.two");
  EXPECT_THAT(Ids(r), ElementsAre("fmt/2"));
  EXPECT_EQ(r.identifications[0][5], "Image (Raster), Text");
}

TEST(Identifier, WarnsWhenTheExtensionDoesNotFit) {
  auto id = BuildIdentifier(kBinary);
  const IdentifyResult r = IdentifyBytes(*id, "ABCD", "x.two");
  ASSERT_THAT(Ids(r), ElementsAre("fmt/1"));
  EXPECT_EQ(r.identifications[0][6], "byte match at 0:4");
  EXPECT_EQ(r.identifications[0][7], kExtensionMismatch);
}

TEST(Identifier, FallsBackToTheExtensionWithAWarning) {
  auto id = BuildIdentifier(kBinary);
  const IdentifyResult r = IdentifyBytes(*id, "nothing known", "/some/Report.ABC");
  // Each format that lists it, once, in the set's order.
  ASSERT_THAT(Ids(r), ElementsAre("fmt/3", "fmt/4", "fmt/5"));
  EXPECT_EQ(r.identifications[0][6], "extension match abc");
  EXPECT_EQ(r.identifications[0][7], kExtensionOnly);
}

TEST(Identifier, ContentRanksAboveTheExtension) {
  auto id = BuildIdentifier(kBinary);
  EXPECT_THAT(Ids(IdentifyBytes(*id, "ABCD", "x.abc")), ElementsAre("fmt/1"));
}

TEST(Identifier, AnswersUnknownWhenNothingMatches) {
  auto id = BuildIdentifier(kBinary);
  for (const char* name : {"x.zzz", "noextension", ".abc", ""}) {
    SCOPED_TRACE(name);
    const IdentifyResult r = IdentifyBytes(*id, "", name);
    ASSERT_EQ(r.identifications.size(), 1u);
    EXPECT_THAT(r.identifications[0], ElementsAre("pronom", "UNKNOWN", "", "", "", "", "", "no match"));
  }
}

TEST(ExtensionOf, TakesTheLastElementsSuffix) {
  EXPECT_EQ(ExtensionOf("/a.b/c.TXT"), "txt");
  EXPECT_EQ(ExtensionOf("/a.b/c"), "");
  EXPECT_EQ(ExtensionOf("archive.tar.gz"), "gz");
  EXPECT_EQ(ExtensionOf("/x/.hidden"), "");
  EXPECT_EQ(ExtensionOf("dot."), "");
}

}  // namespace
}  // namespace orvane::identification
