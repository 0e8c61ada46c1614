#include "base/lexical_path.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(CleanPath, CleansLexically) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "."},
      {"/", "/"},
      {"//", "/"},
      {"/data/photos/", "/data/photos"},
      {"/data//photos", "/data/photos"},
      {"/data/./photos/.", "/data/photos"},
      {"/data/x/../photos", "/data/photos"},
      {"/../a", "/a"},
      {"a/../..", ".."},
      {"../../a", "../../a"},
      {"a/..", "."},
      {"./a", "a"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(cleanPath(in), out) << in;
}

}  // namespace
}  // namespace orvane
