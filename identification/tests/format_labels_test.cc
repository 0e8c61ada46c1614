#include "identification/format_labels.h"

#include <gtest/gtest.h>

namespace orvane::identification {
namespace {

TEST(FormatLabel, AddsTheVersionOnlyWhenTheNameLacksIt) {
  Format odt;
  odt.puid = "fmt/291";
  odt.name = "OpenDocument Text";
  odt.version = "1.2";
  EXPECT_EQ(FormatLabel(odt), "fmt/291 OpenDocument Text 1.2");
  Format pdf;
  pdf.puid = "fmt/18";
  pdf.name = "Acrobat PDF 1.4 - Portable Document Format";
  pdf.version = "1.4";
  EXPECT_EQ(FormatLabel(pdf), "fmt/18 Acrobat PDF 1.4 - Portable Document Format");
  Format bare;
  bare.puid = "x-fmt/1";
  EXPECT_EQ(FormatLabel(bare), "x-fmt/1");
}

TEST(FormatLabel, TheBuiltinSetNamesItsFormats) {
  EXPECT_EQ(BuiltinFormatLabel("fmt/353"), "fmt/353 Tagged Image File Format");
  EXPECT_EQ(BuiltinFormatLabel("fmt/1756"), "fmt/1756 OpenDocument Text 1.3");
  EXPECT_EQ(BuiltinFormatLabel("UNKNOWN"), "");
  EXPECT_EQ(BuiltinFormatLabel("fmt/353+fmt/2090"), "");
}

}  // namespace
}  // namespace orvane::identification
