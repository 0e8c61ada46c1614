/*
 * Builds a small store by hand, writes its accession report to a temporary file and reads that
 * back as XML to check it. The fixture's five files cover the different outcomes: known, unknown,
 * several and no identification, a shared hash, a hash counted once, and a name that is not UTF-8.
 * The expected numbers in the tests follow from that one setup, so a file added to it changes many
 * of them.
 */
#include "jobs/accession_report.h"

#include <pugixml.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/report_names.h"
#include "platform/test_temp_dir.h"
#include "store/store_fixture.h"

namespace orvane {
namespace {

using ::testing::ElementsAre;

MetaNode node(std::string_view ns, std::string_view name, std::string_view value,
              std::vector<MetaNode> children = {}) {
  return MetaNode{Field::make(ns, name, value), std::move(children)};
}

// Each inner list must have five strings, read by position without a check: PUID, format name,
// version, MIME type and class. All of them share one signature details value.
MetaNode identified(std::vector<std::vector<std::string>> ids, std::string_view details = "V122; c-2026") {
  std::vector<MetaNode> list;
  for (const auto& id : ids) {
    list.push_back(node("sondrel", "identification", "",
                        {node("pronom", "id", id[0]), node("pronom", "format", id[1]),
                         node("pronom", "version", id[2]), node("pronom", "mime", id[3]),
                         node("pronom", "class", id[4])}));
  }
  return node("orvane", "format_identification", "",
              {node("sondrel", "signature_details", details),
               node("sondrel", "identifications", "", std::move(list))});
}

MetaNode checksum(std::string_view hash) {
  return node("orvane", "checksum", "", {node("orvane", "algorithm", "SHA256"), node("orvane", "hash", hash)});
}

MetaNode modified(std::string_view time) {
  return node("orvane_windows", "file_information_basic", "", {node("orvane_windows", "LastWriteTime", time)});
}

// The text of every element below node, joined.
std::string textOf(pugi::xml_node node) {
  std::string out;
  // Only text nodes are joined, so a line break element leaves no trace: two paths in one cell
  // read as /in/a.pdf/in/sub/b.pdf.
  for (pugi::xpath_node n : node.select_nodes(".//text()")) out += n.node().value();
  return out;
}

class AccessionReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const int32_t in = testing::addDir(store_, -1, "/in");
    const int32_t sub = testing::addDir(store_, in, "/in/sub");
    // The sizes of the five files add up to 2000 + 2000 + 10 + 0 + 5 = 4015 bytes.
    const int32_t pdf1 = testing::addFile(store_, in, "/in/a.pdf", 2000);
    const int32_t pdf2 = testing::addFile(store_, sub, "/in/sub/b.pdf", 2000);
    const int32_t txt = testing::addFile(store_, in, "/in/notes.txt", 10);
    const int32_t odd = testing::addFile(store_, in, "/in/caf\xE9.bin", 0);
    // Gets no metadata, which makes it the one file not yet identified.
    testing::addFile(store_, sub, "/in/sub/new.doc", 5);
    const auto add = [&](int32_t id, MetaNode n) { store_.AppendMetadata(id, std::move(n)); };
    add(pdf1, modified("2023-04-01T10:00:00Z"));
    add(pdf2, modified("2023-04-02T10:00:00Z"));
    add(txt, modified("2024-12-31T10:00:00Z"));
    for (int32_t id : {pdf1, pdf2}) {
      add(id, checksum("aaaa"));
      add(id, identified({{"fmt/18", "Acrobat PDF", "1.4", "application/pdf", "Page Description"}}));
      // No checksum job runs here, so its counts are added by hand: "aaaa" once per file, twice in
      // all, and "bbbb" below just once.
      store_.AddReport(report::kDuplicatesKey, "aaaa");
    }
    add(txt, checksum("bbbb"));
    store_.AddReport(report::kDuplicatesKey, "bbbb");
    add(txt, identified({{"x-fmt/111", "Plain Text File", "", "text/plain", ""},
                         {"fmt/1085", "TRIM Context Reference File", "", "", ""}},
                        "V120; c-2025"));
    // A result that names no known format, which makes the file unidentified rather than not yet
    // identified.
    add(odd, identified({{"UNKNOWN", "", "", "", ""}}));
  }

  pugi::xml_document Report(TaskProgress* progress = nullptr) {
    const std::string path = dir_.Join("report.xhtml");
    const Status s = WriteAccessionReport(path, store_, progress);
    // EXPECT and not ASSERT, which needs a function that returns nothing.
    EXPECT_TRUE(s.ok()) << s.message();
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_file(path.c_str());
    EXPECT_TRUE(parsed) << parsed.description() << " at " << parsed.offset;
    return doc;
  }

  platform::TestTempDir dir_;
  MemStore store_;
};

TEST_F(AccessionReportTest, IsWellFormedXhtmlWithEverySectionAndChart) {
  TaskProgress progress;
  const pugi::xml_document doc = Report(&progress);
  const pugi::xml_node html = doc.child("html");
  EXPECT_STREQ(html.attribute("xmlns").value(), "http://www.w3.org/1999/xhtml");
  for (const char* section : {"totals", "sizes", "extensions", "modified", "formats", "mime", "classes",
                              "duplicates", "multiple", "unidentified", "signatures"}) {
    const pugi::xml_node found = doc.select_node(("//section[@id='" + std::string(section) + "']").c_str()).node();
    ASSERT_TRUE(found) << section;
    EXPECT_TRUE(found.child("h2")) << section;
  }
  // Eight charts for eleven sections: totals, unidentified and signatures have none. A
  // distribution without data draws none either, so the fixture must give each one a value.
  for (const char* chart : {"sizes", "extensions", "modified", "formats", "mime", "classes", "duplicates", "multiple"}) {
    const pugi::xml_node svg = doc.select_node(("//svg[@id='chart-" + std::string(chart) + "']").c_str()).node();
    ASSERT_TRUE(svg) << chart;
    EXPECT_STREQ(svg.attribute("xmlns").value(), "http://www.w3.org/2000/svg") << chart;
  }
  EXPECT_FALSE(doc.select_node("//*[@src or @href]")) << "nothing is fetched";
  EXPECT_EQ(progress.Read().summary, "Accession report of 5 files written to " + dir_.Join("report.xhtml"));
}

TEST_F(AccessionReportTest, CountsWhatCameIn) {
  const pugi::xml_document doc = Report();
  const auto table = [&](const std::string& section) {
    std::vector<std::string> rows;
    for (pugi::xpath_node tr : doc.select_nodes(("//section[@id='" + section + "']/table/tbody/tr").c_str())) {
      std::string line;
      for (pugi::xml_node td : tr.node().children("td")) line += (line.empty() ? "" : " | ") + textOf(td);
      rows.push_back(line);
    }
    return rows;
  };
  // Three identified (both PDFs and notes.txt), one unknown and one without a result make the five
  // files.
  EXPECT_THAT(table("totals"), ElementsAre("Files | 5", "Folders | 2", "Total size | 4015 bytes (4.0 kB)",
                                           "Files identified | 3", "Files unidentified | 1",
                                           "Files not yet identified | 1", "Duplicate files | 2",
                                           "Files with more than one identification | 1"));
  EXPECT_THAT(table("sizes"), ElementsAre("0 | 1", "<1KB | 2", "<100KB | 2"));
  EXPECT_THAT(table("extensions"), ElementsAre("pdf | 2", "bin | 1", "doc | 1", "txt | 1"));
  // The .bin and .doc files have no date; "empty" stays last although its count equals the
  // highest.
  EXPECT_THAT(table("modified"), ElementsAre("2023-04 | 2", "2024-12 | 1", "empty | 2"));
  // Counts of 1 stay in byte order, where the capital U comes before the small f.
  EXPECT_THAT(table("formats"), ElementsAre("fmt/18 Acrobat PDF 1.4 | 2", "UNKNOWN | 1",
                                            "fmt/1085 TRIM Context Reference File | 1",
                                            "x-fmt/111 Plain Text File | 1"));
  // Counted per identification: the unknown result and the TRIM format have no MIME type, while
  // new.doc, without a result, adds nothing.
  EXPECT_THAT(table("mime"), ElementsAre("application/pdf | 2", "text/plain | 1", "empty | 2"));
  EXPECT_THAT(table("multiple"), ElementsAre("x-fmt/111+fmt/1085 | 1"));
  EXPECT_THAT(table("duplicates"), ElementsAre("SHA256 aaaa | 2 | /in/a.pdf/in/sub/b.pdf"))
      << "bbbb was counted once only";
  // Files are counted here, not identifications: notes.txt has two but adds 1 to V120.
  EXPECT_THAT(table("signatures"), ElementsAre("V120; c-2025 | 1", "V122; c-2026 | 3"));
  std::vector<std::string> unidentified;
  for (pugi::xpath_node li : doc.select_nodes("//section[@id='unidentified']/ol/li")) {
    unidentified.push_back(li.node().text().get());
  }
  // The doubled backslash is a single one in the report, where the byte is shown as four
  // characters.
  EXPECT_THAT(unidentified, ElementsAre("/in/caf\\xE9.bin"));
}

TEST_F(AccessionReportTest, AnEmptyStoreMakesAReportThatSaysSo) {
  MemStore empty;
  const std::string path = dir_.Join("empty.xhtml");
  ASSERT_TRUE(WriteAccessionReport(path, empty).ok());
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file(path.c_str()));
  EXPECT_STREQ(doc.select_node("//section[@id='formats']/p").node().text().get(), "No data.");
  EXPECT_EQ(WriteAccessionReport("", empty).message(), "no file given for the report");
  // The folder "no" does not exist, so creating the file fails and that message comes back
  // unchanged.
  EXPECT_EQ(WriteAccessionReport(dir_.Join("no/r.xhtml"), empty).message(),
            "create " + dir_.Join("no/r.xhtml") + ": No such file or directory");
}

}  // namespace
}  // namespace orvane
