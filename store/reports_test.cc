/*
 * Checks the prepared reports, the digest text and the feature counts, mostly through a MemStore.
 * AddReport feeds the counts by hand, while addFile and AppendMetadata put real records in the
 * store. The two sources are independent: the list of reports comes from the counts, but the
 * digest's file numbers and sizes, and its duplicates line when asked for by algorithm, come from
 * the records. Several tests set them at odds to show which one is read.
 */
#include "store/reports.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "store/store_fixture.h"

namespace orvane {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Turns each feature into "value=count" in the response's order, so that sorting is checked
// together with the numbers.
std::vector<std::string> listed(const v1::PreparedFeatureCountResponse& r) {
  std::vector<std::string> out;
  for (const auto& f : r.features()) out.push_back(f.value() + "=" + std::to_string(f.count()));
  return out;
}

// Values below 10 return early, which also keeps 0 away from the logarithm. The unit is chosen
// before rounding: 999999 is 999.999 kB, rounds to 1000.0 and stays "1000 kB" instead of moving up
// to MB. For 1234567 the scaled value 1.234567 rounds to 1.2, and being below ten it keeps its
// decimal.
TEST(SizeText, DecimalUnitsWithOneDecimalBelowTen) {
  const std::pair<int64_t, const char*> cases[] = {
      {0, "0 B"},          {9, "9 B"},           {10, "10 B"},        {999, "999 B"},
      {1000, "1.0 kB"},    {1500, "1.5 kB"},     {15000, "15 kB"},    {999999, "1000 kB"},
      {1234567, "1.2 MB"}, {1073741824, "1.1 GB"}, {INT64_MAX, "9.2 EB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(sizeText(bytes), text) << bytes;
}

TEST(Reports, NothingBeforeIngest) {
  MemStore s;
  EXPECT_EQ(s.Reports({}).report_size(), 0);
  // With no report to offer, availableReports returns before it writes any digest.
  EXPECT_EQ(s.Reports({}).digest(), "");
  for (int type = 0; type <= 8; ++type) {
    EXPECT_EQ(s.Report(static_cast<v1::ReportType>(type)).features_size(), 0);
  }
  // A number outside the enum has no report key, which gives an empty report and no error.
  EXPECT_EQ(s.Report(static_cast<v1::ReportType>(77)).features_size(), 0);
}

TEST(Reports, ListInFixedOrderWithTheDigest) {
  MemStore s;
  testing::addFile(s, -1, "/a", 1500);
  int32_t b = testing::addFile(s, -1, "/b", 500);
  // Added in another order than the expected list, to show that the order is fixed and does not
  // follow insertion.
  s.AddReport("extension", "txt");
  s.AddReport("sizes", "<1KB");
  s.AddReport("modtime", "2024-11");
  auto available = s.Reports({});
  EXPECT_THAT(available.report(), ElementsAre(v1::REPORT_TYPE_SIZES, v1::REPORT_TYPE_MODIFIED,
                                              v1::REPORT_TYPE_EXTENSIONS));
  // 1500 + 500 = 2000 bytes, shown as "2.0 kB". The output pane holds no files yet, so it gets no
  // line.
  EXPECT_EQ(available.digest(), "2 files in the input pane, with a total size of 2.0 kB.");

  // Takes b out of the input pane as well as linking it into the output, as the two digest lines
  // expected below show.
  s.LinkRecords(v1::GRAPH_TYPE_OUTPUT, v1::GRAPH_TYPE_INPUT, -1, {b}, true);
  s.AddReport("duplicates", "h1");
  s.AddReport("duplicates", "h1");
  // Seen once, so h2 is no duplicate: it adds nothing to the total of 2 and is left out of the
  // report.
  s.AddReport("duplicates", "h2");
  available = s.Reports({});
  EXPECT_EQ(available.report(available.report_size() - 1), v1::REPORT_TYPE_DUPLICATES);
  EXPECT_EQ(available.digest(),
            "1 files in the input pane, with a total size of 1.5 kB.\n"
            "1 files in the output pane, with a total size of 500 B.\n"
            "There are 2 duplicates.");
  EXPECT_THAT(listed(s.Report(v1::REPORT_TYPE_DUPLICATES)), ElementsAre("h1=2"));
  s.AddReport("duplicates", "h2");
  s.AddReport("duplicates", "h3");
  s.AddReport("duplicates", "h3");
  s.AddReport("duplicates", "h3");
  // The counts of hashes seen more than once are summed: h1 twice, h2 now twice and h3 three times
  // make 7.
  EXPECT_THAT(s.Reports({}).digest(), ::testing::EndsWith("There are 7 duplicates."));
}

// Regression: the digest's size summed the folders' own sizes as the file
// system reports them, beside the files it counted.
TEST(Reports, TheDigestsSizeIsThatOfItsFiles) {
  MemStore s;
  // The folder brings 4096 bytes of its own. Were they counted with the file's 1500, the digest
  // would say 5.6 kB.
  const int32_t d = s.PutChild(-1, testing::namedRecord(v1::RECORD_TYPE_DIRECTORY, "/d", 4096),
                               v1::GRAPH_TYPE_INPUT);
  testing::addFile(s, d, "/d/a", 1500);
  // One count under any listed report is enough to get a digest; without it the text would be
  // empty.
  s.AddReport("extension", "txt");
  EXPECT_EQ(s.Reports({}).digest(), "1 files in the input pane, with a total size of 1.5 kB.");
  // TotalVolume itself still counts every record.
  EXPECT_EQ(TotalVolume(s, -1, v1::GRAPH_TYPE_INPUT, ""), 4096 + 1500);
}

TEST(Reports, DuplicatesAloneStillGetTheirLine) {
  MemStore s;
  s.AddReport("duplicates", "h");
  s.AddReport("duplicates", "h");
  auto available = s.Reports({});
  EXPECT_THAT(available.report(), ElementsAre(v1::REPORT_TYPE_DUPLICATES));
  // The duplicates line brings its own newline, so it leads the text when neither pane has files.
  EXPECT_EQ(available.digest(), "\nThere are 2 duplicates.");
}

// A checksum node as the hash actions write it.
MetaNode checksumNode(const char* algorithm, const char* hash) {
  // The algorithm comes first and the hash second; hashAll depends on that order.
  return MetaNode{Field::make("orvane", "checksum", ""),
                  {MetaNode{Field::make("orvane", "algorithm", algorithm), {}},
                   MetaNode{Field::make("orvane", "hash", hash), {}}}};
}

// Hashes each file, as an action does: a node and a count per checksum.
void hashAll(MemStore& s, const std::vector<std::pair<int32_t, MetaNode>>& checksums) {
  for (const auto& [id, node] : checksums) {
    s.AppendMetadata(id, node);
    // children[1] is the hash. The count is kept under the hash alone, without its algorithm.
    s.AddReport("duplicates", node.children[1].field.value);
  }
}

// Asks for the line that walks the store's checksums instead of summing the counts.
v1::PreparedFeatureAvailableRequest byAlgorithm() {
  v1::PreparedFeatureAvailableRequest request;
  request.set_duplicates_by_algorithm(true);
  return request;
}

// Regression: two identical files hashed with two algorithms read "There are
// 4 duplicates", one per file and algorithm, as if there were four copies.
TEST(Reports, DuplicateFilesAreCountedOnceWithTheirAlgorithms) {
  MemStore s;
  const int32_t a = testing::addFile(s, -1, "/a");
  const int32_t b = testing::addFile(s, -1, "/b");
  // Two hashes held by two files each make four counts, but the set of file ids holds just a and
  // b. SHA256 is recorded first, yet the algorithms are named in ascending order.
  hashAll(s, {{a, checksumNode("SHA256", "5e")}, {b, checksumNode("SHA256", "5e")},
              {a, checksumNode("MD5", "d4")}, {b, checksumNode("MD5", "d4")}});
  EXPECT_THAT(s.Reports(byAlgorithm()).digest(),
              ::testing::EndsWith("\nThere are 2 duplicate files by MD5 and SHA256."));
  // Without the request's field the line is what it always was.
  EXPECT_THAT(s.Reports({}).digest(), ::testing::EndsWith("\nThere are 4 duplicates."));
}

TEST(Reports, DuplicateFilesOfDifferentAlgorithmsAddUp) {
  MemStore s;
  const int32_t a = testing::addFile(s, -1, "/a");
  const int32_t b = testing::addFile(s, -1, "/b");
  const int32_t c = testing::addFile(s, -1, "/c");
  const int32_t d = testing::addFile(s, -1, "/d");
  const int32_t e = testing::addFile(s, -1, "/e");
  const int32_t folder = testing::addDir(s, -1, "/f");
  // The five are a, b and c by MD5 and d and e by SHA1. The XXH64 "aa" matches nothing, because
  // the algorithm is part of the key. The second CRC "ee" on e meets e itself as first holder, and
  // the folder is passed over by its type, so CRC must not be named.
  hashAll(s, {{a, checksumNode("MD5", "aa")},   {b, checksumNode("MD5", "aa")},
              {c, checksumNode("MD5", "aa")},   {d, checksumNode("SHA1", "dd")},
              {e, checksumNode("SHA1", "dd")},  {a, checksumNode("XXH64", "aa")},
              // One file holding one hash twice is no duplicate of itself,
              // nor is a hash shared under another algorithm, nor a folder.
              {e, checksumNode("CRC", "ee")},   {e, checksumNode("CRC", "ee")},
              {folder, checksumNode("CRC", "ee")}});
  EXPECT_THAT(s.Reports(byAlgorithm()).digest(),
              ::testing::EndsWith("\nThere are 5 duplicate files by MD5 and SHA1."));
}

TEST(Reports, DuplicateFilesChangedSinceLoseTheirLine) {
  MemStore s;
  const int32_t a = testing::addFile(s, -1, "/a");
  const int32_t b = testing::addFile(s, -1, "/b");
  s.AddReport("duplicates", "h");
  s.AddReport("duplicates", "h");
  // The counts say two files shared "h", but no file holds it any more.
  s.AppendMetadata(a, checksumNode("MD5", "x"));
  // Two different hashes, so the walk finds no shared pair even though the counts still give "h"
  // twice.
  s.AppendMetadata(b, checksumNode("MD5", "y"));
  const auto available = s.Reports(byAlgorithm());
  // The report is still offered, as that rests on the counts alone; only the digest's line depends
  // on the files.
  EXPECT_THAT(available.report(), ::testing::Contains(v1::REPORT_TYPE_DUPLICATES));
  EXPECT_EQ(available.digest(), "2 files in the input pane, with a total size of 2 B.");
}

TEST(Report, SortsAsEachReportIsRead) {
  ReportCounts counts;
  // "odd" is not among the size labels, so its position is -1 and it sorts ahead of the known
  // ones. Those follow the labels' own order, whatever their counts.
  counts["sizes"] = {{"<1KB", 9}, {"0", 1}, {">1GB", 3}, {"odd", 1}};
  // Sorted by value, which for year and month written this way is also the order in time.
  counts["modtime"] = {{"2024-11", 1}, {"2023-01", 5}, {"2024-02", 2}};
  // The empty value and the literal "empty" merge into one entry, 10 + 1 = 11, which goes last
  // although it has the highest count.
  counts["extension"] = {{"", 10}, {"empty", 1}, {"pdf", 3}, {"txt", 7}};
  EXPECT_THAT(listed(preparedReport(counts, v1::REPORT_TYPE_SIZES)),
              ElementsAre("odd=1", "0=1", "<1KB=9", ">1GB=3"));
  EXPECT_THAT(listed(preparedReport(counts, v1::REPORT_TYPE_MODIFIED)),
              ElementsAre("2023-01=5", "2024-02=2", "2024-11=1"));
  EXPECT_THAT(listed(preparedReport(counts, v1::REPORT_TYPE_EXTENSIONS)),
              ElementsAre("txt=7", "pdf=3", "empty=11"));
}

TEST(FeatureReport, CountsValuesAlongAWalk) {
  MemStore s;
  int32_t a = testing::addFile(s, -1, "/a");
  int32_t b = testing::addFile(s, -1, "/b");
  auto checksum = [](const char* algorithm) {
    // Without a hash this would not count as a checksum for duplicates, but a feature count reads
    // nothing beyond the given path.
    return MetaNode{Field::make("orvane", "checksum", ""),
                    {MetaNode{Field::make("orvane", "algorithm", algorithm), {}}}};
  };
  s.AppendMetadata(a, checksum("MD5"));
  s.AppendMetadata(a, checksum("SHA256"));
  s.AppendMetadata(b, checksum("MD5"));
  s.AppendMetadata(b, checksum(""));
  // The walk below follows the output graph, so both files have to be linked there to be visited.
  s.LinkRecords(v1::GRAPH_TYPE_OUTPUT, v1::GRAPH_TYPE_INPUT, -1, {a, b}, true);
  // The path goes down two levels, and the values counted are those of its last step: MD5 from
  // both files, SHA256 from one, and one empty value shown as "empty".
  Path path = makePath({{"orvane", "checksum"}, {"orvane", "algorithm"}});
  auto features = s.FeatureReport(-1, v1::GRAPH_TYPE_OUTPUT, &path);
  std::vector<std::string> out;
  for (const auto& f : features.features()) out.push_back(f.value() + "=" + std::to_string(f.count()));
  EXPECT_THAT(out, ElementsAre("MD5=2", "SHA256=1", "empty=1"));
  // Without a path there is nothing to look for, so the result is empty and no walk is made.
  EXPECT_EQ(s.FeatureReport(-1, v1::GRAPH_TYPE_OUTPUT, nullptr).features_size(), 0);
  Path name = makePath({{"orvane", "input_name"}});
  // Walking the input graph from the schema record yields a single name, its own.
  auto schemaOnly = s.FeatureReport(kSchemaId, v1::GRAPH_TYPE_INPUT, &name);
  ASSERT_EQ(schemaOnly.features_size(), 1);
  EXPECT_EQ(schemaOnly.features(0).value(), "Schema");
  // With no graph given, the walk from the same record turns up a second distinct name.
  EXPECT_EQ(s.FeatureReport(kSchemaId, v1::GRAPH_TYPE_UNSPECIFIED, &name).features_size(), 2);
}

}  // namespace
}  // namespace orvane
