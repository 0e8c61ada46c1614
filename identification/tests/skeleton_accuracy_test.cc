// Accuracy over PRONOM's skeleton files: each is built to match one internal
// signature of the format its name gives.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "identification/builder/signature_files.h"
#include "identification/byte_source.h"
#include "identification/identifier.h"
#include "identification/tests/test_files.h"

namespace orvane::identification {
namespace {

// Lines "name<whitespace>rest"; "//" starts a comment line.
std::map<std::string, std::string> ReadList(const std::string& path) {
  // A file that cannot be opened gives an empty map, the same as a file with no entries. If a name
  // occurs twice, the later line wins.
  std::map<std::string, std::string> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    // The prefix test looks at position 0 only, so "//" after leading blanks is not taken for a
    // comment.
    if (line.empty() || line.rfind("//", 0) == 0) continue;
    std::istringstream fields(line);
    std::string name, rest;
    // Each extraction stops at whitespace, so `rest` is one word. A line with a name alone is kept
    // with an empty `rest`, which is enough for a list that is only asked whether it holds a name.
    fields >> name >> rest;
    if (!name.empty()) out[name] = rest;
  }
  return out;
}

// The skeletons whose content answer is more than the one expected, each
// with its whole answer; see identification/README.md for why. Any other
// skeleton must answer exactly its expected format (or nothing).
const std::map<std::string, std::vector<std::string>> kKnownSecondAnswers = {
    {"fmt-2040-signature-id-3406.gml", {"fmt/2040", "fmt/101"}},
    {"fmt-2085-signature-id-3448.fwdata", {"fmt/2085", "fmt/101"}},
    {"fmt-2090-signature-id-3453.tif", {"fmt/353", "fmt/2090"}},
};

// Matches "fmt-" anywhere in the name, which takes in "x-fmt-" files and leaves out "." and "..",
// as well as the two list files. The result is sorted because readdir promises no order. A folder
// that cannot be opened gives an empty list, so callers must check the size or their loops pass
// without testing anything.
std::vector<std::string> SkeletonNames(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return names;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name.find("fmt-") != std::string::npos) names.push_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// Drops rows with the unknown id and rows found by extension alone, and keeps the order of the
// rest. That order matters, since the accuracy test compares whole vectors.
std::vector<std::string> ContentIds(const IdentifyResult& r) {
  std::vector<std::string> by_content;
  for (const Identification& i : r.identifications) {
    if (i[1] != kUnknownId && i[7] != kExtensionOnly) by_content.push_back(i[1]);
  }
  return by_content;
}

// ASSERT macros need a void function, so a failed open is recorded with EXPECT and an empty result
// is returned by hand.
IdentifyResult IdentifyFile(const Identifier& id, const std::string& path, const std::string& name) {
  const Result<std::unique_ptr<FileSource>> source = FileSource::Open(path);
  EXPECT_TRUE(source.ok()) << source.message();
  if (!source.ok()) return {};
  return id.Identify(*source.value(), name);
}

// The built-in set, or the published XML loaded at run time, which must
// answer exactly as the set compiled from it.
Result<std::unique_ptr<Identifier>> LoadSet(bool from_xml, const std::string& pronom) {
  // `pronom` matters only for the XML case.
  if (!from_xml) return Identifier::LoadBuiltin();
  Result<LoadedSignatures> loaded = LoadSignatureFiles(
      {pronom + "/" + kBinarySignatureFile, pronom + "/" + kContainerSignatureFile});
  if (!loaded.ok()) return loaded.status();
  return Identifier::FromSet(std::move(loaded.value().set));
}

// The parameter is LoadSet's `from_xml`: false for the built-in set, true for the XML.
class SkeletonAccuracy : public ::testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(BuiltInAndLoaded, SkeletonAccuracy, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "XmlLoadedAtRunTime" : "BuiltIn";
                         });

TEST_P(SkeletonAccuracy, FindsExactlyTheExpectedFormat) {
  const std::string pronom = testing::PronomDir();
  if (pronom.empty()) GTEST_SKIP() << "no PRONOM folder";
  const std::string dir = pronom + "/skeletons";
  const auto different = ReadList(dir + "/current-differently-identified-files.txt");
  const auto unidentified = ReadList(dir + "/current-unidentified-files.txt");
  const Result<std::unique_ptr<Identifier>> id = LoadSet(GetParam(), pronom);
  ASSERT_TRUE(id.ok()) << id.message();
  const std::vector<std::string> names = SkeletonNames(dir);
  // A partial folder must not pass as a full run. This count and the two totals at the end of the
  // test change together when skeletons are added.
  ASSERT_EQ(names.size(), 1403u);

  // For "fmt-2040-signature-id-3406.gml" group 2 is "2040" and the expected id "fmt/2040"; with a
  // leading "x-" group 1 matches and the prefix becomes "x-fmt/".
  const std::regex puid_of_name("^(x-)?fmt-([0-9]+)-");
  int among = 0, only = 0;
  for (const std::string& name : names) {
    const std::vector<std::string> by_content = ContentIds(IdentifyFile(*id.value(), dir + "/" + name, name));
    std::vector<std::string> expected;
    // Later sources override earlier ones: the id from the name, then the list of differing files,
    // then kKnownSecondAnswers. A name listed as unidentified starts from an empty expectation.
    if (!unidentified.count(name)) {
      std::smatch m;
      ASSERT_TRUE(std::regex_search(name, m, puid_of_name)) << name;
      expected = {(m[1].matched ? "x-fmt/" : "fmt/") + m[2].str()};
      if (auto it = different.find(name); it != different.end()) expected = {it->second};
    }
    if (auto it = kKnownSecondAnswers.find(name); it != kKnownSecondAnswers.end()) {
      expected = it->second;
    }
    EXPECT_EQ(by_content, expected) << name;
    if (by_content == expected) {
      ++among;
      // An empty answer counts as sole too, so the gap between 1403 and 1400 is the three entries
      // of kKnownSecondAnswers.
      only += by_content.size() <= 1;
    }
  }
  std::printf("skeletons: %zu files, expected answer %d, sole %d\n", names.size(), among, only);
  EXPECT_EQ(among, 1403);
  EXPECT_EQ(only, 1400);
}

// The prefilter only skips signatures that cannot match: without it, every
// skeleton must get the very same identifications, bases included.
TEST(SkeletonPrefilter, ThePrefilterChangesNoAnswer) {
  const std::string pronom = testing::PronomDir();
  if (pronom.empty()) GTEST_SKIP() << "no PRONOM folder";
  const std::string dir = pronom + "/skeletons";
  const Result<std::unique_ptr<Identifier>> filtered = Identifier::LoadBuiltin();
  const Result<std::unique_ptr<Identifier>> unfiltered = Identifier::LoadBuiltin(Prefilter::kOff);
  ASSERT_TRUE(filtered.ok() && unfiltered.ok());
  const std::vector<std::string> names = SkeletonNames(dir);
  // With no names the loop below would compare nothing and still pass.
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    const std::string path = dir + "/" + name;
    // Compares whole rows, not ids alone, so a difference in any field fails. Each call opens the
    // file anew, so the two runs share no source.
    EXPECT_EQ(IdentifyFile(*filtered.value(), path, name).identifications,
              IdentifyFile(*unfiltered.value(), path, name).identifications)
        << name;
  }
}

}  // namespace
}  // namespace orvane::identification
