#include "identification/ole2_reader.h"

#include <gtest/gtest.h>

#include <cstring>

#include "identification/tests/test_files.h"

namespace orvane::identification {
namespace {

using testing::OleFile;

void Put32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

Status OpenAndReadAll(const std::string& bytes, std::vector<std::string>* paths,
                      std::vector<std::string>* contents) {
  MemorySource source(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  Result<std::unique_ptr<Ole2Reader>> reader = Ole2Reader::Open(source);
  if (!reader.ok()) return reader.status();
  for (const Ole2Entry& e : reader.value()->entries()) {
    paths->push_back(e.path);
    std::string data;
    Status s = reader.value()->ReadStream(e, 1 << 20, &data);
    if (!s.ok()) return s;
    contents->push_back(data);
  }
  return Status();
}

TEST(Ole2Reader, ListsAndReadsStreams) {
  const std::string big(1500, 'b');
  std::vector<std::string> paths, contents;
  ASSERT_TRUE(OpenAndReadAll(OleFile({{"\x01" "CompObj", "hello"}, {"Big", big}}), &paths, &contents).ok());
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[0], "CompObj");  // leading control character dropped
  EXPECT_EQ(contents[0], "hello");
  EXPECT_EQ(paths[1], "Big");
  EXPECT_EQ(contents[1], big);
}

TEST(Ole2Reader, ReadsNoMoreThanAsked) {
  const std::string bytes = OleFile({{"Big", std::string(3000, 'b')}});
  MemorySource source(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  const Result<std::unique_ptr<Ole2Reader>> reader = Ole2Reader::Open(source);
  ASSERT_TRUE(reader.ok()) << reader.message();
  std::string data;
  ASSERT_TRUE(reader.value()->ReadStream(reader.value()->entries().at(0), 700, &data).ok());
  EXPECT_EQ(data.size(), 700u);
}

TEST(Ole2Reader, ALoopingSectorChainEndsTheRead) {
  std::string bytes = OleFile({{"Big", std::string(1500, 'b')}});
  // Stream sectors are 2, 3, 4: make 4 point back to 2, and claim a huge size.
  Put32(bytes, 512 + 4 * 4, 2);
  Put32(bytes, 1024 + 128 + 0x78, 0x7FFFFFFF);
  std::vector<std::string> paths, contents;
  EXPECT_FALSE(OpenAndReadAll(bytes, &paths, &contents).ok());
}

TEST(Ole2Reader, OutOfRangeIndexesAreErrors) {
  std::string bytes = OleFile({{"Big", std::string(1500, 'b')}});
  Put32(bytes, 512 + 4 * 2, 0x00ABCDEF);  // next sector far beyond the file
  std::vector<std::string> paths, contents;
  EXPECT_FALSE(OpenAndReadAll(bytes, &paths, &contents).ok());

  std::string start = OleFile({{"Big", std::string(1500, 'b')}});
  Put32(start, 1024 + 128 + 0x74, 0x7FFFFFF0);  // stream starts nowhere
  paths.clear();
  EXPECT_FALSE(OpenAndReadAll(start, &paths, &contents).ok());
}

TEST(Ole2Reader, ASiblingLoopListsEachEntryOnce) {
  std::string bytes = OleFile({{"A", "1"}, {"B", "2"}});
  Put32(bytes, 1024 + 2 * 128 + 0x48, 1);  // B's right sibling is A again
  Put32(bytes, 1024 + 2 * 128 + 0x44, 2);  // and its left sibling itself
  std::vector<std::string> paths, contents;
  ASSERT_TRUE(OpenAndReadAll(bytes, &paths, &contents).ok());
  EXPECT_EQ(paths.size(), 2u);
}

TEST(Ole2Reader, RefusesWhatIsNotACompoundFile) {
  std::vector<std::string> paths, contents;
  EXPECT_FALSE(OpenAndReadAll("", &paths, &contents).ok());
  EXPECT_FALSE(OpenAndReadAll(std::string(600, 'x'), &paths, &contents).ok());
  std::string truncated = OleFile({{"A", "1"}}).substr(0, 700);
  EXPECT_FALSE(OpenAndReadAll(truncated, &paths, &contents).ok());
  std::string bad_shift = OleFile({{"A", "1"}});
  bad_shift[0x1E] = 40;
  EXPECT_FALSE(OpenAndReadAll(bad_shift, &paths, &contents).ok());
}

TEST(Ole2Reader, ReadsTheMiniStreamOfARealDocument) {
  const std::string dir = testing::PronomDir();
  if (dir.empty()) GTEST_SKIP() << "no PRONOM folder";
  std::vector<std::string> paths, contents;
  ASSERT_TRUE(OpenAndReadAll(testing::ReadAll(dir + "/containers/word97.doc"), &paths, &contents).ok());
  bool found = false;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (paths[i] != "CompObj") continue;
    found = true;
    EXPECT_NE(contents[i].find("Word.Document.8"), std::string::npos);
  }
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace orvane::identification
