/*
 * Tests the export end to end against a small store in memory. The fixture holds a directory
 * without facts, a PDF with every kind of fact, and a file whose name and title are not UTF-8.
 * Most tests compare the whole output or error text, so a change to column order, quoting or
 * wording shows up here. The last test feeds an edited export back through the metadata import.
 */
#include "jobs/record_export.h"

#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/text_formats.h"
#include "jobs/csv_reader.h"
#include "jobs/metadata_import.h"
#include "platform/test_temp_dir.h"
#include "store/store_fixture.h"

namespace orvane {
namespace {

// Builds a node with its children in one expression, so that the nested metadata below can be
// written as it is shaped.
MetaNode node(std::string_view ns, std::string_view name, std::string_view value,
              std::vector<MetaNode> children = {}) {
  return MetaNode{Field::make(ns, name, value), std::move(children)};
}

// Each test gets its own instance, and with it a fresh store and directory, so links or files made
// by one test do not reach another.
class RecordExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_id_ = testing::addDir(store_, -1, "/in");
    pdf_ = testing::addFile(store_, dir_id_, "/in/a.pdf", 1234);
    // The name tests two things at once: the byte E9 alone is not UTF-8, and the comma and quotes
    // force CSV quoting.
    latin_ = testing::addFile(store_, dir_id_, "/in/caf\xE9, \"b\".txt", 7);
    store_.AppendMetadata(pdf_, node("orvane_windows", "file_information_basic", "",
                                     {node("orvane_windows", "LastWriteTime", "2024-05-06T07:08:09+10:00")}));
    store_.AppendMetadata(pdf_, node("orvane", "checksum", "",
                                     {node("orvane", "algorithm", "SHA256"), node("orvane", "hash", "ab12")}));
    store_.AppendMetadata(pdf_, node("orvane", "checksum", "",
                                     {node("orvane", "algorithm", "MD5"), node("orvane", "hash", "cd34")}));
    // Only the values of the identification appear in the expected exports; the signature_details
    // node beside it does not.
    store_.AppendMetadata(
        pdf_, node("orvane", "format_identification", "",
                   {node("sondrel", "signature_details", "V122"),
                    node("sondrel", "identifications", "",
                         {node("sondrel", "identification", "",
                               {node("pronom", "id", "fmt/18"), node("pronom", "format", "Acrobat PDF 1.4"),
                                node("pronom", "version", "1.4"), node("pronom", "mime", "application/pdf"),
                                node("pronom", "basis", "byte match"), node("pronom", "warning", "")})})}));
    store_.AppendMetadata(pdf_, node("orvane", "uuidv4", "u-1"));
    // Two values of one field, so the CSV needs two dc.subject columns. The second holds a comma
    // and a line feed and so must be quoted.
    store_.AppendMetadata(pdf_, node("dc", "subject", "one"));
    store_.AppendMetadata(pdf_, node("dc", "subject", "two,\nlines"));
    store_.AppendMetadata(latin_, node("dc", "title", "caf\xE9"));
    // Has no namespace, so its column is headed by the name alone.
    store_.AppendMetadata(latin_, node("", "note", "plain"));
  }

  // Takes the request by value to set the path itself; tests state only format, query and graph.
  // The summary is kept in summary_ for the test to check afterwards.
  std::string Export(ExportRequest request) {
    request.path = dir_.Join("out");
    TaskProgress progress;
    const Status s = ExportRecords(request, store_, &progress);
    // An EXPECT, since an ASSERT can be used only in functions that return void.
    EXPECT_TRUE(s.ok()) << s.message();
    summary_ = progress.Read().summary;
    return testing::readFile(request.path);
  }

  platform::TestTempDir dir_;
  MemStore store_;
  int32_t dir_id_, pdf_, latin_;
  std::string summary_;
};

TEST_F(RecordExportTest, WritesCsvWithAColumnPerFactAndRepeatedField) {
  // The expected form of the name: byte E9 becomes the four bytes of U+10FFE9, whose low eight
  // bits are E9 again, and each quote is doubled.
  const std::string latin = "/in/caf\xF4\x8F\xBF\xA9, \"\"b\"\".txt";
  // The header has 17 columns: 4 fixed, 2 checksums, 6 for the identification, 1 UUID, 2 subjects,
  // a title and a note. Each row therefore has 16 separating commas, also the directory's, which
  // has nothing after its size.
  EXPECT_EQ(Export({.format = "csv"}),
            "path,record_type,size,modified,checksum.SHA256,checksum.MD5,identification.1.puid,"
            "identification.1.format,identification.1.version,identification.1.mime,identification.1.basis,"
            "identification.1.warning,uuid.v4,dc.subject,dc.subject,dc.title,note\r\n"
            "/in,directory,0,,,,,,,,,,,,,,\r\n"
            "/in/a.pdf,file,1234,2024-05-06T07:08:09+10:00,ab12,cd34,fmt/18,Acrobat PDF 1.4,1.4,application/pdf,"
            "byte match,,u-1,one,\"two,\nlines\",,\r\n"
            "\"" + latin + "\",file,7,,,,,,,,,,,,,caf\xF4\x8F\xBF\xA9,plain\r\n");
  EXPECT_EQ(summary_, "3 records written to " + dir_.Join("out"));
}

TEST_F(RecordExportTest, WritesJsonLines) {
  EXPECT_EQ(Export({.format = "jsonl", .query = "Extension=pdf"}),
            "{\"id\":4,\"path\":\"/in/a.pdf\",\"record_type\":\"file\",\"size\":1234,"
            "\"modified\":\"2024-05-06T07:08:09+10:00\",\"checksums\":{\"SHA256\":\"ab12\",\"MD5\":\"cd34\"},"
            "\"identifications\":[{\"puid\":\"fmt/18\",\"format\":\"Acrobat PDF 1.4\",\"version\":\"1.4\","
            "\"mime\":\"application/pdf\",\"basis\":\"byte match\",\"warning\":\"\"}],"
            "\"uuids\":[{\"version\":\"v4\",\"value\":\"u-1\"}],"
            "\"fields\":[{\"namespace\":\"dc\",\"name\":\"subject\",\"value\":\"one\"},"
            "{\"namespace\":\"dc\",\"name\":\"subject\",\"value\":\"two,\\u000alines\"}]}\n");
  EXPECT_EQ(summary_, "1 record written to " + dir_.Join("out"));
}

TEST_F(RecordExportTest, ChoosesTheGraph) {
  // Puts the file in the output graph as well, so that it is in both and the export of both graphs
  // has a duplicate to leave out.
  store_.LinkRecords(v1::GRAPH_TYPE_OUTPUT, v1::GRAPH_TYPE_INPUT, -1, {latin_}, false);
  const auto firstColumn = [](const std::string& csv) {
    std::vector<std::string> paths;
    // Starts behind the header and steps from one CRLF to the next. The line feed inside the PDF's
    // subject has no carriage return before it, so it does not split that row.
    for (size_t at = csv.find("\r\n") + 2; at < csv.size(); at = csv.find("\r\n", at) + 2) {
      paths.push_back(csv.substr(at, csv.find(',', at) - at));
    }
    return paths;
  };
  // Cutting at the first comma ends this quoted path inside its own text, hence the opening quote
  // without a closing one.
  const std::string latin = "\"/in/caf\xF4\x8F\xBF\xA9";
  EXPECT_THAT(firstColumn(Export({.format = "csv", .graph = v1::GRAPH_TYPE_OUTPUT})), ::testing::ElementsAre(latin));
  EXPECT_THAT(firstColumn(Export({.format = "csv", .graph = v1::GRAPH_TYPE_INPUT})),
              ::testing::ElementsAre("/in", "/in/a.pdf", latin));
  EXPECT_THAT(firstColumn(Export({.format = "csv"})), ::testing::ElementsAre("/in", "/in/a.pdf", latin))
      << "each record once";
  // With no record selected no facts are met, so the header shrinks to the four fixed columns.
  EXPECT_EQ(Export({.format = "csv", .query = "Extension=doc"}), "path,record_type,size,modified\r\n");
}

TEST_F(RecordExportTest, RefusesAndLeavesTheDestinationAsItWas) {
  const std::string out = dir_.Join("out");
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // exports run.
  std::ofstream(out) << "kept";
  const struct {
    ExportRequest request;
    std::string message;
  } cases[] = {
      {{.path = out, .format = "xml"}, "unknown export format \"xml\": choose csv or jsonl"},
      {{.path = "", .format = "csv"}, "no file given for the export"},
      {{.path = dir_.Join("none/out"), .format = "csv"},
       "create " + dir_.Join("none/out") + ": No such file or directory"},
      {{.path = dir_.path(), .format = "jsonl"}, "rename " + dir_.path() + ": Is a directory"},
  };
  for (const auto& c : cases) {
    // Run without a progress object, which is optional. The last case gets as far as the rename,
    // as its message tells, while the others stop earlier.
    const Status s = ExportRecords(c.request, store_);
    EXPECT_EQ(s.message(), c.message);
  }
  // Cancelled before the start, so the export stops at its first check, while still gathering
  // columns.
  TaskProgress cancelled;
  cancelled.Cancel();
  EXPECT_EQ(ExportRecords({.path = out, .format = "csv"}, store_, &cancelled).message(), "cancelled");
  // Read after all the failed runs, so it covers the refused format and the cancel, which both
  // named this file.
  EXPECT_EQ(testing::readFile(out), "kept");
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// An export, its fact columns removed as a spreadsheet user would, imported
// onto another store whose records have the same paths: the descriptive
// fields arrive as they were, names that are not UTF-8 included.
TEST_F(RecordExportTest, AnEditedExportImportsAgain) {
  const std::string exported = Export({.format = "csv"});
  std::string edited;
  std::vector<size_t> kept;
  CsvReader reader(',');
  const CsvReader::RowFn row = [&](const CsvRow& r) {
    // Empty only at the header row, which then chooses the columns; column 0 is taken in any case,
    // so later rows skip this. Here indexes 0, 13, 14, 15 and 16 are kept.
    if (kept.empty()) {
      for (size_t i = 0; i < r.cells.size(); ++i) {
        const std::string& name = r.cells[i].text;
        if (i == 0 || name.starts_with("dc.") || name == "note") kept.push_back(i);
      }
    }
    std::string line;
    // An empty line marks the first cell, which works because that cell is the path and no row
    // here has a blank one.
    for (size_t i : kept) line += (line.empty() ? "" : ",") + CsvField(r.cells[i].text);
    edited += line + "\r\n";
    return Status();
  };
  ASSERT_TRUE(reader.Feed(exported, row).ok());
  ASSERT_TRUE(reader.Finish(row).ok());
  const std::string path = dir_.Join("edited.csv");
  // Binary mode keeps the CRLF line ends as they are on platforms that translate text.
  std::ofstream(path, std::ios::binary) << edited;

  MemStore other;
  const int32_t dir = testing::addDir(other, -1, "/in");
  const int32_t pdf = testing::addFile(other, dir, "/in/a.pdf");
  // The path has the raw byte E9 while the CSV holds its four-byte form, so the row matches only
  // if the import turns it back.
  const int32_t latin = testing::addFile(other, dir, "/in/caf\xE9, \"b\".txt");
  TaskProgress progress;
  // The empty default namespace lets the bare "note" column return to a field without a namespace.
  const Status s = ImportMetadata({.path = path, .default_namespace = ""}, other, &progress);
  ASSERT_TRUE(s.ok()) << s.message();
  // The directory's row counts as matched too, though all its cells but the path are empty.
  EXPECT_THAT(progress.Read().summary, ::testing::HasSubstr("3 rows: 3 matched"));
  // Title and note are absent here, and subject is absent from the other file: an empty cell adds
  // no field. The input_name was not among the columns kept, so it does not come from the import.
  EXPECT_EQ(testing::metadataText(other.Get(pdf)->metadata),
            "orvane:input_name=a.pdf{}dc:subject=one{}dc:subject=two,\nlines{}");
  EXPECT_EQ(testing::metadataText(other.Get(latin)->metadata),
            "orvane:input_name=caf\xE9, \"b\".txt{}dc:title=caf\xE9{}:note=plain{}");
}

}  // namespace
}  // namespace orvane
