// Bags with metadata, tag manifests and profiles, and commits that verify
// what they copied.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "checksum/digest.h"
#include "jobs/job.h"
#include "output/bag_validate.h"
#include "output/bagit.h"
#include "output/commit.h"
#include "platform/file_write.h"
#include "platform/local_time.h"
#include "platform/test_temp_dir.h"
#include "store/mem_store.h"
#include "store/store_fixture.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::readFile;

constexpr auto kOutput = v1::GRAPH_TYPE_OUTPUT;

// `label` is passed as "SHA256" or "MD5", while jobs and manifest files use the lowercase names.
std::string digestOf(std::string_view label, const std::string& bytes) {
  auto digest = checksum::NewDigest(label);
  digest->Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return digest->HexSum();
}

// A final line break adds no empty entry, so the loops below can split every entry of a manifest
// at its space.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Tests build an output graph in store_ over real source files in in_, run jobs on it, then look
// at the returned status, the graph or the files in out_. Each test gets a fresh fixture, so
// nothing carries over between them.
class BagMetadataTest : public ::testing::Test {
 protected:
  BagMetadataTest() : in_(dir_.Join("in")), out_(dir_.Join("out")) {
    fs::create_directory(in_);
    // The output location is a field on the output root itself, so a test that edits the root's
    // metadata has to leave it in place for the commit.
    store_.UpdateField(kOutputRootId, nullptr, true, Field::make("orvane", "output_location", out_));
  }

  // `name` is relative to in_ and may hold folders, which are made on disk as needed. The graph
  // does not follow from it: the record goes directly under `parent`, so a caller makes the
  // folder's record first. Returns the new record's id.
  int32_t File(int32_t parent, const std::string& name, const std::string& contents) {
    const std::string path = in_ + "/" + name;
    fs::create_directories(fs::path(path).parent_path());
    EXPECT_TRUE(platform::WriteFile(path, contents).ok());
    return store_.PutChild(parent, testing::namedRecord(v1::RECORD_TYPE_FILE, path), kOutput);
  }

  // Puts a field of the "bagit" namespace on the output root, where the bagit job finds it. Labels
  // become bag-info fields, except "profile", whose value is the path of a profile file.
  void Set(const std::string& label, const std::string& value) {
    store_.UpdateField(kOutputRootId, nullptr, false, Field::make("bagit", label, value));
  }

  // Two files, one in a folder, hashed with SHA-256 and MD5 by the jobs.
  void TwoHashedFiles() {
    File(kOutputRootId, "a.txt", "alpha");
    const int32_t folder = store_.PutChild(
        kOutputRootId, testing::namedRecord(v1::RECORD_TYPE_DIRECTORY, in_ + "/sub"), kOutput);
    File(folder, "sub/b.txt", "beta!");
    // ASSERT_TRUE leaves only this helper: a failed job is recorded, but the calling test carries
    // on.
    ASSERT_TRUE(Job("sha256", "", store_).ok());
    ASSERT_TRUE(Job("md5", "", store_).ok());
  }

  std::vector<std::string> Shape() { return testing::shape(store_, kOutput); }

  // Declared first because in_ and out_ are made from it, and members are initialized in
  // declaration order.
  platform::TestTempDir dir_;
  const std::string in_;
  const std::string out_;
  MemStore store_;
};

TEST_F(BagMetadataTest, WithoutBagFieldsTheBagHasNoMetadata) {
  TwoHashedFiles();
  ASSERT_TRUE(Job("bagit", "", store_).ok());
  ASSERT_TRUE(Job("commit", "", store_).ok());
  EXPECT_FALSE(fs::exists(out_ + "/bag-info.txt"));
  // The sha256 job has run, so it is the bag fields that bring tag manifests, not the checksums
  // alone.
  EXPECT_FALSE(fs::exists(out_ + "/tagmanifest-sha256.txt"));
  // RFC 8493 makes bag-info.txt optional, so the bag is valid without it.
  EXPECT_EQ(CheckBag(out_).outcome, BagReport::Outcome::kValid);
}

// The bag is read here as RFC 8493 describes it, digests recomputed from disk.
TEST_F(BagMetadataTest, CommittedBagWithMetadataReadsBackByTheRfc) {
  TwoHashedFiles();
  Set("Source-Organization", "Example Archives");
  Set("Contact-Name", "Ann Archivist");
  Set("External-Identifier", "acc-2024-017");
  ASSERT_TRUE(Job("bagit", "", store_).ok());
  TaskProgress progress;
  // Called directly rather than through Job, so that the summary can be read from `progress`.
  ASSERT_TRUE(Commit(store_, &progress).ok());
  EXPECT_EQ(progress.Read().summary, "2 files written and verified against their sources");

  // The first ten characters of an RFC 3339 time are its date, here the local one.
  const std::string date = platform::NowRfc3339Local().substr(0, 10);
  // Payload-Oxum comes from the two files: "alpha" and "beta!" are 5 bytes each, so 10 octets in 2
  // files read 10.2.
  EXPECT_EQ(readFile(out_ + "/bag-info.txt"),
            "Source-Organization: Example Archives\nContact-Name: Ann Archivist\n"
            "External-Identifier: acc-2024-017\nBagging-Date: " + date +
                "\nPayload-Oxum: 10.2\nBag-Software-Agent: Orvane 0.1.0\n");
  for (const std::string alg : {"sha256", "md5"}) {
    const std::string label = alg == "md5" ? "MD5" : "SHA256";
    for (const std::string& line : lines(readFile(out_ + "/manifest-" + alg + ".txt"))) {
      // A manifest line is the digest, one space and a path from the bag's root. Cutting at the
      // first space keeps a path with spaces whole.
      const std::string path = line.substr(line.find(' ') + 1);
      EXPECT_EQ(line.substr(0, line.find(' ')), digestOf(label, readFile(out_ + "/" + path))) << line;
    }
    std::vector<std::string> listed;
    for (const std::string& line : lines(readFile(out_ + "/tagmanifest-" + alg + ".txt"))) {
      const std::string path = line.substr(line.find(' ') + 1);
      listed.push_back(path);
      EXPECT_EQ(line.substr(0, line.find(' ')), digestOf(label, readFile(out_ + "/" + path))) << line;
    }
    // Each tag manifest lists both payload manifests, not only that of its own algorithm, and no
    // tag manifest. ElementsAre fixes the order as well.
    EXPECT_THAT(listed, ElementsAre("bagit.txt", "bag-info.txt", "manifest-sha256.txt",
                                    "manifest-md5.txt"));
  }
  const BagReport report = CheckBag(out_);
  EXPECT_EQ(report.outcome, BagReport::Outcome::kValid) << BagReportText(out_, report);
  EXPECT_EQ(report.files, 2);
}

TEST_F(BagMetadataTest, BadFieldsFailTheBagAndLeaveTheGraph) {
  struct Case {
    std::string label, value, message;
  };
  // The first two break the rules of CheckBagField. Payload-Oxum passes those, and the job has to
  // refuse it itself, since BagInfoText would write a second one.
  const Case cases[] = {
      {" Contact", "x", "bag-info field \" Contact\" has a label beginning or ending with whitespace"},
      {"Note", "two\nlines", "bag-info field \"Note\" has a value holding a line break"},
      {"Payload-Oxum", "1.1",
       "bag-info field \"Payload-Oxum\" is counted by the commit from what it writes: remove it "
       "from the output"},
  };
  for (const Case& c : cases) {
    // The cases share one store, so each clears the output and then the root's bagit fields; a bad
    // field left by the case before could otherwise fail this one.
    store_.Purge(kOutput);
    File(kOutputRootId, "a.txt", "alpha");
    ASSERT_TRUE(Job("sha256", "", store_).ok());
    Record root = *store_.Get(kOutputRootId);
    // Only the bagit namespace goes: the output location sits on the same record under "orvane".
    std::erase_if(root.metadata, [](const MetaNode& n) { return n.field.nsText() == "bagit"; });
    store_.UpdateRecord(kOutputRootId, root);
    Set(c.label, c.value);
    // Taken after the field is set, so only the job can make the two shapes differ.
    const std::vector<std::string> before = Shape();
    EXPECT_EQ(Job("bagit", "", store_).message(), c.message);
    EXPECT_EQ(Shape(), before);
  }
}

TEST_F(BagMetadataTest, ProfileIsMetOrEveryUnmetRuleIsListed) {
  TwoHashedFiles();
  const std::string profile = dir_.Join("profile.json");
  ASSERT_TRUE(platform::WriteFile(profile, R"({
      "BagIt-Profile-Info": {"BagIt-Profile-Identifier": "https://example.org/ingest.json",
                             "BagIt-Profile-Version": "1.3.0"},
      "Bag-Info": {"Contact-Name": {"required": true},
                   "Source-Organization": {"required": true, "values": ["Example Archives"]}},
      "Manifests-Required": ["sha512"], "Manifests-Allowed": ["md5", "sha512"],
      "Tag-Manifests-Required": ["md5"], "Accept-BagIt-Version": ["1.0"]})").ok());
  Set("profile", profile);
  Set("Source-Organization", "Elsewhere");
  const std::vector<std::string> before = Shape();
  // Three rules fail at once: Contact-Name is absent, Source-Organization is outside its list, and
  // no sha512 sums exist. The sha256 sums are not reported although the profile does not allow
  // that manifest; it is simply left out of the bag, as the checks after the commit show.
  EXPECT_EQ(Job("bagit", "", store_).message(),
            "the bag would not meet profile " + profile +
                ":\nbag-info field Contact-Name is required"
                "\nbag-info field Source-Organization is \"Elsewhere\", which is not one of: "
                "Example Archives"
                "\na payload manifest of sha512 is required: run that checksum action over every file");
  // The rest of the test relies on this: it mends the fields and runs the job again on the same
  // graph.
  EXPECT_EQ(Shape(), before);

  Record root = *store_.Get(kOutputRootId);
  // The wrong value is erased before the right one is set, so "Elsewhere" cannot linger beside it.
  std::erase_if(root.metadata, [](const MetaNode& n) { return n.field.nameText() == "Source-Organization"; });
  store_.UpdateRecord(kOutputRootId, root);
  Set("Source-Organization", "Example Archives");
  Set("Contact-Name", "Ann");
  ASSERT_TRUE(Job("sha512", "", store_).ok());
  ASSERT_TRUE(Job("bagit", "", store_).ok());
  ASSERT_TRUE(Job("commit", "", store_).ok());
  // Only the allowed algorithms make manifests; the profile is named.
  EXPECT_TRUE(fs::exists(out_ + "/manifest-md5.txt"));
  EXPECT_TRUE(fs::exists(out_ + "/manifest-sha512.txt"));
  EXPECT_FALSE(fs::exists(out_ + "/manifest-sha256.txt"));
  EXPECT_TRUE(fs::exists(out_ + "/tagmanifest-md5.txt"));
  EXPECT_THAT(readFile(out_ + "/bag-info.txt"),
              HasSubstr("BagIt-Profile-Identifier: https://example.org/ingest.json\n"));
  // The match is case-sensitive, so BagIt-Profile-Identifier does not trip it. It shows that the
  // "profile" setting, a local path, stays out of the bag.
  EXPECT_THAT(readFile(out_ + "/bag-info.txt"), ::testing::Not(HasSubstr("profile")));
  EXPECT_EQ(CheckBag(out_).outcome, BagReport::Outcome::kValid);
}

TEST_F(BagMetadataTest, UnusableProfileFailsNamingIt) {
  TwoHashedFiles();
  Set("profile", dir_.Join("missing.json"));
  // Only the path and the failing step are pinned; the reason that follows "open " is left free.
  EXPECT_THAT(Job("bagit", "", store_).message(),
              ::testing::StartsWith("profile " + dir_.Join("missing.json") + ": open "));
}

TEST_F(BagMetadataTest, BagWithMetadataIsNotPackedAgain) {
  TwoHashedFiles();
  Set("Contact-Name", "Ann");
  ASSERT_TRUE(Job("bagit", "", store_).ok());
  // The first run succeeded and nothing was committed, so the graph still holds that bag when the
  // second starts.
  EXPECT_EQ(Job("bagit", "", store_).message(),
            "the output already holds a bag with bag-info.txt, which cannot be packed into "
            "another bag: commit it first");
}

TEST_F(BagMetadataTest, CopyThatDoesNotMatchTheStoredChecksumFailsAndLeavesNoFile) {
  const int32_t a = File(kOutputRootId, "a.txt", "alpha");
  File(kOutputRootId, "b.txt", "beta");
  ASSERT_TRUE(Job("sha256", "", store_).ok());
  // The source changed after it was hashed: the copy is not what was hashed.
  ASSERT_TRUE(platform::WriteFile(store_.Get(a)->path, "ALPHA").ok());
  // "ALPHA" has the same five bytes in length as "alpha", so comparing sizes could not tell them
  // apart; the digest must.
  const Status s = Commit(store_);
  // The source's digest in the message is the stored one, of "alpha", although the file now holds
  // "ALPHA".
  EXPECT_EQ(s.message(), "verification failed for " + out_ + "/a.txt: the copy's SHA256 is " +
                             digestOf("SHA256", "ALPHA") + ", the source's is " +
                             digestOf("SHA256", "alpha"));
  EXPECT_FALSE(fs::exists(out_ + "/a.txt"));
  std::vector<std::string> left;
  // The whole folder is listed, so neither b.txt nor a temporary file may remain. The iterator
  // throws for a missing folder, so out_ itself must exist.
  for (const auto& e : fs::directory_iterator(out_)) left.push_back(e.path().filename());
  // left.front() is evaluated only when the check fails, and then `left` is not empty.
  EXPECT_TRUE(left.empty()) << left.front();
}

TEST_F(BagMetadataTest, FilesWithoutChecksumsAreVerifiedAgainstADigestTakenWhileCopying) {
  // No checksum job runs in this test, so the commit has no stored digest to compare with.
  File(kOutputRootId, "a.txt", "alpha");
  // A sparse file: its hole must count as zeros on both sides.
  const std::string sparse = in_ + "/sparse";
  {
    // The inner block closes the stream, so all bytes are in the file before the commit reads it.
    std::ofstream out(sparse);
    // Seeking to 3 MiB before the first write leaves the hole; with "end" the file is 3145728 + 3
    // = 3145731 bytes long.
    out.seekp(3 << 20);
    out << "end";
  }
  store_.PutChild(kOutputRootId, testing::namedRecord(v1::RECORD_TYPE_FILE, sparse), kOutput);
  TaskProgress progress;
  ASSERT_TRUE(Commit(store_, &progress).ok());
  EXPECT_EQ(progress.Read().summary, "2 files written and verified against their sources");
  // Comparing whole contents also catches a copy that dropped the hole or changed its length.
  EXPECT_EQ(readFile(out_ + "/sparse"), readFile(sparse));
}

}  // namespace
}  // namespace orvane
