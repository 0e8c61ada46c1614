/*
 * Pins down how metadata nodes are matched, found, written, converted and shared. The lookup tests
 * build small forests and compare the values or addresses of the nodes returned, so they catch a
 * change of order as well as of choice. Some write tests run several writes on one list, so later
 * expectations depend on what earlier writes left there. The sharing tests change one copy of a
 * list and check that the other keeps its text.
 */
#include "store/metadata.h"

#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "store/store_fixture.h"

namespace orvane {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

MetaNode node(std::string_view ns, std::string_view name, std::string_view value,
              MetaList children = {}) {
  return MetaNode{Field::make(ns, name, value), std::move(children)};
}

// Leaving index out keeps it unset, and such an entry takes no part in counting.
PathEntry entry(std::string_view ns, std::string_view name, std::optional<int32_t> index = {}) {
  PathEntry e = PathEntry::make(ns, name);
  e.index = index;
  return e;
}

// Keeps the order found, so ElementsAre on the result checks pre-order as well as the choice of
// nodes.
std::vector<std::string> valuesOf(const std::vector<const MetaNode*>& nodes) {
  std::vector<std::string> out;
  for (const MetaNode* n : nodes) out.push_back(n->field.value);
  return out;
}

// The two checksum nodes differ only in the values below them, so telling them apart takes a
// contains-entry or an index.
MetaList checksums() {
  return {
      node("orvane", "checksum", "", {node("orvane", "algorithm", "MD5"),
                                      node("orvane", "hash", "md5-hash")}),
      node("orvane", "checksum", "", {node("orvane", "algorithm", "SHA256"),
                                      node("orvane", "hash", "sha-hash")}),
  };
}

// The counter is preset by hand to stand for candidates already passed, and is checked afterwards
// because the caller carries it on to the next field.
TEST(Matches, AppliesNameNamespaceValueAndIndexInTurn) {
  Field field = Field::make("ns", "name", "v");
  struct Case {
    const char* label;
    PathEntry entry;
    int32_t counter;
    bool matched;
    int32_t counterAfter;
  };
  PathEntry wrongName = entry("ns", "Name");
  // make() leaves ns unset for an empty namespace, and an unset ns accepts whatever namespace the
  // field has.
  PathEntry emptyNs = PathEntry::make("", "name");
  PathEntry otherNs = entry("other", "name");
  PathEntry emptyValue = entry("ns", "name");
  // A present but empty value is a demand, which the field's "v" fails; an unset value would
  // accept it.
  emptyValue.value = "";
  PathEntry rightValue = entry("ns", "name");
  rightValue.value = "v";
  // With index 2, a counter of 1 becomes 2 without a match, while a counter already at 2 matches
  // and stays at 2.
  PathEntry indexed = entry("ns", "name", 2);
  const Case cases[] = {
      {"name compared case-sensitively", wrongName, 0, false, 0},
      {"empty namespace matches any", emptyNs, 0, true, 0},
      {"other namespace", otherNs, 0, false, 0},
      {"present empty value demands empty", emptyValue, 0, false, 0},
      {"equal value", rightValue, 0, true, 0},
      {"index not reached counts a candidate", indexed, 1, false, 2},
      {"index reached matches without counting", indexed, 2, true, 2},
  };
  for (const Case& c : cases) {
    int32_t counter = c.counter;
    EXPECT_EQ(matches(&field, c.entry, counter), c.matched) << c.label;
    EXPECT_EQ(counter, c.counterAfter) << c.label;
  }
  int32_t counter = 0;
  EXPECT_TRUE(matches(nullptr, PathEntry::make("", ""), counter))
      << "a node without a field reads as empty texts";
}

TEST(FindMetas, SearchesAtAnyDepthAndHonoursTheIndex) {
  MetaList list = {node("", "x", "A"), node("", "y", "B", {node("", "x", "B-child")}),
                   node("", "x", "C")};
  EXPECT_THAT(valuesOf(findMetas(list, entry("", "x"))), ElementsAre("A", "B-child", "C"));
  // Reaching the index does not advance the counter, so index 0 lets through the first candidate
  // and the ones after it.
  EXPECT_THAT(valuesOf(findMetas(list, entry("", "x", 0))), ElementsAre("A", "B-child", "C"));
  // Candidates are counted per list, not over the whole search. At the top level A raises the
  // counter to 1 and C then matches; below y the count starts at 0 again, so B-child is counted
  // and passed over.
  EXPECT_THAT(valuesOf(findMetas(list, entry("", "x", 1))), ElementsAre("C"));
}

TEST(FindMetas, ContainsTestsDescendants) {
  MetaList list = checksums();
  PathEntry e = entry("orvane", "checksum");
  PathEntry sha = entry("orvane", "algorithm");
  sha.value = "SHA256";
  e.contains = std::make_shared<PathEntry>(sha);
  std::vector<const MetaNode*> found = findMetas(list, e);
  ASSERT_EQ(found.size(), 1u);
  // Compares addresses, since a lookup must hand back the stored node and not a copy of it.
  EXPECT_EQ(found[0], &list[1]);
  EXPECT_TRUE(contains(list[1], sha));
  EXPECT_FALSE(contains(list[0], sha));
}

TEST(GetMetas, ChainsEntriesThroughChildren) {
  MetaList list = checksums();
  PathEntry first = entry("orvane", "checksum");
  PathEntry sha = entry("orvane", "algorithm");
  sha.value = "SHA256";
  first.contains = std::make_shared<PathEntry>(sha);
  // The second entry is searched for below the nodes the first one chose, so the MD5 hash is ruled
  // out by its parent, not by anything in the hash node.
  Path path{first, entry("orvane", "hash")};
  EXPECT_THAT(valuesOf(getMetas(list, &path)), ElementsAre("sha-hash"));
  EXPECT_THAT(getFieldValues(list, makePath({{"orvane", "hash"}})),
              ElementsAre("md5-hash", "sha-hash"));
  EXPECT_THAT(getMetas(list, nullptr), IsEmpty());
  Path empty;
  EXPECT_THAT(getMetas(list, &empty), IsEmpty());
}

TEST(GetMetas, NothingFoundGivesNothing) {
  MetaList list = checksums();
  Path upper = makePath({{"orvane", "HASH"}});
  EXPECT_FALSE(getField(list, upper).has_value());
  EXPECT_THAT(getFieldValues(list, upper), IsEmpty());
  // No field here carries these texts, so the lookup must give nothing rather than take an unknown
  // name as a wildcard.
  Path unknown = makePath({{"never-made-namespace", "never-made-name"}});
  EXPECT_FALSE(getField(list, unknown).has_value());
}

// Nested fields of one name, looked up with a long path of that name, made each
// level search the same subtrees again: work grew with the power of the path's
// length and a small record could hold the server for hours.
TEST(GetMetas, NestedSameNamedFieldsAreSearchedOnce) {
  MetaList list;
  MetaList* place = &list;
  for (int i = 0; i < 60; ++i) {
    place->push_back(node("", "a", std::to_string(i)));
    // Each list receives one node and is not copied while place points at it, so the pointer taken
    // from edit() stays good for the next round.
    place = &place->back().children.edit();
  }
  Path path;
  for (int i = 0; i < 40; ++i) path.push_back(entry("", "a"));
  std::vector<const MetaNode*> found = getMetas(list, &path);
  // A node ends a 40-entry chain when it has at least 39 ancestors. The node with value i has i of
  // them, so 39 to 59 qualify, which makes 21, each listed once although many chains lead to the
  // deeper ones.
  ASSERT_EQ(found.size(), 21u);
  EXPECT_EQ(found.front()->field.value, "39");
  EXPECT_EQ(found.back()->field.value, "59");
}

TEST(WriteField, AppendsOverwritesOrMakesThePathsLevels) {
  MetaList list = checksums();
  // Overwriting without a path needs a single target, and checksums() already has two algorithm
  // nodes. The new one lands at the top level, outside the checksum path used further down.
  WriteField(list, nullptr, true, Field::make("orvane", "algorithm", "SHA1"));
  EXPECT_EQ(list.size(), 3u) << "two nodes found: appended, not overwritten";
  EXPECT_EQ(list.back().field.value, "SHA1");

  WriteField(list, nullptr, true, Field::make("orvane", "hash", "x"));
  EXPECT_EQ(list.size(), 4u);
  WriteField(list, nullptr, true, Field::make("orvane", "hash", "y"));
  EXPECT_EQ(list.size(), 5u) << "the hash in each checksum and the new one make three";

  // The value narrows the path to one node, which both of the next writes need. The second turns
  // MD5 into MD4, so the path would select nothing after it.
  PathEntry md5 = entry("orvane", "algorithm");
  md5.value = "MD5";
  const Path md5_algorithm = {entry("orvane", "checksum"), md5};
  WriteField(list, &md5_algorithm, false, Field::make("orvane", "note", "n"));
  EXPECT_EQ(list[0].children[0].children[0].field.value, "n") << "one node found: a child";
  WriteField(list, &md5_algorithm, true, Field::make("orvane", "algorithm", "MD4"));
  EXPECT_EQ(list[0].children[0].field.value, "MD4") << "one node found: overwritten";

  // The last entry stands for the written field itself: outer is made as a level, and the leaf
  // below it is the field, not a leaf holding another leaf.
  Path fresh = makePath({{"x", "outer"}, {"x", "leaf"}});
  WriteField(list, &fresh, false, Field::make("x", "leaf", "v"));
  EXPECT_EQ(list.back().field.nameText(), "outer");
  ASSERT_EQ(list.back().children.size(), 1u);
  EXPECT_EQ(list.back().children[0].field.value, "v");
}

TEST(WriteField, WritesNothingDeeperThanTheLimit) {
  MetaList list;
  // One entry past the limit: the field would stand at level 91. The list must stay empty, because
  // a chain cut off at level 90 would leave levels behind without the field.
  std::vector<std::pair<std::string_view, std::string_view>> pairs(kMaxMetadataDepth + 1,
                                                                   {"", "level"});
  Path too_deep = makePath(pairs);
  WriteField(list, &too_deep, false, Field::make("", "level", "x"));
  EXPECT_THAT(list, IsEmpty());
}

TEST(MakePath, SetsNamespaceAndNonNegativeIndexes) {
  // The index list may be shorter than the pairs: position 0 gets 2, -1 leaves position 1 unset,
  // and position 2 has no index given.
  Path p = makePath({{"orvane", "checksum"}, {"", "hash"}, {"x", "y"}}, {2, -1});
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[0].ns, "orvane");
  EXPECT_EQ(p[0].index, 2);
  EXPECT_FALSE(p[1].ns.has_value());
  EXPECT_FALSE(p[1].index.has_value());
  EXPECT_FALSE(p[2].index.has_value());
  EXPECT_FALSE(p[0].value.has_value());
}

TEST(FieldPathFromProto, KeepsPresenceOfEveryPart) {
  v1::FieldPath proto;
  auto* e = proto.add_entries();
  // Setting a default still marks these parts as present. The empty value and index 0 must survive
  // as present, while the empty namespace is dropped.
  e->set_namespace_("");
  e->set_name("n");
  e->set_value("");
  e->set_index(0);
  e->mutable_contains()->set_name("c");
  Path path = pathFromProto(proto);
  ASSERT_EQ(path.size(), 1u);
  EXPECT_FALSE(path[0].ns.has_value()) << "an empty namespace counts as absent";
  EXPECT_EQ(path[0].value, "");
  EXPECT_EQ(path[0].index, 0);
  ASSERT_NE(path[0].contains, nullptr);
  EXPECT_EQ(path[0].contains->name, "c");
}

TEST(MetadataProto, RoundTripsNodesWithAndWithoutFields) {
  v1::GetRecordResponse in;
  auto* m = in.add_metadata();
  m->mutable_field()->set_namespace_("a");
  m->mutable_field()->set_name("b");
  m->mutable_field()->set_value("c");
  m->add_children();  // no field
  // mutable_field() marks the field present though its texts are empty. The stored node must keep
  // this apart from the child without a field, or the bytes would differ after the round trip.
  in.add_metadata()->mutable_field();  // an empty but present field
  MetaList list = metadataFromProto(in.metadata());
  v1::GetRecordResponse out;
  metadataToProto(list, out.mutable_metadata());
  EXPECT_EQ(out.SerializeAsString(), in.SerializeAsString());
  EXPECT_FALSE(out.metadata(0).children(0).has_field());
  EXPECT_TRUE(out.metadata(1).has_field());
}

TEST(SharedMetaList, ACopySharesUntilEitherSideChanges) {
  MetaList a = checksums();
  MetaList b = a;
  ASSERT_TRUE(b[0].children.sharesWith(a[0].children));
  // a still holds this list, so push_back must first give b its own: a keeps two children and b
  // goes to three.
  b[0].children.push_back(node("orvane", "extra", "x"));
  EXPECT_FALSE(b[0].children.sharesWith(a[0].children));
  EXPECT_EQ(a[0].children.size(), 2u);
  EXPECT_EQ(b[0].children.size(), 3u);
  EXPECT_EQ(testing::metadataText(a), testing::metadataText(checksums()));
  // The sole holder changes its list in place.
  const MetaList* before = &b[0].children.list();
  b[0].children.edit().pop_back();
  EXPECT_EQ(&b[0].children.list(), before);
  // The lists below a copied level are still shared.
  MetaList deep{node("", "top", "", {node("", "mid", "", {node("", "leaf", "1")})})};
  MetaList other = deep;
  // Copies the list that holds mid; the copied mid still points at the same leaf list, so a change
  // costs one list per edited level, not the whole subtree.
  other[0].children.edit()[0].field.value = "changed";
  EXPECT_TRUE(other[0].children[0].children.sharesWith(deep[0].children[0].children));
  EXPECT_EQ(deep[0].children[0].field.value, "");
}

// Records that share a subtree (a job gives every file with the same result
// the same nodes) must each change alone, wherever a write lands.
TEST(SharedMetaList, WriteFieldChangesOnlyTheListItIsGiven) {
  const MetaList original{
      node("orvane", "format_identification", "",
           {node("sondrel", "identifications", "",
                 {node("sondrel", "identification", "", {node("pronom", "id", "fmt/1")}),
                  node("sondrel", "identification", "", {node("pronom", "id", "fmt/2")})})})};
  struct Case {
    const char* what;
    std::vector<std::pair<std::string_view, std::string_view>> path;  // empty: no path
    std::vector<int32_t> indexes;
    bool overwrite;
    Field field;
  };
  // In the second case index 1 passes over the first identification and takes the second, so the
  // id overwritten is fmt/2; -1 leaves the id entry without an index.
  const Case cases[] = {
      {"overwrite found at any depth", {}, {}, true, Field::make("pronom", "id", "x")},
      {"overwrite through a path",
       {{"sondrel", "identification"}, {"pronom", "id"}},
       {1, -1},
       true,
       Field::make("pronom", "id", "fmt/3")},
      {"append below a deep node",
       {{"sondrel", "identification"}},
       {0},
       false,
       Field::make("pronom", "basis", "b")},
      {"make a chain below a shared level",
       {{"sondrel", "identifications"}, {"x", "new"}, {"x", "newer"}},
       {},
       false,
       Field::make("x", "newer", "v")},
  };
  for (const Case& c : cases) {
    // The first case's overwrite needs exactly one ("pronom", "id"): drop
    // the second identification from both copies for it.
    MetaList a = original;
    // Must come before a's text is taken and b is copied, so that both start alike. Calling edit()
    // at both levels also splits a from original, which the later cases reuse.
    if (c.path.empty()) a[0].children.edit()[0].children.edit().pop_back();
    const std::string a_before = testing::metadataText(a);
    MetaList b = a;
    ASSERT_TRUE(b[0].children.sharesWith(a[0].children)) << c.what;
    const Path path = makePath(c.path, c.indexes);
    WriteField(b, c.path.empty() ? nullptr : &path, c.overwrite, c.field);
    EXPECT_EQ(testing::metadataText(a), a_before) << c.what;
    // A write that did nothing would leave a unchanged too, so b must be seen to differ and to
    // hold the new value.
    EXPECT_NE(testing::metadataText(b), a_before) << c.what << ": nothing written";
    EXPECT_NE(testing::metadataText(b).find(c.field.value), std::string::npos) << c.what;
  }
}

// Holders of one list on different threads: copies taken, changed and
// dropped at once must neither change the shared list nor free it early
// (the sanitizer builds check the second).
TEST(SharedMetaList, HoldersOnSeveralThreads) {
  const MetaNode shared = node("", "top", "", {node("", "a", "1", {node("", "b", "2")}), node("", "c", "3")});
  const std::string before = testing::metadataText({shared});
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&shared, t] {
      for (int i = 0; i < 2000; ++i) {
        MetaNode copy = shared;
        // Even rounds split off two levels to change b, while odd rounds just take and drop holds,
        // so copying and releasing run against each other.
        if (i % 2 == 0) copy.children.edit()[0].children.edit()[0].field.value = std::to_string(t);
        MetaNode again = copy;
      }
    });
  }
  // The threads use shared by reference, so they must end before it is read below and goes out of
  // scope.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(testing::metadataText({shared}), before);
}

}  // namespace
}  // namespace orvane
