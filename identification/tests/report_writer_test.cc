#include "identification/report_writer.h"

#include <gtest/gtest.h>

namespace orvane::identification {
namespace {

TEST(ReportWriter, CsvFieldQuotesOnlyWhatNeedsIt) {
  EXPECT_EQ(CsvField("plain"), "plain");
  EXPECT_EQ(CsvField("plain", true), "\"plain\"");
  EXPECT_EQ(CsvField("a,b"), "\"a,b\"");
  EXPECT_EQ(CsvField("say \"hi\""), "\"say \"\"hi\"\"\"");
  EXPECT_EQ(CsvField("two\nlines"), "\"two\nlines\"");
  EXPECT_EQ(CsvField("cr\r"), "\"cr\r\"");
  EXPECT_EQ(CsvField(""), "");
}

TEST(ReportWriter, JsonStringEscapesQuotesBackslashesAndControls) {
  EXPECT_EQ(JsonString("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(JsonString(std::string("\n\t\x01\x1f", 4)), "\"\\u000a\\u0009\\u0001\\u001f\"");
  EXPECT_EQ(JsonString("caf\xC3\xA9"), "\"caf\xC3\xA9\"");
}

TEST(ReportWriter, FileUriPercentEncodesEveryOtherByte) {
  EXPECT_EQ(FileUri("/a/b-c_d.e~f"), "file:/a/b-c_d.e~f");
  EXPECT_EQ(FileUri("/x y/%#?\xE9"), "file:/x%20y/%25%23%3F%E9");
}

TEST(ReportWriter, DroidCountsNoFormatForUnknownAndOneGroupPerFurtherFormat) {
  const ReportWriter writer(ReportFormat::kDroid, "");
  FileReport unknown;
  unknown.path = "d/x";
  unknown.absolute_path = "/d/x";
  unknown.identifications = {{"pronom", kUnknownId, "", "", "", "", "", kNoMatch}};
  const std::string line = writer.Lines(unknown, 7);
  EXPECT_EQ(line.substr(0, 4), "\"7\",");
  EXPECT_NE(line.find(",\"FALSE\",\"\",\"0\",\"\",\"\",\"\",\"\"\r\n"), std::string::npos) << line;

  FileReport two = unknown;
  two.identifications = {
      {"pronom", "fmt/353", "TIFF", "", "image/tiff", "Image (Raster)", "byte match at 0:4", ""},
      {"pronom", "fmt/2090", "Other", "2", "", "", "byte match at 0:8", kExtensionMismatch}};
  const std::string both = writer.Lines(two, 1);
  EXPECT_NE(both.find(",\"Signature\",\"Done\","), std::string::npos) << both;
  EXPECT_NE(both.find(",\"TRUE\",\"\",\"2\",\"fmt/353\",\"image/tiff\",\"TIFF\",\"\",\"fmt/2090\","
                      "\"\",\"Other\",\"2\"\r\n"),
            std::string::npos)
      << both;
}

TEST(ReportWriter, ExtensionOnlyIsMethodExtension) {
  const ReportWriter writer(ReportFormat::kDroid, "");
  FileReport r;
  r.path = r.absolute_path = "/a.foo";
  r.identifications = {{"pronom", "fmt/1", "Foo", "", "", "", "extension match foo", kExtensionOnly}};
  EXPECT_NE(writer.Lines(r, 1).find(",\"Extension\",\"Done\","), std::string::npos);
}

}  // namespace
}  // namespace orvane::identification
