/*
 * Exercises the query predicates, the size labels, the combinators and the job filter on records
 * built in memory, with no store behind them. The helpers below nest: node makes one metadata
 * node, and the helpers for times, checksums and identifications wrap such nodes in a file record.
 * The larger tests are tables of text, record and expected answer. Their loops parse each text,
 * apply the predicate to its record and print the text on failure, so a new case is normally just
 * a new row.
 */
#include "store/query.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// The type is set to file because several queries reject other types even when the path or the
// metadata would match.
Record file(std::string path, int64_t size, MetaList metadata = {}) {
  Record r;
  r.typ = v1::RECORD_TYPE_FILE;
  r.path = std::move(path);
  r.size = size;
  r.metadata = std::move(metadata);
  return r;
}

// Leaves size at 0 and metadata empty, so only the type and the path can decide a match.
Record ofType(v1::RecordType typ, std::string path = "/d/report.pdf") {
  Record r;
  r.typ = typ;
  r.path = std::move(path);
  return r;
}

MetaNode node(std::string_view ns, std::string_view name, std::string_view value,
              MetaList children = {}) {
  return MetaNode{Field::make(ns, name, value), std::move(children)};
}

// The time sits one level below a node whose own value is empty, so a Modified query matches only
// if it searches below the top level.
Record withTimes(std::string lastWrite) {
  return file("/d/a.txt", 3,
              {node("orvane_windows", "file_information_basic", "",
                    {node("orvane_windows", "LastWriteTime", std::move(lastWrite))})});
}

// Algorithm and hash are siblings under one checksum node. The Duplicates rows vary the algorithm
// while keeping the hash, and expect a match either way.
Record withChecksum(std::string algorithm, std::string hash) {
  return file("/d/a.bin", 3,
              {node("orvane", "checksum", "",
                    {node("orvane", "algorithm", std::move(algorithm)),
                     node("orvane", "hash", std::move(hash))})});
}

// Puts the same text in both the id and the puid field; passing "" gives the record that
// "Format=empty" has to match.
Record identified(std::string puid) {
  return file("/d/a.bin", 3,
              {node("orvane", "format_identification", "",
                    {node("pronom", "id", puid), node("pronom", "puid", puid),
                     node("pronom", "mime", "application/pdf")})});
}

// One identification run as the identification action appends it: one
// identification per (namespace, id) pair, in order.
MetaNode identificationRun(std::vector<std::pair<std::string, std::string>> ids) {
  MetaList identifications;
  // Keeps the order of the pairs, which the MultipleID rows depend on: fmt/2+fmt/1 must not match
  // a run that gave fmt/1 first.
  for (const auto& [ns, id] : ids) {
    identifications.push_back(node("sondrel", "identification", "",
                                   {node(ns, "id", id), node(ns, "format", "F " + id)}));
  }
  return node("orvane", "format_identification", "",
              {node("sondrel", "version", "1"),
               node("sondrel", "identifications", "", std::move(identifications))});
}

// Each run stays a top-level node of its own, so a test can tell two runs from one run with more
// identifications.
Record identifiedBy(std::vector<MetaNode> runs) { return file("/d/a.bin", 3, std::move(runs)); }

TEST(ParseQuery, MultipleIdSelectsFilesWithExactlyThoseIdsInOrder) {
  const Record twice = identifiedBy({identificationRun({{"pronom", "fmt/1"}, {"pronom", "fmt/2"}})});
  const Record once = identifiedBy({identificationRun({{"pronom", "fmt/1"}})});
  const Record three =
      identifiedBy({identificationRun({{"pronom", "fmt/1"}, {"pronom", "fmt/2"}, {"pronom", "x-fmt/3"}})});
  // Two runs: the second found both ids, the first only one.
  const Record rerun = identifiedBy({identificationRun({{"pronom", "fmt/1"}}),
                                     identificationRun({{"pronom", "fmt/1"}, {"pronom", "fmt/2"}})});
  // Ids of two namespaces in one run count per namespace, as the report does.
  const Record mixed = identifiedBy(
      {identificationRun({{"pronom", "fmt/1"}, {"other", "a"}, {"pronom", "fmt/2"}, {"other", "b"}})});
  // Differs from the file only in its type, so its row shows that matching metadata is not enough.
  Record directory = twice;
  directory.typ = v1::RECORD_TYPE_DIRECTORY;
  struct Case {
    std::string query;
    // A reference, so the records declared above must outlive the table.
    const Record& record;
    bool expected;
  };
  // A comma separates alternatives and "+" joins the ids of one, so "x-fmt/9+x-fmt/8,fmt/1+fmt/2"
  // matches through its second item. The mixed record yields fmt/1, fmt/2 for one namespace and a,
  // b for the other; fmt/1+a crosses them and fails. A stray "+" at the end makes an item that
  // matches nothing here, and the last row has the right text in a checksum, where it must not
  // count.
  const Case cases[] = {
      {"MultipleID=fmt/1+fmt/2", twice, true},
      {"MultipleID=fmt/2+fmt/1", twice, false},
      {"MultipleID=fmt/1", twice, false},
      {"MultipleID=fmt/1+fmt/2", once, false},
      {"MultipleID=fmt/1", once, true},
      {"MultipleID=fmt/1+fmt/2", three, false},
      {"MultipleID=fmt/1+fmt/2+x-fmt/3", three, true},
      {"MultipleID=x-fmt/9+x-fmt/8,fmt/1+fmt/2", twice, true},
      {"MultipleID=fmt/1+fmt/2", rerun, true},
      {"MultipleID=fmt/1", rerun, true},
      {"MultipleID=fmt/1+fmt/2", mixed, true},
      {"MultipleID=a+b", mixed, true},
      {"MultipleID=fmt/1+a", mixed, false},
      {"MultipleID=fmt/1+fmt/2", directory, false},
      {"MultipleID=", twice, false},
      {"MultipleID=+", twice, false},
      {"MultipleID=fmt/1+fmt/2+", twice, false},
      {"MultipleID=fmt/1+fmt/2", withChecksum("MD5", "fmt/1+fmt/2"), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseQuery(c.query)(c.record), c.expected) << "query \"" << c.query << "\"";
  }
}

TEST(ParseQuery, MatchesRecordsAsTheTextSays) {
  // 1024 cubed, the first size in ">1GB"; one byte less still belongs to "<1GB".
  const int64_t GiB = 1073741824;
  struct Case {
    std::string query;
    Record record;
    bool expected;
  };
  // Sizes names buckets, not upper limits: size 0 is in "0" and so fails "<1KB". One unreadable
  // value spoils the whole list, which is why "Size=12,abc" rejects size 12. Months compare whole,
  // so 2024-1 does not match a time in 2024-11. The text splits at its first "=", leaving "a=b" as
  // the value in "Mime=a=b". With "orvane:uuidv4=" the empty value accepts a field holding "x", so
  // it asks only that the field exist.
  const Case cases[] = {
      {"", ofType(v1::RECORD_TYPE_ROOT), true},
      {"", ofType(v1::RECORD_TYPE_DIRECTORY), true},
      {"Extension=pdf", file("/d/report.pdf", 1), true},
      {"Extension=pdf", ofType(v1::RECORD_TYPE_DIRECTORY, "/d/x.pdf"), false},
      {"Extension=PDF", file("/d/report.pdf", 1), false},
      {"Extension=empty", file("/d/README", 1), true},
      {"Extension=empty", file("/d/name.", 1), true},
      {"Extension=empty", file("/d.x/name", 1), true},
      {"Extension=gz", file("/d/a.tar.gz", 1), true},
      {"Extension=tar.gz", file("/d/a.tar.gz", 1), false},
      {"Extension=profile", file("/d/.profile", 1), true},
      {"Extension=txt,pdf", file("C:\\d\\a.pdf", 1), true},
      {"Size=0", file("/a", 0), true},
      {"Size=0", file("/a", 1), false},
      {"Size=12,+5", file("/a", 5), true},
      {"Size=12,abc", file("/a", 12), false},
      {"Size=", file("/a", 0), false},
      {"Size=-3", file("/a", -3), true},
      {"Sizes=0,<1KB", file("/a", 1023), true},
      {"Sizes=0,<1KB", file("/a", 0), true},
      {"Sizes=<1KB", file("/a", 0), false},
      {"Sizes=<100KB", file("/a", 1024), true},
      {"Sizes=>1GB", file("/a", GiB), true},
      {"Sizes=<1GB", file("/a", GiB), false},
      {"Sizes=<1GB", file("/a", GiB - 1), true},
      {"Sizes=<2KB", file("/a", 100), false},
      {"Sizes=<1KB,<2KB", file("/a", 100), false},
      {"Modified=2024-11", withTimes("2024-11-05T16:40:46+11:00"), true},
      {"Modified=2024-1", withTimes("2024-11-05T16:40:46+11:00"), false},
      {"Modified=2024-10,2024-11", withTimes("2024-11-05T16:40:46Z"), true},
      {"Modified=2024-11", withTimes("2024-1"), false},
      {"Modified=2024-11", file("/a", 1), false},
      {"Duplicates=abc", withChecksum("MD5", "abc"), true},
      {"Duplicates=abc", withChecksum("SHA256", "abc"), true},
      {"Duplicates=abd", withChecksum("MD5", "abc"), false},
      {"Duplicates=", withChecksum("MD5", "abc"), true},
      {"Format=fmt/18", identified("fmt/18"), true},
      {"Format=fmt/19,empty", identified(""), true},
      {"Format=empty", identified("fmt/18"), false},
      {"Mime=application/pdf", identified("fmt/18"), true},
      {"Mime", identified("fmt/18"), false},
      {"Mime=a=b", file("/a", 1, {node("pronom", "mime", "a=b")}), true},
      {":checksum=", withChecksum("MD5", "abc"), true},
      {"orvane:uuidv4=", file("/a", 1, {node("orvane", "uuidv4", "x")}), true},
      {"orvane:uuidv4=", ofType(v1::RECORD_TYPE_DIRECTORY), false},
      {"Unknown=1", file("/a", 1), false},
      {"Extension", file("/a.pdf", 1), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseQuery(c.query)(c.record), c.expected) << "query \"" << c.query << "\" on "
                                                         << c.record.path;
  }
}

TEST(SizeLabel, BucketsArePowersOf1024) {
  // Most sizes stand in pairs on either side of a limit, and each limit belongs to the next
  // bucket: 102399 is "<100KB", while 102400, which is 100 times 1024, is "<1MB".
  const std::pair<int64_t, std::string_view> cases[] = {
      {0, "0"},          {1, "<1KB"},           {1023, "<1KB"},
      {1024, "<100KB"},  {102399, "<100KB"},    {102400, "<1MB"},
      {1048575, "<1MB"}, {1048576, "<10MB"},    {10485760, "<100MB"},
      {104857600, "<1GB"}, {1073741823, "<1GB"}, {1073741824, ">1GB"},
  };
  for (const auto& [size, label] : cases) EXPECT_EQ(sizeLabel(size), label) << size;
}

TEST(Combinators, ShortCircuitAndTypes) {
  int evaluated = 0;
  // Captures the counter by reference, so copies of the function held by a combinator still add to
  // this one.
  queryFunc counting = [&](const Record&) {
    ++evaluated;
    return true;
  };
  Record r = file("/a", 1);
  EXPECT_FALSE(jointQuery(falseQuery(), counting)(r));
  EXPECT_TRUE(orQuery(trueQuery(), counting)(r));
  // Both combinators were settled by their first operand, so the second must not have run.
  EXPECT_EQ(evaluated, 0);
  // An empty list of types sets no restriction, rather than rejecting the record.
  EXPECT_TRUE(recordTypQuery({})(ofType(v1::RECORD_TYPE_ROOT)));
  EXPECT_TRUE(recordTypQuery({v1::RECORD_TYPE_FILE, v1::RECORD_TYPE_ROOT})(
      ofType(v1::RECORD_TYPE_ROOT)));
  EXPECT_FALSE(recordTypQuery({v1::RECORD_TYPE_FILE})(ofType(v1::RECORD_TYPE_ROOT)));
  EXPECT_TRUE(rootQuery()(ofType(v1::RECORD_TYPE_ROOT)));
  auto wrapped = makeWrappedQuery(
      [&](int32_t id) -> const Record* { return id == 7 ? &r : nullptr; }, trueQuery());
  EXPECT_TRUE(wrapped(7));
  // The wrapped query would accept any record, so the false comes from the lookup returning null
  // for id 8.
  EXPECT_FALSE(wrapped(8));
}

TEST(Filter, SelectsJobRecords) {
  Record puid = identified("fmt/18");
  Record dir = ofType(v1::RECORD_TYPE_DIRECTORY);
  struct Case {
    const char* filter;
    const Record* record;
    bool expected;
  };
  // The directory carries no metadata, so "" and "*" must accept without looking for a puid. The
  // prefix is case-sensitive, and "puid" without its colon selects nothing.
  const Case cases[] = {
      {"", &dir, true},
      {"*", &dir, true},
      {"puid:fmt/18", &puid, true},
      {"puid:fmt/19", &puid, false},
      {"puid", &puid, false},
      {"Extension=pdf", &puid, false},
      {"PUID:fmt/18", &puid, false},
  };
  for (const Case& c : cases) EXPECT_EQ(Filter(c.filter, *c.record), c.expected) << c.filter;
}

}  // namespace
}  // namespace orvane
