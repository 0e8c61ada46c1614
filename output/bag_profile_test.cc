/*
 * Tests the loading of profiles, the comparison with a planned bag and the wildcard matcher. The
 * fixture writes JSON to a temporary folder and loads it back through LoadBagProfile, so the rule
 * tests pass through the real reader and parser as well. Most comparisons start from orvaneBag(),
 * a bag that meets the bare profile, so that a line in the result comes from the rule under test.
 * Messages are compared word for word, or by their beginning where the rest comes from the parser
 * or the system.
 */
#include "output/bag_profile.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/file_write.h"
#include "platform/test_temp_dir.h"

namespace orvane {
namespace {

using ::testing::ElementsAre;

// A fragment without the outer braces, so that tests can join further elements to it. Its
// "Source-Organization" and "Version" are not read by the loader and must not make it fail.
constexpr char kInfo[] =
    R"("BagIt-Profile-Info": {"BagIt-Profile-Identifier": "https://example.org/p.json",
        "BagIt-Profile-Version": "1.4.0", "Source-Organization": "Example", "Version": "1"})";

// A bag as Orvane makes it: SHA-256 manifests, metadata, two payload files.
PlannedBag orvaneBag() {
  // The values agree with one another: Payload-Oxum "10.2" stands for the 10 octets and 2 payload
  // files below. Change them together.
  PlannedBag bag;
  bag.info = {{"Source-Organization", "Example"}, {"Bagging-Date", "2024-05-01"},
              {"Payload-Oxum", "10.2"}, {"Bag-Software-Agent", "Orvane 0.1.0"}};
  bag.manifests = {"sha256"};
  bag.tag_manifests = {"sha256"};
  bag.tag_files = {"bagit.txt", "bag-info.txt", "manifest-sha256.txt", "tagmanifest-sha256.txt"};
  bag.payload_files = {"data/a.txt", "data/img/b.tif"};
  bag.payload_octets = 10;
  return bag;
}

class BagProfileTest : public ::testing::Test {
 protected:
  // Writes to the same file name on each call, so a later Load in one test replaces the earlier
  // profile. The write is checked with EXPECT because ASSERT cannot be used in a function that
  // returns a value.
  Result<BagProfile> Load(const std::string& json) {
    const std::string path = dir_.Join("profile.json");
    EXPECT_TRUE(platform::WriteFile(path, json).ok());
    return LoadBagProfile(path);
  }
  // The unmet requirements of a profile made of the info block and `rules`.
  std::vector<std::string> Unmet(const std::string& rules, const PlannedBag& bag = orvaneBag()) {
    // Accepts version 1.0, the planned bag's default, so that the version check adds no line of
    // its own.
    const Result<BagProfile> profile =
        Load(std::string("{") + kInfo + R"(, "Accept-BagIt-Version": ["1.0"])" +
             (rules.empty() ? "" : ", " + rules) + "}");
    EXPECT_TRUE(profile.ok()) << profile.message();
    // When loading fails, the "?" stands in for the result: it equals no expected list, and
    // value() is not called on a failed Result.
    return profile.ok() ? UnmetRequirements(profile.value(), bag) : std::vector<std::string>{"?"};
  }

  // GoogleTest builds a new fixture for each test, so tests do not share profile files.
  platform::TestTempDir dir_;
};

// Pairs a profile fragment with the exact lines it must cause; an empty list means that the bag
// meets the rule.
TEST_F(BagProfileTest, EachRuleMetAndUnmet) {
  struct Case {
    std::string rules;
    std::vector<std::string> unmet;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {R"("Bag-Info": {"Contact-Name": {"required": true}, "Payload-Oxum": {"required": true}})",
       {"bag-info field Contact-Name is required"}},
      {R"("Bag-Info": {"Source-Organization": {"values": ["Other", "Else"]}})",
       {"bag-info field Source-Organization is \"Example\", which is not one of: Other, Else"}},
      {R"("Bag-Info": {"Source-Organization": {"values": ["Example"], "repeatable": false}})", {}},
      {R"("Manifests-Required": ["sha256", "md5"])",
       {"a payload manifest of md5 is required: run that checksum action over every file"}},
      {R"("Manifests-Allowed": ["md5", "sha512"])", {"a payload manifest of sha256 is not allowed"}},
      {R"("Tag-Manifests-Required": ["sha256"], "Tag-Manifests-Allowed": ["sha256"])", {}},
      {R"("Tag-Manifests-Required": ["sha512"])",
       {"a tag manifest of sha512 is required: run that checksum action over every file"}},
      {R"("Tag-Manifests-Allowed": ["md5"])", {"a tag manifest of sha256 is not allowed"}},
      {R"("Tag-Files-Required": ["DPN/dpnRegistry"])",
       {"tag file DPN/dpnRegistry is required, and Orvane writes no such file"}},
      {R"("Tag-Files-Allowed": ["DPN/*"])", {}},
      {R"("Payload-Files-Required": ["data/img", "data/a.txt", "data/c"])",
       {"payload file data/c is required"}},
      {R"("Payload-Files-Allowed": ["data/*.txt"])", {"payload file data/img/b.tif is not allowed"}},
      {R"("Allow-Fetch.txt": false, "Fetch.txt-Required": true)",
       {"a fetch.txt is required, and Orvane writes none"}},
      {R"("Data-Empty": true)", {"the payload must be empty (at most one file of 0 bytes)"}},
      {R"("Serialization": "forbidden", "Accept-Serialization": ["application/zip"])", {}},
      {R"("Serialization": "required")",
       {"the bag must be serialized (an archive file), and Orvane writes a folder"}},
  };
  // EXPECT lets the remaining cases run after a failure, and the streamed rules show which case it
  // was.
  for (const Case& c : cases) EXPECT_EQ(Unmet(c.rules), c.unmet) << c.rules;

  PlannedBag twice = orvaneBag();
  // A second field with the same label and value: the count alone must break the rule.
  twice.info.emplace_back("Source-Organization", "Example");
  EXPECT_THAT(Unmet(R"("Bag-Info": {"Source-Organization": {"repeatable": false}})", twice),
              ElementsAre("bag-info field Source-Organization may stand only once"));
}

// Builds its profile by hand because Unmet() already writes an Accept-BagIt-Version of its own.
TEST_F(BagProfileTest, BagItVersionMustBeAccepted) {
  const Result<BagProfile> profile =
      Load(std::string("{") + kInfo + R"(, "Accept-BagIt-Version": ["0.97"]})");
  ASSERT_TRUE(profile.ok()) << profile.message();
  EXPECT_THAT(UnmetRequirements(profile.value(), orvaneBag()),
              ElementsAre("BagIt-Version 1.0 is not accepted (accepted: 0.97)"));
}

TEST_F(BagProfileTest, UnusableProfilesNameTheFileAndTheReason) {
  // Must be the name that Load writes to, as the expected messages begin with it.
  const std::string path = dir_.Join("profile.json");
  const std::string info = kInfo;
  struct Case {
    std::string json, reason;
  };
  // The reasons are beginnings only: after "not a JSON object: " comes the parser's own text,
  // which the test does not fix.
  std::vector<Case> cases = {
      {"not json", "not a JSON object: "},
      {"[1, 2]", "not a JSON object: "},
      {R"({"Accept-BagIt-Version": ["1.0"]})", "BagIt-Profile-Info is missing"},
      {R"({"BagIt-Profile-Info": {"BagIt-Profile-Version": "1.4.0"}, "Accept-BagIt-Version": ["1.0"]})",
       "BagIt-Profile-Identifier is missing"},
      {R"({"BagIt-Profile-Info": {"BagIt-Profile-Identifier": "x", "BagIt-Profile-Version": "1.0.0"},
           "Accept-BagIt-Version": ["1.0"]})",
       "BagIt-Profile-Version 1.0.0 is not one of 1.1 to 1.4"},
      {R"({"BagIt-Profile-Info": {"BagIt-Profile-Identifier": "x", "BagIt-Profile-Version": "2.0"},
           "Accept-BagIt-Version": ["1.0"]})",
       "BagIt-Profile-Version 2.0 is not one of 1.1 to 1.4"},
      {"{" + info + "}", "Accept-BagIt-Version is missing"},
      {"{" + info + R"(, "Accept-BagIt-Version": "1.0"})", "Accept-BagIt-Version is not a list"},
      {"{" + info + R"(, "Accept-BagIt-Version": ["1.0"], "Bag-Info": {"X": {"required": "yes"}}})",
       "required is not true or false"},
      {"{" + info + R"(, "Accept-BagIt-Version": ["1.0"], "Manifests-Required": [1]})",
       "Manifests-Required holds something other than texts"},
      {"{" + info + R"(, "Accept-BagIt-Version": ["1.0"], "Serialization": "sometimes"})",
       "Serialization sometimes is not one of forbidden, required and optional"},
  };
  // Brackets nested far deeper than any profile: refused before the JSON
  // parser, whose time grows with the square of the depth.
  const std::string deep = "{\"a\": " + std::string(200000, '[') + std::string(200000, ']') + "}";
  // About 400,000 characters, which is under the 1 MiB read limit, so it is the nesting scan that
  // refuses it. The outer brace counts as one level, so the 64th "[" is already too deep.
  cases.push_back({deep, "not a usable JSON object: nested more than 64 levels deep"});
  for (const Case& c : cases) {
    const Result<BagProfile> profile = Load(c.json);
    // The text is cut to 300 characters so that a failure of the deeply nested case does not flood
    // the output.
    EXPECT_THAT(profile.message(), ::testing::StartsWith("profile " + path + ": " + c.reason))
        << c.json.substr(0, 300);
  }
  // A failure to read the file must carry the same prefix as a failure to parse it.
  EXPECT_THAT(LoadBagProfile(dir_.Join("absent.json")).message(),
              ::testing::StartsWith("profile " + dir_.Join("absent.json") + ": open "));
  // Brackets inside texts do not count, an escaped quote included.
  const Result<BagProfile> brackets_in_texts =
      Load("{" + info + R"(, "Accept-BagIt-Version": ["1.0"], "Bag-Info": {"[[[[": {"description": ")" +
           std::string(100, '[') + R"(\"{"}}})");
  // The description holds 100 brackets, more than the limit of 64, then an escaped quote and a
  // brace. Loading succeeds only if the scan skips texts and does not take the escaped quote for
  // their end.
  ASSERT_TRUE(brackets_in_texts.ok()) << brackets_in_texts.message();
  EXPECT_EQ(brackets_in_texts.value().bag_info[0].label, "[[[[");
}

TEST_F(BagProfileTest, PublishedProfilesListEveryUnmetRequirement) {
  // ORVANE_OUTPUT_TESTDATA has to be defined by the build as a string literal, since it is joined
  // to the next literal at compile time.
  const std::string testdata = ORVANE_OUTPUT_TESTDATA "/profiles/";
  const Result<BagProfile> yale = LoadBagProfile(testdata + "yale-disk-images.json");
  ASSERT_TRUE(yale.ok()) << yale.message();
  EXPECT_EQ(yale.value().identifier,
            "http://www.library.yale.edu/mssa/bagitprofiles/disk_images.json");
  // ElementsAre checks the order too: bag-info labels sorted, then manifests, serialization and
  // the version last.
  EXPECT_THAT(
      UnmetRequirements(yale.value(), orvaneBag()),
      ElementsAre("bag-info field Contact-Phone is required",
                  "bag-info field Source-Organization is \"Example\", which is not one of: Simon "
                  "Fraser University, York University",
                  "a payload manifest of md5 is required: run that checksum action over every file",
                  "the bag must be serialized (an archive file), and Orvane writes a folder",
                  "BagIt-Version 1.0 is not accepted (accepted: 0.96, 0.97)"));

  const Result<BagProfile> canadiana = LoadBagProfile(testdata + "canadiana-tdr-ingest.json");
  ASSERT_TRUE(canadiana.ok()) << canadiana.message();
  // Starts from the usual bag and swaps the algorithm and the fields, so that only the gaps listed
  // below remain.
  PlannedBag md5 = orvaneBag();
  md5.manifests = md5.tag_manifests = {"md5"};
  md5.info = {{"Source-Organization", "York University"}, {"Contact-Name", "Nick Ruest"},
              {"Contact-Email", "a@example.org"}, {"External-Description", "d"},
              {"Bag-Size", "10 B"}, {"Bag-Count", "1 of 1"}, {"Bagging-Date", "2024-05-01"},
              {"Payload-Oxum", "10.2"}};
  // Bag-info comes first, then the tag files in the order in which the profile lists them, then
  // the version.
  EXPECT_THAT(UnmetRequirements(canadiana.value(), md5),
              ElementsAre("bag-info field Organization-Address is required",
                          "tag file DPN/dpnFirstNode.txt is required, and Orvane writes no such file",
                          "tag file DPN/dpnRegistry is required, and Orvane writes no such file",
                          "BagIt-Version 1.0 is not accepted (accepted: 0.96)"));
}

// Covers both ends of the matcher: names that run out before the pattern, as "a" does with "ab",
// and patterns that run out before the name, as "a" does with "ab" the other way round.
TEST(MatchesPattern, StarsMatchAnyRun) {
  const struct {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"DPN/*", "DPN/dpnRegistry", true},
      {"*", "a/b", true},
      {"*", "", true},
      {"", "", true},
      {"", "a", false},
      {"data/*.tif", "data/x/y.tif", true},
      {"data/*.tif", "data/y.tiff", false},
      {"data/*.tif", "data/.tif", true},
      {"a", "ab", false},
      {"ab", "a", false},
      {"a**b", "ab", true},
      {"*a*b*", "xxaybz", true},
      {"*a*b", "xxaybz", false},
      // The first place a star could end is not always the right one.
      {"*ab", "aab", true},
      {"a*b*c", "abbbc", true},
      {"a*bc", "abcbc", true},
      {"a*bc", "abcbd", false},
      {"tagmanifest-*.txt", "tagmanifest-sha256.txt", true},
      {"tagmanifest-*.txt", "tagmanifest-sha256.txt.bak", false},
  };
  for (const auto& c : cases) {
    // In "a*b*c" against "abbbc" the first star takes nothing and the second takes "bb". In "*a*b"
    // against "xxaybz" the "b" is found, but the "z" after it leaves no way to end.
    EXPECT_EQ(MatchesPattern(c.pattern, c.name), c.matches) << c.pattern << " / " << c.name;
  }
}

// A profile is outside input: many stars that can each end in many places
// (which took time exponential in their number), or a pattern of stars
// deeper than any stack, are answered like any other.
TEST(MatchesPattern, ManyStarsAreAnsweredWithoutSearchingEverySplit) {
  std::string pattern;
  for (int i = 0; i < 40; ++i) pattern += "*a";
  // The 40 stars first take nothing and use up 40 letters; then the last one alone is widened,
  // about 260 times, until the name ends without a "b".
  EXPECT_FALSE(MatchesPattern(pattern + "b", std::string(300, 'a')));
  // The same search, now ending in a match once the last star has reached far enough.
  EXPECT_TRUE(MatchesPattern(pattern + "b", std::string(300, 'a') + "b"));
  // 1,048,576 stars in a row: the matcher steps over them in a loop, each replacing the one before
  // as the place to come back to.
  const std::string stars(1 << 20, '*');
  EXPECT_TRUE(MatchesPattern(stars, "data/file.txt"));
  // The "x" in ".txt" does match, but a "t" follows it, so the last star is widened again until
  // the name runs out.
  EXPECT_FALSE(MatchesPattern(stars + "x", "data/file.txt"));
}

}  // namespace
}  // namespace orvane
