/*
 * Checks what a MemStore promises its callers, from the three records a new store holds to id
 * assignment, the input and output graphs, listings, counts, walks, reports and metadata edits.
 * Most tests build a small tree through addFile and addDir, change it through the store's own
 * calls, then compare a listing flattened to "name@depth" strings or a record read back by id. New
 * records get ids from 3 upward, and many expectations lean on that order of insertion. The
 * ListingTest cases share one six-record tree whose sizes add up to 100. Tests that rename a
 * record insert another one before checking order, because the sorted order is promised from that
 * insertion on.
 */
#include "store/mem_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "store/store_fixture.h"

namespace orvane {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::addDir;
using testing::addFile;
using testing::shape;

constexpr auto kInput = v1::GRAPH_TYPE_INPUT;
constexpr auto kOutput = v1::GRAPH_TYPE_OUTPUT;
// With no graph to follow, a walk goes over the records above the roots in id order at depth 0,
// and Parent answers 0.
constexpr auto kNone = v1::GRAPH_TYPE_UNSPECIFIED;
constexpr auto kWhole = ListingMode::kWhole;
constexpr auto kPruned = ListingMode::kPruned;
constexpr auto kPage = ListingMode::kPage;

// Collects the ids of the direct children only, in listing order; grandchildren need a call on the
// child's own node.
std::vector<int32_t> childIds(const v1::ListRecordsResponse& node) {
  std::vector<int32_t> ids;
  for (const auto& c : node.children()) ids.push_back(c.id());
  return ids;
}

// Pins the contents of a new store: ids below 3 are taken by the schema and the two roots, so 3 is
// the first id without a record.
TEST(MemStore, StartsWithSchemaAndTwoRoots) {
  MemStore s;
  EXPECT_EQ(s.size(), 3);
  EXPECT_EQ(s.Get(kSchemaId)->typ, v1::RECORD_TYPE_SCHEMA);
  EXPECT_EQ(s.Get(kInputRootId)->typ, v1::RECORD_TYPE_ROOT);
  EXPECT_EQ(s.Get(kOutputRootId)->typ, v1::RECORD_TYPE_ROOT);
  EXPECT_EQ(s.Name(kInput, kSchemaId), "Schema");
  EXPECT_EQ(s.Name(kOutput, kSchemaId), "") << "an empty output_name still names the record";
  EXPECT_EQ(s.Name(kInput, kInputRootId), "Input - add content to get started");
  EXPECT_EQ(s.Name(kOutput, kOutputRootId), "Output");
  // A missing id answers with an empty name, which looks the same as a record whose name is empty;
  // Get is the call that tells the two apart.
  EXPECT_EQ(s.Name(kInput, 3), "");

  v1::GetRecordResponse schema;
  recordToProto(*s.Get(kSchemaId), &schema);
  ASSERT_EQ(schema.metadata_size(), 3);
  const v1::Metadata& times = schema.metadata(2);
  EXPECT_EQ(times.field().namespace_(), "orvane_windows");
  EXPECT_EQ(times.field().name(), "file_information_basic");
  // The size is asserted, not just expected, because reading child 3 of a shorter list would be
  // out of range.
  ASSERT_EQ(times.children_size(), 4);
  EXPECT_EQ(times.children(0).field().name(), "CreationTime");
  EXPECT_EQ(times.children(3).field().name(), "ChangeTime");
  EXPECT_FALSE(s.Get(3).has_value());
  EXPECT_FALSE(s.Get(-1).has_value());
}

// An id without a record gives no listing at all, while -1 stands for the root of the graph asked
// about. An empty root still gives a listing, just one without children.
TEST(MemStore, ListsAFreshStore) {
  MemStore s;
  EXPECT_FALSE(s.ListRecords(3, kInput, kWhole, 0, true, "", {}, {}).has_value());
  auto root = s.ListRecords(-1, kInput, kWhole, 0, true, "", {}, {});
  ASSERT_TRUE(root.has_value());
  EXPECT_EQ(root->id(), kInputRootId);
  EXPECT_EQ(root->name(), "Input - add content to get started");
  EXPECT_EQ(root->children_size(), 0);
  // Turning display names off makes a listing show the path in place of the name, and the root's
  // comes out empty.
  EXPECT_EQ(s.ListRecords(-1, kInput, kWhole, 0, false, "", {}, {})->name(), "");
  auto schema = s.ListRecords(kSchemaId, kInput, kWhole, 0, true, "", {}, {});
  ASSERT_TRUE(schema.has_value());
  EXPECT_EQ(schema->id(), kSchemaId);
  EXPECT_EQ(schema->typ(), v1::RECORD_TYPE_SCHEMA);
}

// Ids are handed out from one sequence shared by both graphs: the input file takes 3, the output
// record 4 and the child of 3 takes 5.
TEST(MemStore, PutChildGivesDenseIdsWhateverTheGraph) {
  MemStore s;
  EXPECT_EQ(addFile(s, -1, "/a"), 3);
  EXPECT_EQ(s.PutChild(-1, Record{}, kOutput), 4);
  EXPECT_EQ(s.PutChild(3, Record{}, kInput), 5);
  EXPECT_EQ(s.Parent(kOutput, 4), kOutputRootId);
  EXPECT_EQ(s.Parent(kInput, 5), 3);
  // No graph means no parent, so the answer is 0 even though record 5 does have a parent in the
  // input graph.
  EXPECT_EQ(s.Parent(kNone, 5), 0);
}

// A record put under a parent id that did not exist yet could later be given
// that id's own record as a child, closing a cycle.
TEST(MemStore, PutChildUnderAnUnknownParentStaysOutOfTheGraph) {
  MemStore s;
  // The store holds ids 0 to 2 here, so parent 3 is the very id this record is about to get.
  // Linking it would make the record its own parent.
  EXPECT_EQ(s.PutChild(3, Record{}, kInput), 3);
  EXPECT_EQ(s.PutChild(99, Record{}, kInput), 4);
  EXPECT_EQ(s.Parent(kInput, 3), 0);
  EXPECT_EQ(s.Parent(kInput, 4), 0);
  EXPECT_THAT(shape(s, kInput), ElementsAre("Input - add content to get started@0"));
  // Both records are stored and counted when no graph is named; they are merely unreachable from
  // the root.
  EXPECT_EQ(RecordCount(s, 0, kNone, "", {}), 2);
}

// Byte order puts capitals before small letters, so "B" (0x42) comes ahead of "a" (0x61) although
// it was added between "b" and "a".
TEST(MemStore, SiblingsSortByteWiseByDisplayName) {
  MemStore s;
  addFile(s, -1, "/x/b");
  addFile(s, -1, "/x/B");
  addFile(s, -1, "/x/a");
  EXPECT_THAT(shape(s, kInput),
              ElementsAre("Input - add content to get started@0", "B@1", "a@1", "b@1"));
}

TEST(MemStore, RenamedRecordsAreSortedAtTheNextInsertion) {
  MemStore s;
  int32_t a = addFile(s, -1, "/x/a");
  addFile(s, -1, "/x/m");
  // The rename leaves "z" where "a" stood, ahead of "m". Inserting "n" must therefore sort the
  // whole sibling list and not just find a slot for the newcomer, or the result would not be m, n,
  // z.
  s.UpdateField(a, nullptr, true, Field::make("orvane", "input_name", "z"));
  addFile(s, -1, "/x/n");
  EXPECT_THAT(shape(s, kInput),
              ElementsAre("Input - add content to get started@0", "m@1", "n@1", "z@1"));
}

// One record linked into both graphs can carry two names. The output listing shows the input name
// until an output_name is written, after which the two graphs differ; with display names off it
// shows the full path.
TEST(MemStore, DisplayModes) {
  MemStore s;
  int32_t id = addFile(s, -1, "/x/file.txt");
  // The file is placed under the output root as the same record, not a copy, so later edits to
  // this id show in both graphs.
  s.LinkRecords(kOutput, kInput, -1, {id}, false);
  auto plain = s.ListRecords(-1, kOutput, kWhole, 0, false, "", {}, {});
  EXPECT_EQ(plain->children(0).name(), "/x/file.txt");
  EXPECT_EQ(s.ListRecords(-1, kOutput, kWhole, 0, true, "", {}, {})->children(0).name(),
            "file.txt");
  s.UpdateField(id, nullptr, false, Field::make("orvane", "output_name", "renamed.txt"));
  EXPECT_EQ(s.ListRecords(-1, kOutput, kWhole, 0, true, "", {}, {})->children(0).name(),
            "renamed.txt");
  EXPECT_EQ(s.ListRecords(-1, kInput, kWhole, 0, true, "", {}, {})->name(),
            "Input - add content to get started");
  EXPECT_EQ(s.Name(kInput, id), "file.txt");
  EXPECT_EQ(s.Name(kOutput, id), "renamed.txt");
}

// Shared tree: the input root holds directory d and e.pdf (40); d holds a.pdf (10), b.txt (20) and
// sub, which holds c.pdf (30). All sizes add up to 100 and the three PDFs to 80, the figures the
// count tests use.
class ListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Overwriting replaces the root's one input_name, which keeps the expected listings short.
    // Appending would leave the long name first in the metadata.
    s_.UpdateField(kInputRootId, nullptr, true, Field::make("orvane", "input_name", "Input"));
    dir_ = addDir(s_, -1, "/d");
    pdf_ = addFile(s_, dir_, "/d/a.pdf", 10);
    txt_ = addFile(s_, dir_, "/d/b.txt", 20);
    sub_ = addDir(s_, dir_, "/d/sub");
    deep_ = addFile(s_, sub_, "/d/sub/c.pdf", 30);
    top_ = addFile(s_, -1, "/e.pdf", 40);
  }
  MemStore s_;
  // SetUp fills these in this order, so they hold the ids 3 to 8. A record inserted earlier in
  // SetUp would shift the literal ids the walk test expects.
  int32_t dir_, pdf_, txt_, sub_, deep_, top_;
};

// Depth is counted from the record where the listing starts, so c.pdf is at 3 from the root but at
// 1 from sub.
TEST_F(ListingTest, WholeModeListsTheSubtree) {
  EXPECT_THAT(shape(s_, kInput),
              ElementsAre("Input@0", "d@1", "a.pdf@2", "b.txt@2", "sub@2", "c.pdf@3", "e.pdf@1"));
  EXPECT_THAT(shape(s_, kInput, sub_), ElementsAre("sub@0", "c.pdf@1"));
  // Page -3 and the query are there to be ignored: both top-level children, d and e.pdf, still
  // come back.
  auto unnarrowed = s_.ListRecords(-1, kInput, kWhole, -3, true, "Extension=pdf", {}, {});
  EXPECT_EQ(unnarrowed->children_size(), 2) << "whole mode reads neither page nor query";
}

// A directory that does not match stays when something below it does. Here b.txt goes, while d and
// sub remain as the way to a.pdf and c.pdf.
TEST_F(ListingTest, QueryModePrunesToMatchesAndTheirAncestors) {
  auto listing = s_.ListRecords(-1, kInput, kPruned, 0, true, "Extension=pdf", {}, {});
  ASSERT_TRUE(listing.has_value());
  std::vector<std::string> out;
  testing::flatten(*listing, 0, out);
  EXPECT_THAT(out, ElementsAre("Input - Query: Extension=pdf@0", "d@1", "a.pdf@2", "sub@2",
                               "c.pdf@3", "e.pdf@1"));
  EXPECT_EQ(s_.ListRecords(-1, kInput, kPruned, 0, false, "Extension=pdf", {}, {})->name(), "");
  // The query is added to the name only when the listing starts at the root; from sub the node
  // keeps its plain name.
  auto fromDir = s_.ListRecords(sub_, kInput, kPruned, 0, true, "Extension=pdf", {}, {});
  EXPECT_EQ(fromDir->name(), "sub");
  EXPECT_THAT(childIds(*fromDir), ElementsAre(deep_));
  // A query without matches still returns the root, with no children. That differs from an unknown
  // id, which returns no listing.
  auto none = s_.ListRecords(-1, kInput, kPruned, 0, true, "Extension=doc", {}, {});
  EXPECT_EQ(none->children_size(), 0);
}

// Pages count from 1 and ignore the tree: matches from every level hang directly under the root,
// without children of their own. A page past the last one gives no listing instead of an empty
// one.
TEST_F(ListingTest, PageModeListsMatchesFlatUnderTheRoot) {
  auto files = s_.ListRecords(sub_, kInput, kPage, 1, true, "", {v1::RECORD_TYPE_FILE}, {});
  ASSERT_TRUE(files.has_value());
  EXPECT_EQ(files->id(), kInputRootId) << "the root, whatever id was asked";
  EXPECT_THAT(childIds(*files), ElementsAre(pdf_, txt_, deep_, top_));
  for (const auto& c : files->children()) EXPECT_EQ(c.children_size(), 0);
  auto pdfs = s_.ListRecords(-1, kInput, kPage, 1, true, "Extension=pdf", {}, {});
  EXPECT_THAT(childIds(*pdfs), ElementsAre(pdf_, deep_, top_));
  EXPECT_FALSE(s_.ListRecords(-1, kInput, kPage, 2, true, "", {}, {}).has_value());
}

// The filter asks for files, yet an added record of type ROOT is listed too. The graph's own root
// is not among the children, since it is already the node that holds them.
TEST_F(ListingTest, PageModeListsOtherRootTypedRecords) {
  Record extraRoot;
  extraRoot.typ = v1::RECORD_TYPE_ROOT;
  extraRoot.path = "zz-root";
  int32_t root = s_.PutChild(-1, extraRoot, kInput);
  auto files = s_.ListRecords(-1, kInput, kPage, 1, true, "", {v1::RECORD_TYPE_FILE}, {});
  EXPECT_THAT(childIds(*files), ElementsAre(pdf_, txt_, deep_, top_, root));
}

// The reply keeps one slot for each requested path, so a caller can pair answers with requests by
// position. The path that finds nothing yields an empty field in slot 1 instead of moving slot 2
// up.
TEST_F(ListingTest, FieldsCarryOneEntryPerPath) {
  std::vector<Path> fields = {makePath({{"orvane", "input_name"}}),
                              makePath({{"orvane", "no_such_field"}}),
                              makePath({{"", "input_name"}})};
  auto listing = s_.ListRecords(pdf_, kInput, kWhole, 0, true, "", {}, fields);
  ASSERT_EQ(listing->fields_size(), 3);
  EXPECT_EQ(listing->fields(0).value(), "a.pdf");
  EXPECT_EQ(listing->fields(1).ByteSizeLong(), 0u);
  // An empty namespace in a path matches any namespace, and the field that comes back carries the
  // one actually stored.
  EXPECT_EQ(listing->fields(2).namespace_(), "orvane");
}

TEST_F(ListingTest, CountsAndVolumes) {
  struct Case {
    int32_t start;
    v1::GraphType graph;
    std::string query;
    std::vector<int32_t> types;
    int32_t count;
    int64_t volume;
  };
  // The starting record counts itself: from the root that is 1 + 6 = 7, from sub it is sub and
  // c.pdf, and the output graph has only its root. Start 0 without a graph counts the 6 records
  // above the roots. The type filter narrows the count alone, since TotalVolume takes none. An
  // unknown start and the query "Size=abc" both give zero instead of failing.
  const Case cases[] = {
      {-1, kInput, "", {}, 7, 100},
      {-1, kInput, "", {v1::RECORD_TYPE_FILE}, 4, 100},
      {-1, kInput, "Extension=pdf", {}, 3, 80},
      {sub_, kInput, "", {}, 2, 30},
      {0, kNone, "", {}, 6, 100},
      {-1, kOutput, "", {}, 1, 0},
      {999, kInput, "", {}, 0, 0},
      {-1, kInput, "Size=abc", {}, 0, 0},
  };
  for (const Case& c : cases) {
    // Names the failing row, as every row goes through the same two expectations.
    SCOPED_TRACE(c.query + " from " + std::to_string(c.start));
    EXPECT_EQ(RecordCount(s_, c.start, c.graph, c.query, c.types), c.count);
    EXPECT_EQ(TotalVolume(s_, c.start, c.graph, c.query), c.volume);
  }
}

TEST(MemStore, VolumeSaturatesRatherThanWrapping) {
  MemStore s;
  // Each file alone has the largest size an int64_t can hold, so a plain sum would already
  // overflow at the second one.
  for (int i = 0; i < 2; ++i) addFile(s, -1, "/big" + std::to_string(i), INT64_MAX);
  EXPECT_EQ(TotalVolume(s, -1, kInput, ""), INT64_MAX);
}

// Preorder means a record is visited before its children, siblings in listing order. The error at
// c.pdf becomes the result of Walk and keeps e.pdf, next in line, from being visited.
TEST_F(ListingTest, WalkVisitsInPreorderAndStopsAtTheFirstError) {
  std::vector<std::pair<int32_t, int32_t>> seen;
  Status s = s_.Walk(-1, kInput, [&](const Record&, int32_t id, int32_t depth) {
    seen.push_back({id, depth});
    return id == deep_ ? Status::Error("stop here") : Status();
  });
  EXPECT_EQ(s.message(), "stop here");
  EXPECT_THAT(seen, ElementsAre(std::pair{kInputRootId, 0}, std::pair{dir_, 1}, std::pair{pdf_, 2},
                                std::pair{txt_, 2}, std::pair{sub_, 2}, std::pair{deep_, 3}));
  std::vector<int32_t> all;
  // Without a graph the two roots and the schema are left out, so the ids run from 3 to 8.
  EXPECT_TRUE(s_.Walk(-1, kNone, [&](const Record&, int32_t id, int32_t depth) {
                  EXPECT_EQ(depth, 0);
                  all.push_back(id);
                  return Status();
                }).ok());
  EXPECT_THAT(all, ElementsAre(3, 4, 5, 6, 7, 8));
  // Starting at an id without a record is not an error: the callback is not called and the status
  // is ok.
  EXPECT_TRUE(s_.Walk(500, kInput, [](const Record&, int32_t, int32_t) {
                  ADD_FAILURE() << "visited a record outside the store";
                  return Status();
                }).ok());
}

// A callback may insert records and replace the one it is visiting while the walk goes on, so Walk
// must not depend on storage that such calls can move.
TEST_F(ListingTest, WalkCallbacksMayUseTheStore) {
  Status s = s_.Walk(-1, kInput, [&](const Record& r, int32_t id, int32_t) {
    if (id == dir_) s_.PutChild(-1, Record{}, kOutput);
    // A change goes through the store, which notes it for a workspace.
    Record changed = r;
    changed.size += 1;
    s_.UpdateRecord(id, std::move(changed));
    return Status();
  });
  EXPECT_TRUE(s.ok());
  // The size went from 10 to 11, which also shows that replacing a record during the walk does not
  // get it visited twice.
  EXPECT_EQ(s_.Get(pdf_)->size, 11);
  // Three initial records, six from SetUp and the one put into the output graph make 10.
  EXPECT_EQ(s_.size(), 10);
}

// The schema record stays whatever is written to its id, while a root may be replaced. An id past
// the end is ignored and does not make the store grow.
TEST(MemStore, UpdateRecordNeverReplacesTheSchema) {
  MemStore s;
  Record replacement;
  replacement.path = "/new";
  s.UpdateRecord(kSchemaId, replacement);
  EXPECT_EQ(s.Get(kSchemaId)->typ, v1::RECORD_TYPE_SCHEMA);
  s.UpdateRecord(kInputRootId, replacement);
  EXPECT_EQ(s.Get(kInputRootId)->path, "/new");
  s.UpdateRecord(7, replacement);
  EXPECT_EQ(s.size(), 3);
}

TEST(MemStore, IdsFilterRecordsAboveTheRoots) {
  MemStore s;
  addFile(s, -1, "/a");
  int32_t b = addFile(s, -1, "/b");
  // Parent 99 does not exist, so this record belongs to neither graph; Ids still returns its id,
  // 5, because it goes over the records and not the graph.
  s.PutChild(99, Record{}, kInput);
  s.UpdateField(b, nullptr, false, Field::make("pronom", "puid", "fmt/18"));
  // An empty query and "*" both select everything above the roots.
  EXPECT_THAT(s.Ids(""), ElementsAre(3, 4, 5));
  EXPECT_THAT(s.Ids("*"), ElementsAre(3, 4, 5));
  EXPECT_THAT(s.Ids("puid:fmt/18"), ElementsAre(b));
  EXPECT_THAT(s.Ids("Extension=pdf"), IsEmpty());
}

// Reports count how often each value was added under a key, and an empty value is counted like any
// other. Contents are kept by id without needing a record, and a second put replaces the first.
TEST(MemStore, ReportsAndContents) {
  MemStore s;
  s.AddReport("sizes", "<1KB");
  s.AddReport("sizes", "<1KB");
  s.AddReport("extension", "");
  auto reports = s.reports();
  EXPECT_EQ(reports["sizes"]["<1KB"], 2);
  EXPECT_EQ(reports["extension"][""], 1);
  EXPECT_FALSE(s.Contents(3).has_value());
  s.PutContents(3, "first");
  s.PutContents(3, "second");
  EXPECT_EQ(s.Contents(3), VirtualContents(std::string("second")));
}

// What the prepared reports answer, as one text to compare.
std::string reportAnswers(MemStore& s) {
  std::string out = s.Reports(v1::PreparedFeatureAvailableRequest()).ShortDebugString() + "\n";
  // Protobuf enum numbers may have gaps, so values between the minimum and maximum are checked
  // before the cast.
  for (int type = v1::ReportType_MIN; type <= v1::ReportType_MAX; ++type) {
    if (!v1::ReportType_IsValid(type)) continue;
    out += s.Report(static_cast<v1::ReportType>(type)).ShortDebugString() + "\n";
  }
  return out;
}

// Taking back has to leave the store as if the value had never been added. Starting from fmt/1
// twice and fmt/2 once, one take-back of each leaves fmt/1 at 1 and no fmt/2 entry, the same as a
// store that saw fmt/1 once.
TEST(MemStore, ACountTakenBackToZeroGoesWithItsKeyWhenThatEmpties) {
  MemStore s;
  for (const char* id : {"fmt/1", "fmt/1", "fmt/2"}) s.AddReport("id", id);
  s.AddReport("multiple", "fmt/1+fmt/2");
  MemStore once;
  once.AddReport("id", "fmt/1");

  s.TakeBackReport("id", "fmt/1");
  s.TakeBackReport("id", "fmt/2");
  s.TakeBackReport("multiple", "fmt/1+fmt/2");
  EXPECT_EQ(s.reports(), once.reports());
  // A key left behind with an empty map would make the two report maps unequal, so the key must go
  // with its last value.
  EXPECT_EQ(s.reports().count("multiple"), 0u);
  EXPECT_EQ(reportAnswers(s), reportAnswers(once));
}

// A value a client's own node carries was never counted: taking it back must
// not eat the count a later result adds.
TEST(MemStore, ACountNeverGoesBelowZero) {
  MemStore s;
  s.AddReport("id", "fmt/1");
  s.TakeBackReport("id", "fmt/1");
  // Were the count to drop to -1 here, the AddReport further down would bring it to 0 and the
  // final check for 1 would fail.
  s.TakeBackReport("id", "fmt/1");
  s.TakeBackReport("id", "never counted");
  s.TakeBackReport("no such key", "fmt/1");
  EXPECT_TRUE(s.reports().empty());
  s.AddReport("id", "fmt/1");
  EXPECT_EQ(s.reports()["id"]["fmt/1"], 1);
}

// Builds a metadata node without children, for the tests that replace nodes.
MetaNode leaf(std::string_view ns, std::string_view name, std::string_view value) {
  return MetaNode{Field::make(ns, name, value), {}};
}

// Every node the predicate accepts is taken out and returned in its old order, and the new node
// goes in at the place of the first. The uuidv4 node between the two old ones therefore ends up
// after the new one.
TEST(MemStore, ReplaceMetadataPutsTheNodeWhereTheFirstEarlierOneStood) {
  MemStore s;
  const int32_t id = addFile(s, -1, "/x/a");
  s.AppendMetadata(id, leaf("orvane", "format_identification", "first"));
  s.AppendMetadata(id, leaf("orvane", "uuidv4", "u"));
  s.AppendMetadata(id, leaf("orvane", "format_identification", "second"));
  const auto identification = [](const MetaNode& n) { return n.field.nameText() == "format_identification"; };

  const std::vector<MetaNode> taken =
      s.ReplaceMetadata(id, identification, leaf("orvane", "format_identification", "new"));
  EXPECT_EQ(testing::metadataText(taken),
            "orvane:format_identification=first{}orvane:format_identification=second{}");
  EXPECT_EQ(testing::metadataText(s.Get(id)->metadata),
            "orvane:input_name=a{}orvane:format_identification=new{}orvane:uuidv4=u{}");

  // With nothing to replace, the new node is appended and the returned list is empty.
  const int32_t none = addFile(s, -1, "/x/b");
  EXPECT_THAT(s.ReplaceMetadata(none, identification, leaf("orvane", "format_identification", "new")),
              IsEmpty());
  EXPECT_EQ(testing::metadataText(s.Get(none)->metadata),
            "orvane:input_name=b{}orvane:format_identification=new{}");

  // An id without a record changes nothing; the size stays at 3 + 2 files = 5.
  EXPECT_THAT(s.ReplaceMetadata(99, identification, leaf("orvane", "format_identification", "new")),
              IsEmpty());
  EXPECT_EQ(s.size(), 5);
}

// Changing input_name through ReplaceMetadata must mark the sibling order stale just as
// UpdateField does, or "z" would keep the place of "a".
TEST(MemStore, ARecordRenamedByAReplacedNodeIsSortedAtTheNextInsertion) {
  MemStore s;
  const int32_t a = addFile(s, -1, "/x/a");
  addFile(s, -1, "/x/m");
  s.ReplaceMetadata(
      a, [](const MetaNode& n) { return n.field.nameText() == "input_name"; },
      leaf("orvane", "input_name", "z"));
  addFile(s, -1, "/x/n");
  EXPECT_THAT(shape(s, kInput),
              ElementsAre("Input - add content to get started@0", "m@1", "n@1", "z@1"));
}

TEST(UpdateField, WritesAsThePathSays) {
  MemStore s;
  int32_t id = addFile(s, -1, "/a");
  Field dup = Field::make("orvane", "dup", "1");
  s.UpdateField(id, nullptr, false, dup);
  s.UpdateField(id, nullptr, false, dup);
  // Overwriting needs exactly one match. Two are present, so the value 3 is added after them.
  s.UpdateField(id, nullptr, true, Field::make("orvane", "dup", "3"));
  EXPECT_EQ(getFieldValues(s.Get(id)->metadata, makePath({{"orvane", "dup"}})),
            (std::vector<std::string>{"1", "1", "3"}))
      << "a field found twice is appended to, not replaced";

  // One match is replaced where it stands, so the name remains the first node.
  s.UpdateField(id, nullptr, true, Field::make("orvane", "input_name", "b"));
  EXPECT_EQ(s.Get(id)->metadata.front().field.value, "b");

  Path deep = makePath({{"x", "outer"}, {"x", "middle"}, {"x", "leaf"}});
  // None of the three levels exists yet, so outer and middle are created from the path and the
  // field itself becomes the third level.
  s.UpdateField(id, &deep, false, Field::make("x", "leaf", "v1"));
  // Holds the record for as long as outer refers into it; a reference into the result of a passing
  // Get call could dangle.
  Record written = *s.Get(id);
  const MetaNode& outer = written.metadata.back();
  EXPECT_EQ(outer.field.nameText(), "outer");
  ASSERT_EQ(outer.children.size(), 1u);
  EXPECT_EQ(outer.children[0].children[0].field.value, "v1");

  // The path is built again because each entry looks up its names when it is made. Entries made
  // before these names were first stored may hold no symbol and would then match nothing.
  deep = makePath({{"x", "outer"}, {"x", "middle"}, {"x", "leaf"}});
  s.UpdateField(id, &deep, true, Field::make("x", "leaf", "v2"));
  EXPECT_EQ(s.Get(id)->metadata.back().children[0].children[0].field.value, "v2");
  // Without overwriting, a path that finds one node adds the field as its child, so "note" lands
  // below "leaf".
  s.UpdateField(id, &deep, false, Field::make("x", "note", "n"));
  EXPECT_EQ(s.Get(id)->metadata.back().children[0].children[0].children[0].field.value, "n");

  Path empty;
  size_t before = s.Get(id)->metadata.size();
  // An empty path names no place, unlike a null path, which means the top level; nothing is
  // written.
  s.UpdateField(id, &empty, false, Field::make("x", "y", "z"));
  EXPECT_EQ(s.Get(id)->metadata.size(), before);
  // Ids out of range on either side are ignored. These two calls pass simply by returning.
  s.UpdateField(9999, nullptr, false, dup);
  s.UpdateField(-5, nullptr, false, dup);
}

// Writing output_location on the output root also sets its display name. The second write must
// replace that name, so exactly one output_name may remain.
TEST(UpdateField, OutputLocationRenamesTheOutputRoot) {
  MemStore s;
  s.UpdateField(kOutputRootId, nullptr, true, Field::make("orvane", "output_location", "/tmp/out"));
  EXPECT_EQ(s.Name(kOutput, kOutputRootId), "Output - /tmp/out");
  s.UpdateField(kOutputRootId, nullptr, true, Field::make("orvane", "output_location", "/srv/b"));
  EXPECT_EQ(s.Name(kOutput, kOutputRootId), "Output - /srv/b");
  EXPECT_EQ(
      getFieldValues(s.Get(kOutputRootId)->metadata, makePath({{"orvane", "output_name"}})).size(),
      1u);
}

// A path of many levels could grow a record's metadata deeper than any reply
// can carry, and deeper on every call until lookups exhausted the stack.
TEST(UpdateField, RefusesFieldsDeeperThanAReplyCanCarry) {
  MemStore s;
  int32_t id = addFile(s, -1, "/a");
  std::vector<std::pair<std::string_view, std::string_view>> pairs(kMaxMetadataDepth + 5,
                                                                   {"", "level"});
  Path tooDeep = makePath(pairs);
  s.UpdateField(id, &tooDeep, false, Field::make("", "level", "x"));
  EXPECT_EQ(s.Get(id)->metadata.size(), 1u) << "nothing, not even a partial chain";

  // Exactly the maximum depth is still accepted, which pins the limit from both sides.
  pairs.resize(kMaxMetadataDepth);
  Path fits = makePath(pairs);
  s.UpdateField(id, &fits, false, Field::make("", "leaf", "x"));
  Record written = *s.Get(id);
  const MetaNode* n = &written.metadata.back();
  int depth = 1;
  // Follows the last child downward, counting the top-level node as 1, so the count equals the
  // depth of the field just written.
  while (!n->children.empty()) {
    n = &n->children.back();
    ++depth;
  }
  EXPECT_EQ(depth, kMaxMetadataDepth);
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

TEST(MemStore, VisitsTheRecordsGivenInTheirOrder) {
  MemStore s;
  const int32_t a = testing::addFile(s, -1, "/in/a");
  const int32_t b = testing::addFile(s, -1, "/in/b");
  std::vector<std::string> seen;
  // Ids are visited as given, so b comes twice, and 99 and -1 are skipped without an error. The
  // depth is 0 for each, since no graph is followed.
  ASSERT_TRUE(s.Visit({b, 99, a, -1, b}, [&](const Record& r, int32_t id, int32_t depth) {
                 seen.push_back(r.path + "#" + std::to_string(id) + "@" + std::to_string(depth));
                 return Status();
               }).ok());
  EXPECT_THAT(seen, ::testing::ElementsAre("/in/b#4@0", "/in/a#3@0", "/in/b#4@0"));
  seen.clear();
  const Status stopped = s.Visit({a, b}, [&](const Record& r, int32_t, int32_t) {
    seen.push_back(r.path);
    // Stop ends the visit after the first record but counts as success, whereas an Error is handed
    // back to the caller.
    return Status::Stop();
  });
  EXPECT_TRUE(stopped.ok());
  EXPECT_EQ(seen.size(), 1u);
  const Status failed = s.Visit({a, b}, [&](const Record&, int32_t, int32_t) { return Status::Error("no"); });
  EXPECT_EQ(failed.message(), "no");
}

TEST(MemStore, EditsMetadataInPlaceAndNotesIt) {
  MemStore s;
  s.TrackChanges();
  const int32_t dir = testing::addDir(s, -1, "/in");
  const int32_t b = testing::addFile(s, dir, "/in/b");
  const int32_t c = testing::addFile(s, dir, "/in/c");
  // Takes away the notes left by the three insertions, so that the next TakeChanges shows the edit
  // alone.
  s.TakeChanges([](MemStore::Changes&, const MemStore::ChangeView&) {});
  s.EditMetadata(b, [](MetaList& list) { list.push_back(MetaNode{Field::make("dc", "title", "B"), {}}); });
  // For an unknown id the callback must not run at all, as there is no list to hand it.
  s.EditMetadata(99, [](MetaList&) { ADD_FAILURE() << "no record 99"; });
  EXPECT_EQ(testing::metadataText(s.Get(b)->metadata), "orvane:input_name=b{}dc:title=B{}");
  std::vector<int32_t> changed;
  s.TakeChanges([&](MemStore::Changes& changes, const MemStore::ChangeView&) {
    changed = changes.metadata;
    // An edit to metadata is noted under metadata only and does not mark the whole record as
    // changed.
    EXPECT_TRUE(changes.records.empty());
  });
  EXPECT_THAT(changed, ::testing::ElementsAre(b));

  // A name changed by an edit orders the siblings anew.
  s.EditMetadata(b, [](MetaList& list) { list[0].field.value = "z"; });
  // This insertion is what sorts the siblings, so the record renamed to "z" moves behind "c".
  testing::addFile(s, dir, "/in/a");
  EXPECT_THAT(testing::shape(s, v1::GRAPH_TYPE_INPUT),
              ::testing::ElementsAre("Input - add content to get started@0", "in@1", "a@2", "c@2",
                                     "z@2"));
  (void)c;
}

}  // namespace
}  // namespace orvane
