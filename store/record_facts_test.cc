/*
 * Builds metadata trees by hand, runs ReadFacts over them and checks which facts come out and in
 * what order. The helpers node() and identification() build the trees, and text() flattens the
 * descriptive fields so that one string comparison covers them. The main test mixes own and
 * foreign nodes in a single record; the others cover a record without facts and the two name
 * lookups.
 */
#include "store/record_facts.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orvane {
namespace {

using ::testing::ElementsAre;

MetaNode node(std::string_view ns, std::string_view name, std::string_view value,
              std::vector<MetaNode> children = {}) {
  return MetaNode{Field::make(ns, name, value), std::move(children)};
}

// Builds one identification run. Each row of ids needs seven strings, in the order id, format,
// version, mime, class, basis, warning, since they are indexed without a check.
MetaNode identification(std::string_view details, std::vector<std::vector<std::string>> ids) {
  std::vector<MetaNode> list;
  for (const auto& id : ids) {
    list.push_back(node("sondrel", "identification", "",
                        {node("pronom", "id", id[0]), node("pronom", "format", id[1]),
                         node("pronom", "version", id[2]), node("pronom", "mime", id[3]),
                         node("pronom", "class", id[4]), node("pronom", "basis", id[5]),
                         node("pronom", "warning", id[6])}));
  }
  // The run also carries decoys: a "version" of its own that must not be taken for a format's
  // version, and an archive member identified as x-fmt/111 that must not appear among the file's
  // own results.
  return node("orvane", "format_identification", "",
              {node("sondrel", "signature_details", details), node("sondrel", "version", "1.0"),
               node("sondrel", "identifications", "", std::move(list)),
               node("sondrel", "member", "inner.txt",
                    {node("sondrel", "member_identifications", "",
                          {node("sondrel", "identification", "", {node("pronom", "id", "x-fmt/111")})})})});
}

// Keeps the fields' order, so a comparison checks the preorder as well as the contents.
std::string text(const std::vector<DescriptiveField>& fields) {
  std::string out;
  for (const auto& f : fields) out += std::string(f.ns) + ":" + std::string(f.name) + "=" + std::string(f.value) + ";";
  return out;
}

TEST(RecordFacts, SortsOwnFactsFromDescription) {
  Record r;
  r.typ = v1::RECORD_TYPE_FILE;
  // An own field that is no fact: it must show up neither in a fact list nor among the descriptive
  // fields.
  r.metadata.push_back(node("orvane", "input_name", "a.pdf"));
  // The write time is the second child, after an empty creation time, so it has to be found by
  // name and not by position.
  r.metadata.push_back(node("orvane_windows", "file_information_basic", "",
                            {node("orvane_windows", "CreationTime", ""),
                             node("orvane_windows", "LastWriteTime", "2024-01-02T03:04:05Z")}));
  // A field with a value and a child; both must be listed, the parent first.
  r.metadata.push_back(node("dc", "title", "Minutes", {node("dc", "language", "en")}));
  r.metadata.push_back(node("orvane", "checksum", "",
                            {node("orvane", "algorithm", "MD5"), node("orvane", "hash", "aa")}));
  // The older run, whose fmt/1 must be gone once the run added below has been read.
  r.metadata.push_back(identification("old", {{"fmt/1", "Old", "", "", "", "", ""}}));
  r.metadata.push_back(node("orvane", "uuidv4", "u-1"));
  r.metadata.push_back(identification("V122; c-2026",
                                      {{"fmt/18", "Acrobat PDF", "1.4", "application/pdf", "Page Description",
                                        "byte match", ""},
                                       {"UNKNOWN", "", "", "", "", "", "no match"}}));
  r.metadata.push_back(node("dc", "subject", "A"));
  // An empty namespace is not one of Orvane's, so this counts as descriptive.
  r.metadata.push_back(node("", "note", "plain"));
  // A node without a field: it adds no entry itself, but its child must still be reached.
  r.metadata.push_back(MetaNode{Field{}, {node("local", "shelf", "3")}});
  r.metadata.push_back(node("orvane", "checksum", "",
                            {node("orvane", "algorithm", "SHA256"), node("orvane", "hash", "bb")}));
  r.metadata.push_back(node("dc", "subject", "B"));

  RecordFacts facts;
  // Left over on purpose, to show that ReadFacts empties the lists it is given.
  facts.descriptive.push_back({"stale", "stale", "stale"});
  ReadFacts(r, facts);
  EXPECT_EQ(facts.modified, "2024-01-02T03:04:05Z");
  ASSERT_EQ(facts.checksums.size(), 2u);
  EXPECT_EQ(facts.checksums[0].algorithm, "MD5");
  EXPECT_EQ(facts.checksums[1].hash, "bb");
  ASSERT_EQ(facts.uuids.size(), 1u);
  EXPECT_EQ(facts.uuids[0].version, "v4");
  EXPECT_EQ(facts.uuids[0].value, "u-1");
  EXPECT_TRUE(facts.identified);
  ASSERT_EQ(facts.identifications.size(), 2u) << "the latest run only, members left out";
  EXPECT_EQ(facts.identifications[0].puid, "fmt/18");
  EXPECT_EQ(facts.identifications[0].format, "Acrobat PDF");
  EXPECT_EQ(facts.identifications[0].version, "1.4");
  EXPECT_EQ(facts.identifications[0].mime, "application/pdf");
  EXPECT_EQ(facts.identifications[0].format_class, "Page Description");
  EXPECT_EQ(facts.identifications[0].basis, "byte match");
  EXPECT_EQ(facts.identifications[0].signature_details, "V122; c-2026");
  EXPECT_FALSE(IsUnknownFormat(facts.identifications[0]));
  EXPECT_TRUE(IsUnknownFormat(facts.identifications[1]));
  EXPECT_EQ(facts.identifications[1].warning, "no match");
  // Own nodes between the foreign ones leave no gap, and dc:language follows its parent dc:title
  // directly. The note's empty namespace prints as nothing before the colon.
  EXPECT_EQ(text(facts.descriptive),
            "dc:title=Minutes;dc:language=en;dc:subject=A;:note=plain;local:shelf=3;dc:subject=B;");
}

TEST(RecordFacts, ARecordWithoutFactsHasNone) {
  Record r;
  // Metadata is present but holds only an own field that is no fact, so each list must stay empty,
  // descriptive included.
  r.metadata.push_back(node("orvane", "input_name", "x"));
  RecordFacts facts;
  ReadFacts(r, facts);
  EXPECT_TRUE(facts.modified.empty());
  EXPECT_FALSE(facts.identified);
  EXPECT_TRUE(facts.identifications.empty());
  EXPECT_TRUE(facts.checksums.empty());
  EXPECT_TRUE(facts.uuids.empty());
  EXPECT_TRUE(facts.descriptive.empty());
}

TEST(RecordFacts, NamesOwnNamespacesAndTypes) {
  for (std::string_view ns : {"orvane", "orvane_windows", "sondrel", "pronom"}) EXPECT_TRUE(IsOwnNamespace(ns)) << ns;
  // Matching is exact: "Orvane" differs in case, and "pronom2" shows that a shared prefix is not
  // enough.
  for (std::string_view ns : {"dc", "", "bagit", "Orvane", "pronom2"}) EXPECT_FALSE(IsOwnNamespace(ns)) << ns;
  EXPECT_EQ(RecordTypeName(v1::RECORD_TYPE_FILE), "file");
  EXPECT_EQ(RecordTypeName(v1::RECORD_TYPE_VIRTUAL_DIRECTORY), "virtual_directory");
  // A number without a case of its own falls to the default instead of failing.
  EXPECT_EQ(RecordTypeName(42), "unspecified");
}

}  // namespace
}  // namespace orvane
