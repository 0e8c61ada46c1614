/*
 * Runs CheckBag on small bags written to disk and compares its outcome, problems and warnings with
 * the exact text expected. The fixture builds a fresh valid bag for each test, and all tests but
 * the first then change files in it before checking. The tag manifest is computed once, at
 * construction, so a test that later rewrites a tag file must either delete that manifest or
 * reckon with a digest mismatch. Most lists are matched with ElementsAre, which fixes the order of
 * the lines as well as their wording.
 */
#include "output/bag_validate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "checksum/digest.h"
#include "platform/file_write.h"
#include "platform/test_temp_dir.h"
#include "platform/unprivileged.h"
#include "store/store_fixture.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

std::string sha256(const std::string& bytes) {
  auto digest = checksum::NewDigest("SHA256");
  digest->Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return digest->HexSum();
}

// A bag written by hand, as another tool might: payload data/a.txt, data/sub/b.txt.
class BagCheckTest : public ::testing::Test {
 protected:
  BagCheckTest() : bag_(dir_.Join("bag")) {
    Put("bagit.txt", "BagIt-Version: 1.0\nTag-File-Character-Encoding: UTF-8\n");
    Put("data/a.txt", "alpha");
    Put("data/sub/b.txt", "beta!");
    // Two spaces separate digest and path here, while TagManifest writes one; ValidBag needs both
    // forms to be accepted.
    Put("manifest-sha256.txt", sha256("alpha") + "  data/a.txt\n" + sha256("beta!") +
                                   "  data/sub/b.txt\n");
    // The Oxum is octets, a dot, then files: "alpha" and "beta!" are 5 bytes each, so 10.2.
    Put("bag-info.txt", "Contact-Name: Ann\nPayload-Oxum: 10.2\n");
    // Must come last, as it hashes the three tag files as they stand on disk.
    TagManifest();
  }

  void Put(const std::string& relative, const std::string& bytes) {
    fs::create_directories(fs::path(bag_ + "/" + relative).parent_path());
    // A failed ASSERT returns from this function only, so the caller carries on with the file
    // missing. The macro also needs a void function, which is why the constructor can reach it
    // only through a helper.
    ASSERT_TRUE(platform::WriteFile(bag_ + "/" + relative, bytes).ok());
  }
  // The list leaves out the tag manifest itself, so a test can append lines to it without causing
  // a mismatch for it.
  void TagManifest() {
    std::string text;
    for (const char* name : {"bagit.txt", "bag-info.txt", "manifest-sha256.txt"}) {
      text += sha256(testing::readFile(bag_ + "/" + name)) + " " + name + "\n";
    }
    Put("tagmanifest-sha256.txt", text);
  }

  // Must stay declared before bag_, whose initializer calls dir_.Join: members are initialized in
  // declaration order.
  platform::TestTempDir dir_;
  const std::string bag_;
};

TEST_F(BagCheckTest, ValidBag) {
  for (bool fast : {false, true}) {
    const BagReport report = CheckBag(bag_, {.fast = fast});
    EXPECT_EQ(report.outcome, BagReport::Outcome::kValid) << BagReportText(bag_, report);
    EXPECT_EQ(BagReportText(bag_, report), bag_ + ": valid bag (2 files, 10 bytes)\n");
  }
}

TEST_F(BagCheckTest, TamperedBagIsReportedFileByFile) {
  Put("data/a.txt", "alphA");         // one byte changed
  fs::remove(bag_ + "/data/sub/b.txt");  // one file removed
  Put("data/c.txt", "gamma");         // one file added
  // The expected order below is by path, and must hold although two threads are asked for.
  const BagReport report = CheckBag(bag_, {.threads = 2});
  EXPECT_EQ(report.outcome, BagReport::Outcome::kInvalid);
  // No Payload-Oxum line is expected: "alphA" and "gamma" still make 10 bytes in 2 files, so the
  // count alone would miss all three changes.
  EXPECT_THAT(report.problems,
              ElementsAre(bag_ + "/data/a.txt: SHA256 mismatch: manifest-sha256.txt gives " +
                              sha256("alpha") + ", the file's is " + sha256("alphA"),
                          bag_ + "/data/c.txt: not in manifest-sha256.txt",
                          bag_ + "/data/sub/b.txt: listed in manifest-sha256.txt, missing from disk"));
}

TEST_F(BagCheckTest, FastChecksCompletenessAndOxumOnly) {
  Put("data/a.txt", "alphA");
  Put("data/d.txt", "delta");
  const BagReport report = CheckBag(bag_, {.fast = true});
  // The payload is now three files of 5 bytes, hence 15.3. The altered data/a.txt goes unreported,
  // since its size is unchanged and a fast check compares no digests.
  EXPECT_THAT(report.problems,
              ElementsAre(bag_ + "/bag-info.txt: Payload-Oxum is 10.2, the payload holds 15.3 "
                                 "(octets.files)",
                          bag_ + "/data/d.txt: not in manifest-sha256.txt"));
}

TEST_F(BagCheckTest, DeclarationAndTagManifestProblems) {
  Put("bagit.txt", "BagIt-Version: one\nTag-File-Character-Encoding: UTF-8\n");
  const std::string tags = testing::readFile(bag_ + "/tagmanifest-sha256.txt");
  // Keeps the old digest of bagit.txt, so the rewritten declaration is reported twice, once for
  // its version and once for its digest.
  Put("tagmanifest-sha256.txt", tags + sha256("x") + " missing.txt\n");
  const BagReport report = CheckBag(bag_);
  EXPECT_THAT(report.problems,
              ElementsAre(bag_ + "/bagit.txt: bad declaration: BagIt-Version \"one\" is not M.N",
                          bag_ + "/bagit.txt: SHA256 mismatch: tagmanifest-sha256.txt gives " +
                              sha256("BagIt-Version: 1.0\nTag-File-Character-Encoding: UTF-8\n") +
                              ", the file's is " +
                              sha256("BagIt-Version: one\nTag-File-Character-Encoding: UTF-8\n"),
                          bag_ + "/missing.txt: listed in tagmanifest-sha256.txt, missing from disk"));
}

TEST_F(BagCheckTest, ManifestLinesThatCannotBeRead) {
  // The manifest is rewritten next, and its old digest in the tag manifest would add a mismatch to
  // the expected list.
  fs::remove(bag_ + "/tagmanifest-sha256.txt");
  Put("manifest-sha256.txt", sha256("alpha") + " data/a.txt\nzz data/sub/b.txt\n" + sha256("x") +
                                 " ../outside\n" + sha256("beta!") + " data/sub/b.txt\n");
  // An empty manifest lists nothing, so both payload files are expected to be missing from it.
  Put("manifest-md5.txt", "");
  const BagReport report = CheckBag(bag_);
  EXPECT_THAT(report.problems,
              ElementsAre(bag_ + "/data/a.txt: not in manifest-md5.txt",
                          bag_ + "/data/sub/b.txt: not in manifest-md5.txt",
                          bag_ + "/manifest-sha256.txt: line 2: the digest \"zz\" is not hexadecimal",
                          bag_ + "/manifest-sha256.txt: line 3: the path \"../outside\" does not "
                                 "name a payload file of the bag"));
}

// A full check learns sizes by reading, a quick one or one that reports
// progress from the walk: Payload-Oxum reads the same, counting a file that
// no manifest lists (never read), one that cannot be read and a link.
TEST_F(BagCheckTest, PayloadOxumIsTheSameWhereverSizesComeFrom) {
  Put("data/a.txt", "alpha, longer");  // 13 bytes, no longer its digest
  Put("data/d.txt", "delta!");         // listed nowhere
  Put("data/e.txt", "echo");           // listed, unreadable to the unprivileged
  // A link counts its own 5 bytes, not the 13 that reading through it gives.
  ASSERT_EQ(symlink("a.txt", (bag_ + "/data/link").c_str()), 0);
  // The old manifest is read in full before Put overwrites it. Its tag manifest digest is now
  // stale, one reason the test looks for the Oxum line with Contains instead of matching the whole
  // list.
  Put("manifest-sha256.txt", testing::readFile(bag_ + "/manifest-sha256.txt") + sha256("echo") +
                                 "  data/e.txt\n" + sha256("alpha, longer") + "  data/link\n");
  ASSERT_EQ(chmod((bag_ + "/data/e.txt").c_str(), 0), 0);
  // 13 for a.txt, 5 for sub/b.txt, 6 for d.txt, 4 for e.txt and 5 for the link make 33 octets in 5
  // files.
  const std::string oxum =
      bag_ + "/bag-info.txt: Payload-Oxum is 10.2, the payload holds 33.5 (octets.files)";
  TaskProgress progress;
  // Root can read a file whatever its mode, so with root's rights e.txt would not be unreadable.
  platform::RunUnprivileged(dir_.path(), [&] {
    for (const BagCheckOptions& options :
         {BagCheckOptions{.fast = true}, BagCheckOptions{}, BagCheckOptions{.progress = &progress}}) {
      const BagReport report = CheckBag(bag_, options);
      EXPECT_THAT(report.problems, ::testing::Contains(oxum)) << BagReportText(bag_, report);
      EXPECT_EQ(report.octets, 33);
      EXPECT_EQ(report.files, 5);
    }
  });
  chmod((bag_ + "/data/e.txt").c_str(), 0644);
}

// bagit-python writes a "%" in a name as it is; RFC 8493 reads "%25" as "%".
TEST_F(BagCheckTest, UnencodedPercentIsReadLiterallyWithAWarning) {
  fs::remove(bag_ + "/tagmanifest-sha256.txt");
  // Four payload files of 5, 5, 7 and 7 bytes would no longer match the 10.2 recorded here.
  fs::remove(bag_ + "/bag-info.txt");
  // This name holds "%25" on disk and is listed unchanged. Decoded, it would be data/100%.txt,
  // which does not exist, so it has to be read as written and earns the warning. The other name,
  // 50%.txt, is listed properly encoded as 50%25.txt and earns none.
  Put("data/100%25.txt", "literal");
  Put("data/50%.txt", "encoded");
  Put("manifest-sha256.txt", sha256("alpha") + " data/a.txt\n" + sha256("beta!") +
                                 " data/sub/b.txt\n" + sha256("literal") + " data/100%25.txt\n" +
                                 sha256("encoded") + " data/50%25.txt\n");
  const BagReport report = CheckBag(bag_);
  EXPECT_EQ(report.outcome, BagReport::Outcome::kValid) << BagReportText(bag_, report);
  EXPECT_THAT(report.warnings,
              ElementsAre(bag_ + ": 1 manifest path holding a \"%\" the manifest did not percent-encode, "
                                 "read as written: data/100%25.txt"));
}

TEST_F(BagCheckTest, NoBagIsUnusable) {
  fs::remove(bag_ + "/bagit.txt");
  const BagReport report = CheckBag(bag_);
  EXPECT_EQ(report.outcome, BagReport::Outcome::kUnusable);
  EXPECT_THAT(report.problems, ElementsAre(bag_ + ": not a bag: open " + bag_ +
                                           "/bagit.txt: No such file or directory"));
  // An empty path has to give the same outcome as a folder without bagit.txt.
  EXPECT_EQ(CheckBag("").outcome, BagReport::Outcome::kUnusable);
}

}  // namespace
}  // namespace orvane
