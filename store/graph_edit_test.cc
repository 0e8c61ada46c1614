/*
 * Checks how records move between and within the input and output graphs of an in-memory store.
 * The fixture builds a small input tree, a test edits it through the store or through Flatten and
 * NewParent, and the outcome is mostly compared as a list from shape, where "f1@2" is the record
 * f1 at depth 2. Listing order matters in these comparisons, since some edits sort siblings and
 * others do not.
 */
#include "store/graph_edit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "store/store_fixture.h"

namespace orvane {
namespace {

using ::testing::ElementsAre;
using testing::addDir;
using testing::addFile;
using testing::shape;

constexpr auto kInput = v1::GRAPH_TYPE_INPUT;
constexpr auto kOutput = v1::GRAPH_TYPE_OUTPUT;
constexpr auto kNone = v1::GRAPH_TYPE_UNSPECIFIED;

// Starts with an empty output graph and the input Input@0, d@1, f1@2, f2@2, g@1, which original_
// keeps so that a test can show the input is unchanged or restored.
class GraphEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s_.UpdateField(kInputRootId, nullptr, true, Field::make("orvane", "input_name", "Input"));
    dir_ = addDir(s_, -1, "/d");
    f1_ = addFile(s_, dir_, "/d/f1");
    f2_ = addFile(s_, dir_, "/d/f2");
    other_ = addFile(s_, -1, "/g");
    original_ = shape(s_, kInput);
  }
  // The last argument makes this a move: the records leave the input graph. With false they stay
  // in both.
  void toOutput(std::vector<int32_t> ids) { s_.LinkRecords(kOutput, kInput, -1, ids, true); }
  void toInput(std::vector<int32_t> ids) { s_.LinkRecords(kInput, kOutput, -1, ids, true); }

  MemStore s_;
  int32_t dir_, f1_, f2_, other_;
  std::vector<std::string> original_;
};

TEST_F(GraphEditTest, SendingOutAndBackRestoresTheInput) {
  toOutput({dir_, f1_, f2_});
  EXPECT_THAT(shape(s_, kInput), ElementsAre("Input@0", "g@1"));
  EXPECT_THAT(shape(s_, kOutput), ElementsAre("Output@0", "d@1", "f1@2", "f2@2"));
  toInput({dir_, f1_, f2_});
  EXPECT_EQ(shape(s_, kInput), original_);
  EXPECT_THAT(shape(s_, kOutput), ElementsAre("Output@0"));
}

// The output has d and both files when f1 alone goes back. Since d is no longer in the input it is
// linked there again, and it also stays in the output, where it still holds f2.
TEST_F(GraphEditTest, SendingBackOnlyFilesBringsTheirDirectory) {
  toOutput({dir_, f1_, f2_});
  toInput({f1_});
  EXPECT_THAT(shape(s_, kInput), ElementsAre("Input@0", "d@1", "f1@2", "g@1"));
  EXPECT_THAT(shape(s_, kOutput), ElementsAre("Output@0", "d@1", "f2@2"));
}

// The directory was not sent along, so f1 lands directly under the output root at depth 1.
TEST_F(GraphEditTest, SendingSomeFilesLeavesTheDirectory) {
  toOutput({f1_});
  EXPECT_THAT(shape(s_, kInput), ElementsAre("Input@0", "d@1", "f2@2", "g@1"));
  EXPECT_THAT(shape(s_, kOutput), ElementsAre("Output@0", "f1@1"));
}

// f1 already has a place in the output graph, so naming another parent does not move it, whether
// the source is no graph or the input.
TEST_F(GraphEditTest, SendingAgainLeavesARecordWhereItIs) {
  int32_t folder = s_.PutChild(-1, testing::namedRecord(v1::RECORD_TYPE_VIRTUAL_DIRECTORY, "v"),
                               kOutput);
  toOutput({f1_});
  s_.LinkRecords(kOutput, kNone, folder, {f1_}, false);
  EXPECT_THAT(shape(s_, kOutput), ElementsAre("Output@0", "f1@1", "v@1"));
  s_.LinkRecords(kOutput, kInput, folder, {f1_}, false);
  EXPECT_THAT(shape(s_, kOutput), ElementsAre("Output@0", "f1@1", "v@1"));
}

TEST_F(GraphEditTest, CopyingKeepsTheOrigin) {
  s_.LinkRecords(kOutput, kInput, -1, {dir_, f1_}, false);
  EXPECT_EQ(shape(s_, kInput), original_);
  EXPECT_THAT(shape(s_, kOutput), ElementsAre("Output@0", "d@1", "f1@2"));
}

// Here d is in neither graph when f1 goes back, so there is no place to return it to, and f1 still
// leaves the output.
TEST_F(GraphEditTest, UnlinkedDirectoryLeavesReturningFilesInNeitherGraph) {
  toOutput({f1_});
  s_.UnlinkRecords(kInput, {dir_, f2_});
  EXPECT_THAT(shape(s_, kInput), ElementsAre("Input@0", "g@1"));
  toInput({f1_});
  EXPECT_THAT(shape(s_, kInput), ElementsAre("Input@0", "g@1"));
  EXPECT_THAT(shape(s_, kOutput), ElementsAre("Output@0"));
}

TEST_F(GraphEditTest, IdsOutsideTheStoreAreDropped) {
  toOutput({f1_, 9999, -7});
  EXPECT_THAT(shape(s_, kOutput), ElementsAre("Output@0", "f1@1"));
  // With an unknown parent the move must stop before it takes f2 out of the input, or the record
  // would be lost from both graphs.
  s_.LinkRecords(kOutput, kInput, 9999, {f2_}, true);
  EXPECT_THAT(shape(s_, kInput), ElementsAre("Input@0", "d@1", "f2@2", "g@1"))
      << "a parent outside the store changes nothing";
  s_.UnlinkRecords(kOutput, {-1, 12345});
  Flatten(s_, kOutput, 9999);
  NewParent(s_, kOutput, -3, {});
  s_.Up(kOutput, 9999);
  s_.Down(kOutput, -1);
  EXPECT_THAT(shape(s_, kOutput), ElementsAre("Output@0", "f1@1"));
}

// Attaching records under a parent picked by the caller closed cycles through
// the contract (the parent itself, its ancestors, the root), after which every
// walk, listing and count ran until the stack ran out.
TEST_F(GraphEditTest, AttachingUnderOwnDescendantsIsRefused) {
  // f1 lies inside d, so putting d under f1 would make a loop of the two; f1 under itself and the
  // root under f1 would be loops too.
  s_.LinkRecords(kInput, kNone, f1_, {dir_, f1_, kInputRootId}, false);
  EXPECT_EQ(shape(s_, kInput), original_);
  s_.AttachChild(f1_, dir_, kInput);
  s_.AttachChild(f1_, kInputRootId, kInput);
  EXPECT_EQ(shape(s_, kInput), original_);
  s_.LinkRecords(kOutput, kInput, kOutputRootId, {kOutputRootId, kInputRootId}, false);
  EXPECT_THAT(shape(s_, kOutput), ElementsAre("Output@0"));
}

// PutChild keeps siblings sorted by name, but Flatten appends: a and b come after c. Adding "0"
// then sorts the whole list, which gives 0, a, b, c.
TEST_F(GraphEditTest, FlattenMovesChildrenUpUnsorted) {
  int32_t c = s_.PutChild(-1, testing::namedRecord(v1::RECORD_TYPE_FILE, "c"), kOutput);
  int32_t v = s_.PutChild(-1, testing::namedRecord(v1::RECORD_TYPE_VIRTUAL_DIRECTORY, "v"),
                          kOutput);
  s_.PutChild(v, testing::namedRecord(v1::RECORD_TYPE_FILE, "b"), kOutput);
  s_.PutChild(v, testing::namedRecord(v1::RECORD_TYPE_FILE, "a"), kOutput);
  Flatten(s_, kOutput, v);
  EXPECT_THAT(shape(s_, kOutput), ElementsAre("Output@0", "c@1", "a@1", "b@1"));
  EXPECT_EQ(s_.Parent(kOutput, v), 0);
  s_.PutChild(-1, testing::namedRecord(v1::RECORD_TYPE_FILE, "0"), kOutput);
  EXPECT_THAT(shape(s_, kOutput), ElementsAre("Output@0", "0@1", "a@1", "b@1", "c@1"));
  // A record without children is simply taken out of the graph.
  Flatten(s_, kOutput, c);
  EXPECT_THAT(shape(s_, kOutput), ElementsAre("Output@0", "0@1", "a@1", "b@1"));
  Flatten(s_, kOutput, kOutputRootId);
  EXPECT_EQ(shape(s_, kOutput).size(), 4u);
}

TEST_F(GraphEditTest, NewParentWrapsTheRecordInAFolderNamedAfterIt) {
  int32_t photo = s_.PutChild(-1, testing::namedRecord(v1::RECORD_TYPE_FILE, "photo.jpg"),
                              kOutput);
  s_.PutChild(-1, testing::namedRecord(v1::RECORD_TYPE_FILE, "zebra"), kOutput);
  s_.PutChild(-1, testing::namedRecord(v1::RECORD_TYPE_FILE, "alpha"), kOutput);
  NewParent(s_, kOutput, photo, {});
  EXPECT_THAT(shape(s_, kOutput),
              ElementsAre("Output@0", "alpha@1", "photo@1", "photo.jpg@2", "zebra@1"));
  // The record keeps its name and its parent is now the first wrapper, so the second "photo" goes
  // inside the first and the file sinks to depth 3.
  NewParent(s_, kOutput, photo, {});
  EXPECT_THAT(shape(s_, kOutput), ElementsAre("Output@0", "alpha@1", "photo@1", "photo@2",
                                              "photo.jpg@3", "zebra@1"));
  auto folder = s_.Get(s_.Parent(kOutput, photo));
  EXPECT_EQ(folder->typ, v1::RECORD_TYPE_VIRTUAL_DIRECTORY);
  EXPECT_EQ(folder->size, 0);
  EXPECT_TRUE(folder->metadata.empty());
  // The store's size shows that NewParent returns before it creates the folder, which a look at
  // the graph alone might miss.
  size_t before = s_.size();
  NewParent(s_, kOutput, kOutputRootId, {});
  EXPECT_EQ(static_cast<size_t>(s_.size()), before) << "the root has no parent";
}

// In "dir.x/name" the dot comes before the last separator and does not count; a backslash
// separates as well. A name that starts with its last dot is cut to nothing.
TEST(CutExtension, DropsFromTheLastDotOfTheLastElement) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"report.final.pdf", "report.final"}, {"notes", "notes"}, {".profile", ""},
      {"dir.x/name", "dir.x/name"},         {"a\\b.c", "a\\b"}, {"", ""},
  };
  for (const auto& [name, cut] : cases) EXPECT_EQ(cutExtension(name), cut) << name;
}

TEST_F(GraphEditTest, UpAndDownMoveBetweenContainers) {
  toOutput({dir_, f1_, f2_, other_});
  EXPECT_THAT(shape(s_, kOutput), ElementsAre("Output@0", "d@1", "f1@2", "f2@2", "g@1"));
  // Up takes f1 out of d and puts it right after d, so it now stands before g.
  s_.Up(kOutput, f1_);
  EXPECT_THAT(shape(s_, kOutput), ElementsAre("Output@0", "d@1", "f2@2", "f1@1", "g@1"));
  s_.Down(kOutput, other_);
  EXPECT_EQ(s_.Parent(kOutput, other_), kOutputRootId) << "no container follows g";
  s_.Down(kOutput, f1_);
  EXPECT_EQ(s_.Parent(kOutput, f1_), kOutputRootId) << "d precedes f1, nothing follows it";
  // The siblings are now d, f1, g, z. Down passes over g, which is a file, and puts f1 into z, the
  // next container after it.
  int32_t z = s_.PutChild(-1, testing::namedRecord(v1::RECORD_TYPE_DIRECTORY, "z"), kOutput);
  s_.Down(kOutput, f1_);
  EXPECT_EQ(s_.Parent(kOutput, f1_), z);
  s_.Up(kNone, f1_);
  EXPECT_EQ(s_.Parent(kOutput, f1_), z) << "only the two graphs are edited";
}

}  // namespace
}  // namespace orvane
