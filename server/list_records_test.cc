// The ListRecords handler reads a request's page and query to choose how much
// of the graph to list; the store's own tests cover what each mode lists.
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "server/server.h"
#include "store/store_fixture.h"

namespace orvane {
namespace {

// Each test gets a fresh store and calls the handler directly, with no gRPC channel between them.
// SetUp builds one small tree whose names and nesting the expected listings spell out.
class ListRecordsHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Gives the root the name that the listings show as "Input@0".
    store_.UpdateField(kInputRootId, nullptr, true, Field::make("orvane", "input_name", "Input"));
    const int32_t dir = testing::addDir(store_, -1, "/d");
    testing::addFile(store_, dir, "/d/a.pdf");
    testing::addFile(store_, dir, "/d/b.txt");
    // A nested directory puts c.pdf at depth 3, so a flat listing, which shows it at depth 1, can
    // be told from a tree.
    const int32_t sub = testing::addDir(store_, dir, "/d/sub");
    testing::addFile(store_, sub, "/d/sub/c.pdf");
    testing::addFile(store_, -1, "/e.pdf");
  }

  // The answer as "name@depth" in preorder; nothing for an empty answer.
  std::vector<std::string> List(const v1::ListRecordsRequest& request) {
    v1::ListRecordsResponse response;
    // EXPECT, not ASSERT: a fatal assertion returns void and would not compile in a function that
    // returns a vector.
    EXPECT_TRUE(server_.ListRecords(nullptr, &request, &response).ok());
    std::vector<std::string> out;
    // A message with no field set serialises to zero bytes. Testing that first keeps an empty
    // answer as an empty list, which the page 2 case expects.
    if (response.ByteSizeLong() > 0) testing::flatten(response, 0, out);
    return out;
  }

  // Declared before server_, which is built from it: members are constructed in declaration order
  // and destroyed in reverse.
  MemStore store_;
  orvaneServiceServer server_{
      store_,
      [](const std::string&, const std::string&, Store&, TaskProgress*, const JobScope&) { return Status(); },
      [] {}};
};

TEST_F(ListRecordsHandlerTest, PageAndQueryChooseTheListing) {
  const std::vector<std::string> whole = {"Input@0", "d@1",     "a.pdf@2", "b.txt@2",
                                          "sub@2",   "c.pdf@3", "e.pdf@1"};
  // Only b.txt drops out; d and sub stay because they lead to a.pdf and c.pdf, and the root's name
  // gains the query.
  const std::vector<std::string> pruned = {
      "Input - Query: Extension=pdf@0", "d@1", "a.pdf@2", "sub@2", "c.pdf@3", "e.pdf@1"};
  struct Case {
    const char* what;
    std::optional<int32_t> page;
    std::string query;
    std::vector<v1::RecordType> typs;
    std::vector<std::string> listed;
  };
  const Case cases[] = {
      {"no page and no query list whole", std::nullopt, "", {}, whole},
      {"types do not narrow a whole listing", std::nullopt, "", {v1::RECORD_TYPE_FILE}, whole},
      {"a query without a page prunes", std::nullopt, "Extension=pdf", {}, pruned},
      {"a query with page 0 prunes", 0, "Extension=pdf", {}, pruned},
      {"types do not narrow a pruned listing",
       0,
       "Extension=pdf",
       {v1::RECORD_TYPE_DIRECTORY},
       pruned},
      {"a negative page lists whole, query or not", -3, "Extension=pdf", {}, whole},
      {"page 1 lists the matching types flat under the root",
       1,
       "",
       {v1::RECORD_TYPE_FILE},
       {"Input@0", "a.pdf@1", "b.txt@1", "c.pdf@1", "e.pdf@1"}},
      {"page 1 lists the query's matches flat under the root",
       1,
       "Extension=pdf",
       {},
       {"Input@0", "a.pdf@1", "c.pdf@1", "e.pdf@1"}},
      {"a page past the matches is an empty answer", 2, "", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    v1::ListRecordsRequest request;
    request.set_id(-1);
    request.set_graph(v1::GRAPH_TYPE_INPUT);
    request.set_display(true);
    // Tests presence, not value, so page 0 is still set on the request while nullopt leaves the
    // field untouched.
    if (c.page) request.set_page(*c.page);
    if (!c.query.empty()) request.set_query(c.query);
    for (v1::RecordType typ : c.typs) request.add_typs(typ);
    // Vector equality also checks order, so siblings listed in another order fail.
    EXPECT_EQ(List(request), c.listed);
  }
}

}  // namespace
}  // namespace orvane
