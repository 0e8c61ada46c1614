// Accuracy over PRONOM's skeleton files: each is built to match one internal
// signature of the format its name gives.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "identification/byte_source.h"
#include "identification/identifier.h"
#include "identification/tests/test_files.h"

namespace orvane::identification {
namespace {

// Lines "name<whitespace>rest"; "//" starts a comment line.
std::map<std::string, std::string> ReadList(const std::string& path) {
  std::map<std::string, std::string> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line.rfind("//", 0) == 0) continue;
    std::istringstream fields(line);
    std::string name, rest;
    fields >> name >> rest;
    if (!name.empty()) out[name] = rest;
  }
  return out;
}

TEST(SkeletonAccuracy, FindsTheExpectedFormat) {
  const std::string pronom = testing::PronomDir();
  if (pronom.empty()) GTEST_SKIP() << "no PRONOM folder";
  const std::string dir = pronom + "/skeletons";
  const auto different = ReadList(dir + "/current-differently-identified-files.txt");
  const auto unidentified = ReadList(dir + "/current-unidentified-files.txt");
  const Result<std::unique_ptr<Identifier>> id = Identifier::LoadBuiltin();
  ASSERT_TRUE(id.ok()) << id.message();

  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  ASSERT_NE(d, nullptr);
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name.find("fmt-") != std::string::npos) names.push_back(name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());

  const std::regex puid_of_name("^(x-)?fmt-([0-9]+)-");
  int among = 0, only = 0;
  std::string misses;
  for (const std::string& name : names) {
    const Result<std::unique_ptr<FileSource>> source = FileSource::Open(dir + "/" + name);
    ASSERT_TRUE(source.ok()) << source.message();
    const IdentifyResult r = id.value()->Identify(*source.value(), name);
    std::vector<std::string> by_content;
    for (const Identification& i : r.identifications) {
      if (i[1] != kUnknownId && i[7] != kExtensionOnly) by_content.push_back(i[1]);
    }
    std::string expected;
    if (!unidentified.count(name)) {
      std::smatch m;
      ASSERT_TRUE(std::regex_search(name, m, puid_of_name)) << name;
      expected = (m[1].matched ? "x-fmt/" : "fmt/") + m[2].str();
      if (auto it = different.find(name); it != different.end()) expected = it->second;
    }
    const bool found = expected.empty()
                           ? by_content.empty()
                           : std::count(by_content.begin(), by_content.end(), expected) > 0;
    if (found) {
      ++among;
      if (by_content.size() <= 1) ++only;
    }
    if (!found || by_content.size() > 1) {
      misses += name + " expected " + (expected.empty() ? "nothing" : expected) + ", got";
      for (const std::string& g : by_content) misses += " " + g;
      misses += "\n";
    }
  }
  const double n = static_cast<double>(names.size());
  std::printf("skeletons: %zu files, expected among the identifications %.2f%%, sole %.2f%%\n%s",
              names.size(), 100 * among / n, 100 * only / n, misses.c_str());
  EXPECT_GE(among / n, 0.99);
  EXPECT_GE(only / n, 0.95);
}

}  // namespace
}  // namespace orvane::identification
