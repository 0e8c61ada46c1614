// The transfer layout, committed plainly and as a bag: what an ingest system
// reads beside the objects, and a bag that stays valid around it.
#include "output/transfer_layout.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "checksum/digest.h"
#include "jobs/job.h"
#include "output/bag_validate.h"
#include "platform/file_write.h"
#include "platform/test_temp_dir.h"
#include "store/mem_store.h"
#include "store/store_fixture.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::readFile;

constexpr auto kOutput = v1::GRAPH_TYPE_OUTPUT;

// The expected hash is computed from the bytes, so no hex constant has to follow a change in a
// file's contents.
std::string digestOf(std::string_view label, const std::string& bytes) {
  auto digest = checksum::NewDigest(label);
  digest->Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return digest->HexSum();
}

// Every file below root, as "path" relative to it, sorted.
std::vector<std::string> tree(const std::string& root) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) out.push_back(fs::relative(e.path(), root).string());
  }
  // Directory iteration has no defined order, while ElementsAre compares position by position. The
  // order is by byte, which puts "bag-info.txt" before "bagit.txt".
  std::sort(out.begin(), out.end());
  return out;
}

class TransferLayoutTest : public ::testing::Test {
 protected:
  TransferLayoutTest() : in_(dir_.Join("in")), out_(dir_.Join("out")) {
    fs::create_directory(in_);
    store_.UpdateField(kOutputRootId, nullptr, true, Field::make("orvane", "output_location", out_));
  }

  // Writes a real file below in_ and adds its record under parent. The parent record decides the
  // place in the output and the folders in name only where the source lies, so callers keep the
  // two in step.
  int32_t File(int32_t parent, const std::string& name, const std::string& contents) {
    const std::string path = in_ + "/" + name;
    fs::create_directories(fs::path(path).parent_path());
    // EXPECT and not ASSERT: a fatal assertion can only return from a void function.
    EXPECT_TRUE(platform::WriteFile(path, contents).ok());
    return store_.PutChild(parent, testing::namedRecord(v1::RECORD_TYPE_FILE, path), kOutput);
  }
  // Passes false where the layout's setter passes true, because values must add up here: two calls
  // for dc.subject have to leave two values.
  void Describe(int32_t id, const std::string& ns, const std::string& name, const std::string& value) {
    store_.UpdateField(id, nullptr, false, Field::make(ns, name, value));
  }
  void AskForTheLayout(const std::string& value = "transfer") {
    store_.UpdateField(kOutputRootId, nullptr, true, Field::make("orvane", "output_layout", value));
  }

  // a.txt and sub/b.txt, described, the folder too, hashed with SHA-256
  // and MD5.
  void DescribedFiles() {
    const int32_t a = File(kOutputRootId, "a.txt", "alpha");
    const int32_t sub = store_.PutChild(kOutputRootId,
                                        testing::namedRecord(v1::RECORD_TYPE_DIRECTORY, in_ + "/sub"), kOutput);
    const int32_t b = File(sub, "sub/b.txt", "beta!");
    File(sub, "sub/undescribed.txt", "plain");
    // Described ahead of the dc fields, so local.shelf is the first label met and ends up last in
    // the header only because the layout moves dc columns forward.
    Describe(a, "local", "shelf", "3");
    Describe(a, "dc", "title", "Minutes, \"draft\"");
    Describe(a, "dc", "subject", "one");
    Describe(a, "dc", "subject", "two");
    Describe(b, "dc", "title", "Beta");
    Describe(sub, "dc", "title", "The folder");
    ASSERT_TRUE(Job("sha256,md5", "", store_).ok());
  }

  // Has to stay declared before in_ and out_, because members are initialised in declaration order
  // and both paths are built from it.
  platform::TestTempDir dir_;
  const std::string in_;
  const std::string out_;
  MemStore store_;
};

TEST_F(TransferLayoutTest, APlainCommitWritesObjectsAndMetadata) {
  DescribedFiles();
  AskForTheLayout();
  ASSERT_TRUE(Job("commit", "", store_).ok());
  EXPECT_THAT(tree(out_), ::testing::ElementsAre("metadata/checksum.md5", "metadata/checksum.sha256",
                                                 "metadata/metadata.csv", "objects/a.txt", "objects/sub/b.txt",
                                                 "objects/sub/undescribed.txt"));
  // Four cells follow the filename: one title, two subjects because a.txt repeats that field, and
  // one shelf. A row without values therefore ends in four commas. The title is quoted for its
  // comma, and its inner quotes are doubled.
  EXPECT_EQ(readFile(out_ + "/metadata/metadata.csv"),
            "filename,dc.title,dc.subject,dc.subject,local.shelf\r\n"
            "objects/a.txt,\"Minutes, \"\"draft\"\"\",one,two,3\r\n"
            "objects/sub,The folder,,,\r\n"
            "objects/sub/b.txt,Beta,,,\r\n"
            "objects/sub/undescribed.txt,,,,\r\n");
  EXPECT_EQ(readFile(out_ + "/metadata/checksum.sha256"),
            digestOf("SHA256", "alpha") + "  ../objects/a.txt\n" + digestOf("SHA256", "beta!") +
                "  ../objects/sub/b.txt\n" + digestOf("SHA256", "plain") + "  ../objects/sub/undescribed.txt\n");
  // 34 characters are the 32 hex digits of an MD5 plus the two spaces before the path.
  EXPECT_EQ(readFile(out_ + "/metadata/checksum.md5").substr(0, 34), digestOf("MD5", "alpha") + "  ");
  // As the ingest system checks them: from the metadata folder.
  for (const char* tool : {"sha256sum", "md5sum"}) {
    // The listed paths start with "../objects/", so they resolve only from inside metadata. With
    // --strict a malformed line also makes the exit status non-zero.
    const std::string check = "cd '" + out_ + "/metadata' && " + tool + " --quiet --strict -c checksum." +
                              (std::string(tool) == "md5sum" ? "md5" : "sha256");
    EXPECT_EQ(std::system(check.c_str()), 0) << check;
  }
}

// metadata/metadata.csv in a committed bag, valid under the bag's manifests
// and tag manifests.
TEST_F(TransferLayoutTest, ABagHoldsTheLayoutInsideItsPayload) {
  DescribedFiles();
  AskForTheLayout();
  store_.UpdateField(kOutputRootId, nullptr, false, Field::make("bagit", "Source-Organization", "Example Archives"));
  ASSERT_TRUE(Job("bagit", "", store_).ok());
  ASSERT_TRUE(Job("commit", "", store_).ok());
  EXPECT_THAT(tree(out_),
              ::testing::ElementsAre("bag-info.txt", "bagit.txt", "data/metadata/checksum.md5",
                                     "data/metadata/checksum.sha256", "data/metadata/metadata.csv",
                                     "data/objects/a.txt", "data/objects/sub/b.txt",
                                     "data/objects/sub/undescribed.txt", "manifest-md5.txt", "manifest-sha256.txt",
                                     "tagmanifest-md5.txt", "tagmanifest-sha256.txt"));
  const std::string csv = readFile(out_ + "/data/metadata/metadata.csv");
  EXPECT_THAT(csv, HasSubstr("objects/sub/b.txt,Beta,,,\r\n"));
  // Files the layout adds are covered by the manifest like the copied ones. Manifest lines have
  // one space after the hash, where the checksum files have two.
  EXPECT_THAT(readFile(out_ + "/manifest-sha256.txt"),
              HasSubstr(digestOf("SHA256", csv) + " data/metadata/metadata.csv\n"));
  EXPECT_THAT(readFile(out_ + "/manifest-sha256.txt"),
              HasSubstr(digestOf("SHA256", "alpha") + " data/objects/a.txt\n"));
  EXPECT_THAT(readFile(out_ + "/tagmanifest-sha256.txt"),
              HasSubstr(digestOf("SHA256", readFile(out_ + "/manifest-sha256.txt")) + " manifest-sha256.txt\n"));
  // Payload-Oxum is the total bytes, a dot, then the file count. The 15 is "alpha", "beta!" and
  // "plain" at five bytes each, and the 6 is those three files plus the CSV and two checksum
  // files.
  EXPECT_THAT(readFile(out_ + "/bag-info.txt"), HasSubstr("Payload-Oxum: " +
                                                          std::to_string(15 + csv.size() +
                                                                         readFile(out_ + "/data/metadata/checksum.md5").size() +
                                                                         readFile(out_ + "/data/metadata/checksum.sha256").size()) +
                                                          ".6\n"));
  const BagReport report = CheckBag(out_);
  EXPECT_EQ(report.outcome, BagReport::Outcome::kValid) << BagReportText(out_, report);
  EXPECT_EQ(report.files, 6);
}

TEST_F(TransferLayoutTest, RefusesWhatItCannotWriteBeforeWritingAnything) {
  const struct {
    std::string name;
    std::string layout;
    std::string file;   // a file name to add, besides a.txt
    bool hashed;
    std::string message;
  } cases[] = {
      {"unknown layout", "archive", "", true,
       "unknown output layout \"archive\": set output_layout to \"transfer\", or remove it"},
      {"no checksum", "transfer", "", false,
       "need to run a checksum action (MD5, SHA1, SHA256 or SHA512) before writing a transfer"},
      {"a name that is not UTF-8", "transfer", "caf\xE9.txt", true,
       "this name is not UTF-8: rename it in the output: objects/caf\xE9.txt"},
  };
  for (const auto& c : cases) {
    // The cases share one store, so the previous case's records are dropped first, or its files
    // would be laid out again with this one's.
    store_.Purge(kOutput);
    File(kOutputRootId, "a.txt", "alpha");
    // In the UTF-8 case the byte 0xE9 opens a three-byte sequence but a dot follows, so the path
    // is invalid.
    if (!c.file.empty()) File(kOutputRootId, c.file, "x");
    // One algorithm shared by every file is enough, so sha1 alone gets a case past the checksum
    // requirement.
    if (c.hashed) {
      ASSERT_TRUE(Job("sha1", "", store_).ok());
    }
    AskForTheLayout(c.layout);
    EXPECT_EQ(Job("commit", "", store_).message(), c.message) << c.name;
    // The layout would put its files in objects and a plain copy would write a.txt at the top, so
    // the two checks together cover both ways of writing.
    EXPECT_FALSE(fs::exists(out_ + "/objects")) << c.name;
    EXPECT_FALSE(fs::exists(out_ + "/a.txt")) << c.name;
  }
}

TEST_F(TransferLayoutTest, ChecksumLinesEscapeAsSha256sumDoes) {
  const int32_t odd = File(kOutputRootId, "back\\slash.txt", "b");
  (void)odd;
  ASSERT_TRUE(Job("sha256", "", store_).ok());
  AskForTheLayout();
  ASSERT_TRUE(Job("commit", "", store_).ok());
  // The name on disk holds one backslash, doubled in the line, and the extra leading one tells
  // sha256sum to undo the escaping before it looks for the file.
  EXPECT_EQ(readFile(out_ + "/metadata/checksum.sha256"),
            "\\" + digestOf("SHA256", "b") + "  ../objects/back\\\\slash.txt\n");
  const std::string check = "cd '" + out_ + "/metadata' && sha256sum --quiet --strict -c checksum.sha256";
  EXPECT_EQ(std::system(check.c_str()), 0);
}

TEST_F(TransferLayoutTest, WithoutTheFieldACommitIsAPlainCopy) {
  DescribedFiles();
  // An empty value counts as not asking, so despite the descriptions and hashes no metadata folder
  // appears and the files sit directly below out_.
  AskForTheLayout("");
  ASSERT_TRUE(Job("commit", "", store_).ok());
  EXPECT_THAT(tree(out_), ::testing::ElementsAre("a.txt", "sub/b.txt", "sub/undescribed.txt"));
}

}  // namespace
}  // namespace orvane
