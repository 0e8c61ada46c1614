#include "output/bagit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/wire_text.h"
#include "checksum/digest.h"
#include "output/commit.h"
#include "jobs/job.h"
#include "store/mem_store.h"
#include "platform/file_write.h"
#include "platform/test_temp_dir.h"
#include "store/store_fixture.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing::readFile;
using ::testing::HasSubstr;

constexpr auto kOutput = v1::GRAPH_TYPE_OUTPUT;

std::string digestOf(std::string_view label, const std::string& bytes) {
  auto digest = checksum::NewDigest(label);
  digest->Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return digest->HexSum();
}

// Files on disk in dir/in with their records under the output root, the
// output location dir/out, and checksums taken by the real jobs.
class BagitTest : public ::testing::Test {
 protected:
  BagitTest() : in_(dir_.Join("in")), out_(dir_.Join("out")) {
    fs::create_directory(in_);
    store_.UpdateField(kOutputRootId, nullptr, true,
                       Field::make("orvane", "output_location", out_));
  }

  int32_t File(int32_t parent, const std::string& name, const std::string& contents) {
    const std::string path = in_ + "/" + name;
    EXPECT_TRUE(platform::WriteFile(path, contents).ok());
    Record r = testing::namedRecord(v1::RECORD_TYPE_FILE, path);
    return store_.PutChild(parent, r, kOutput);
  }

  void Hash(const char* keyword, const std::vector<int32_t>& ids) {
    for (int32_t id : ids) {
      store_.AppendMetadata(id, MetaNode{Field::make("pronom", "puid", "pick"), {}});
      ASSERT_TRUE(Job(keyword, "puid:pick", store_).ok());
      Record r = *store_.Get(id);
      std::erase_if(r.metadata, [](const MetaNode& n) { return n.field.nameText() == "puid"; });
      store_.UpdateRecord(id, r);
    }
  }

  std::string Hex(int32_t id, std::string_view label) {
    return digestOf(label, readFile(store_.Get(id)->path));
  }

  // The manifest records under the output root, by name, with their text.
  std::vector<std::string> Manifests() {
    std::vector<std::string> out;
    auto listing = store_.ListRecords(-1, kOutput, ListingMode::kWhole, 0, true, "", {}, {});
    for (const auto& child : listing->children()) {
      if (child.name().starts_with("manifest-")) {
        const Result<std::string> text = virtualFileContents(store_, child.id());
        EXPECT_TRUE(text.ok()) << text.message();
        out.push_back(child.name() + ":" + (text.ok() ? text.value() : ""));
      }
    }
    return out;
  }

  platform::TestTempDir dir_;
  const std::string in_;
  const std::string out_;
  MemStore store_;
};

TEST_F(BagitTest, OneManifestForTheAlgorithmAllFilesShare) {
  const int32_t a = File(kOutputRootId, "a.txt", "alpha");
  const int32_t b = File(kOutputRootId, "b.txt", "beta");
  Hash("sha256", {a, b});
  Hash("md5", {a});
  ASSERT_TRUE(Bagit("", store_).ok());
  EXPECT_THAT(Manifests(), ElementsAre("manifest-sha256.txt:" + Hex(a, "SHA256") + " data/a.txt\n" +
                                       Hex(b, "SHA256") + " data/b.txt\n"));
  EXPECT_THAT(testing::shape(store_, kOutput),
              ElementsAre("Output - " + out_ + "@0", "bagit.txt@1", "data@1", "a.txt@2", "b.txt@2",
                          "manifest-sha256.txt@1"));
}

TEST_F(BagitTest, AlgorithmMissingFromOneFileIsDropped) {
  const int32_t a = File(kOutputRootId, "a", "1");
  const int32_t b = File(kOutputRootId, "b", "2");
  const int32_t c = File(kOutputRootId, "c", "3");
  Hash("md5", {a, b, c});
  Hash("sha512", {a, c});
  Hash("sha256", {a, b, c});
  Hash("crc", {a, b, c});
  ASSERT_TRUE(Bagit("", store_).ok());
  const auto manifests = Manifests();
  ASSERT_EQ(manifests.size(), 2u);
  EXPECT_THAT(manifests[0], ::testing::StartsWith("manifest-md5.txt:"));
  EXPECT_THAT(manifests[1], ::testing::StartsWith("manifest-sha256.txt:"));
  // Added in table order, SHA-256 before MD5: ids tell.
  auto listing = store_.ListRecords(-1, kOutput, ListingMode::kWhole, 0, true, "", {}, {});
  int32_t md5 = 0, sha256 = 0;
  for (const auto& child : listing->children()) {
    if (child.name() == "manifest-md5.txt") md5 = child.id();
    if (child.name() == "manifest-sha256.txt") sha256 = child.id();
  }
  EXPECT_LT(sha256, md5);
}

TEST_F(BagitTest, FolderNamesAreTheOnDiskNames) {
  const int32_t folder = store_.PutChild(
      kOutputRootId, testing::namedRecord(v1::RECORD_TYPE_DIRECTORY, "/src/original"), kOutput);
  store_.UpdateField(folder, nullptr, true, Field::make("orvane", "output_name", "Set Name"));
  const int32_t a = File(folder, "a.txt", "alpha");
  Hash("blake512", {a});
  ASSERT_TRUE(Bagit("", store_).ok());
  EXPECT_THAT(Manifests(), ElementsAre("manifest-blake2b512.txt:" + Hex(a, "blake2b-512") +
                                       " data/Set Name/a.txt\n"));
}

TEST_F(BagitTest, WeakOrNoChecksumsCannotMakeABag) {
  const int32_t a = File(kOutputRootId, "a", "1");
  const int32_t b = File(kOutputRootId, "b", "2");
  Hash("crc", {a});
  Hash("xx64", {b});
  for (int run = 0; run < 2; ++run) {
    const Status s = Bagit("", store_);
    EXPECT_EQ(s.message(), "need to run a checksum action before creating a bag");
    EXPECT_TRUE(Manifests().empty());
  }
  MemStore empty;
  EXPECT_EQ(Bagit("", empty).message(), "need to run a checksum action before creating a bag");
  // Regression: a refused bag left its declaration and payload folder in the
  // output graph, and the commit after it wrote a bag without a manifest.
  EXPECT_THAT(testing::shape(empty, kOutput), ElementsAre("Output@0"));
  EXPECT_THAT(testing::shape(store_, kOutput), ElementsAre("Output - " + out_ + "@0", "a@1", "b@1"));
}

// Regression: a name that is not UTF-8 went as raw bytes into a manifest
// declared UTF-8, and the commit reported success for a bag no validator
// accepts.
TEST_F(BagitTest, NamesThatAreNotUtf8CannotGoIntoABag) {
  const int32_t folder =
      store_.PutChild(kOutputRootId, testing::namedRecord(v1::RECORD_TYPE_DIRECTORY, "/src/sub"), kOutput);
  const int32_t a = File(folder, "caf\xE9.txt", "latin-1");
  Hash("sha256", {a});
  EXPECT_EQ(Bagit("", store_).message(),
            "this name is not UTF-8: rename it in the output: data/sub/caf\xE9.txt");
  EXPECT_THAT(testing::shape(store_, kOutput),
              ElementsAre("Output - " + out_ + "@0", "sub@1", toWire("caf\xE9.txt") + "@2"));

  // Renamed, it packs; named badly again after packing, the commit refuses the
  // bag before writing anything.
  store_.UpdateField(a, nullptr, true, Field::make("orvane", "output_name", "cafe.txt"));
  ASSERT_TRUE(Bagit("", store_).ok());
  store_.UpdateField(a, nullptr, true, Field::make("orvane", "output_name", "caf\xE9.txt"));
  EXPECT_EQ(Commit(store_).message(),
            "this name is not UTF-8: rename it in the output: data/sub/caf\xE9.txt");
  EXPECT_FALSE(fs::exists(out_));
}

// Regression: a bag cut short could look complete; its declaration now comes
// last, so a commit that fails on the way leaves no "bagit.txt".
TEST_F(BagitTest, TheDeclarationIsWrittenLast) {
  const int32_t a = File(kOutputRootId, "a", "1");
  Hash("sha256", {a});
  ASSERT_TRUE(Bagit("", store_).ok());
  fs::create_directories(out_);
  ASSERT_TRUE(platform::WriteFile(out_ + "/manifest-sha256.txt", "in the way").ok());
  EXPECT_EQ(Commit(store_).message(),
            "create " + out_ + "/manifest-sha256.txt: File exists");
  EXPECT_TRUE(fs::exists(out_ + "/data/a"));
  EXPECT_FALSE(fs::exists(out_ + "/bagit.txt"));
}

TEST_F(BagitTest, NoSharedAlgorithmCannotMakeABag) {
  const int32_t a = File(kOutputRootId, "a", "1");
  const int32_t b = File(kOutputRootId, "b", "2");
  Hash("sha1", {a});
  Hash("md5", {b});
  EXPECT_EQ(Bagit("", store_).message(), "need to run a checksum action before creating a bag");
}

// Regression: the declaration's second line lacked its line feed, so a reader
// that counts terminated lines saw one line, not the two a bag must declare.
TEST_F(BagitTest, DeclarationIsExactlyTheTwoLines) {
  const int32_t a = File(kOutputRootId, "a", "1");
  Hash("sha256", {a});
  ASSERT_TRUE(Bagit("", store_).ok());
  ASSERT_TRUE(Commit(store_).ok());
  const std::string declaration = readFile(out_ + "/bagit.txt");
  EXPECT_EQ(declaration, "BagIt-Version: 1.0\nTag-File-Character-Encoding: UTF-8");
  EXPECT_EQ(declaration.size(), 53u);
}

// A manifest is stored as what it lists, so no bytes a virtual file holds can
// be taken for one: contents that spell a manifest reference are written as
// they are.
TEST_F(BagitTest, ManifestsAreTypedAndBytesThatLookLikeOneStayBytes) {
  const int32_t a = File(kOutputRootId, "a", "1");
  Hash("sha256", {a});
  ASSERT_TRUE(Bagit("", store_).ok());
  const int32_t manifest = store_.size() - 1;
  const std::optional<VirtualContents> stored = store_.Contents(manifest);
  ASSERT_TRUE(stored.has_value());
  const ManifestOf* of = std::get_if<ManifestOf>(&*stored);
  ASSERT_NE(of, nullptr);
  EXPECT_EQ(of->algorithm, "SHA256");
  EXPECT_EQ(store_.Parent(kOutput, a), of->payload);

  std::string lookalike("\0orvane manifest\0SHA256\0", 24);
  lookalike += std::to_string(of->payload);
  const int32_t note =
      store_.PutChild(kOutputRootId, testing::namedRecord(v1::RECORD_TYPE_VIRTUAL_FILE, "note"), kOutput);
  store_.PutContents(note, lookalike);
  const Result<std::string> written = virtualFileContents(store_, note);
  ASSERT_TRUE(written.ok()) << written.message();
  EXPECT_EQ(written.value(), lookalike);
}

TEST_F(BagitTest, CommittedBagHoldsDeclarationPayloadAndManifests) {
  const int32_t a = File(kOutputRootId, "a.txt", "alpha");
  const int32_t folder = store_.PutChild(
      kOutputRootId, testing::namedRecord(v1::RECORD_TYPE_DIRECTORY, "/src/sub"), kOutput);
  const int32_t b = File(folder, "b.txt", "beta");
  Hash("sha512", {a, b});
  Hash("sha256", {a, b});
  ASSERT_TRUE(Job("bagit", "", store_).ok());
  ASSERT_TRUE(Job("commit", "", store_).ok());

  std::vector<std::string> entries;
  for (const auto& e : fs::recursive_directory_iterator(out_)) {
    entries.push_back(fs::relative(e.path(), out_).string());
  }
  std::sort(entries.begin(), entries.end());
  EXPECT_THAT(entries, ElementsAre("bagit.txt", "data", "data/a.txt", "data/sub", "data/sub/b.txt",
                                   "manifest-sha256.txt", "manifest-sha512.txt"));
  EXPECT_EQ(readFile(out_ + "/data/sub/b.txt"), "beta");
  EXPECT_EQ(readFile(out_ + "/manifest-sha512.txt"), digestOf("SHA512", "alpha") + " data/a.txt\n" +
                                                         digestOf("SHA512", "beta") +
                                                         " data/sub/b.txt\n");
  EXPECT_EQ(readFile(out_ + "/manifest-sha256.txt"), digestOf("SHA256", "alpha") + " data/a.txt\n" +
                                                         digestOf("SHA256", "beta") +
                                                         " data/sub/b.txt\n");
  EXPECT_TRUE(store_.Empty(kOutput));
}

TEST_F(BagitTest, ManifestFollowsNamesChangedAfterPackaging) {
  const int32_t a = File(kOutputRootId, "a.txt", "alpha");
  Hash("sha256", {a});
  ASSERT_TRUE(Bagit("", store_).ok());
  store_.UpdateField(a, nullptr, true, Field::make("orvane", "output_name", "renamed.txt"));
  ASSERT_TRUE(Commit(store_).ok());
  EXPECT_TRUE(fs::exists(out_ + "/data/renamed.txt"));
  EXPECT_EQ(readFile(out_ + "/manifest-sha256.txt"),
            digestOf("SHA256", "alpha") + " data/renamed.txt\n");
}

TEST_F(BagitTest, ChecksumRemovedAfterPackagingFailsTheCommitBeforeWriting) {
  const int32_t a = File(kOutputRootId, "a.txt", "alpha");
  Hash("sha256", {a});
  ASSERT_TRUE(Bagit("", store_).ok());
  Record r = *store_.Get(a);
  r.metadata.resize(1);
  store_.UpdateRecord(a, r);
  EXPECT_EQ(Commit(store_).message(), "missing SHA256 hash for " + in_ + "/a.txt");
  EXPECT_FALSE(fs::exists(out_));
}

// Regression: names were written into manifest lines unescaped, so a line feed
// in a file name split its line and a "%" read as an escape.
TEST_F(BagitTest, LineBreaksAndPercentInPathsAreEncoded) {
  const int32_t a = File(kOutputRootId, "a", "alpha");
  store_.UpdateField(a, nullptr, true,
                     Field::make("orvane", "output_name", "100% new\nline\r.txt"));
  Hash("md5", {a});
  ASSERT_TRUE(Bagit("", store_).ok());
  EXPECT_THAT(Manifests(), ElementsAre("manifest-md5.txt:" + Hex(a, "MD5") +
                                       " data/100%25 new%0Aline%0D.txt\n"));
}

// Regression: a hash value edited by a client went into the manifest as it
// was, so a line feed in it could add lines of its own.
TEST_F(BagitTest, HashThatIsNotHexFailsTheManifest) {
  const int32_t a = File(kOutputRootId, "a", "alpha");
  MetaNode forged{Field::make("orvane", "checksum", ""), {}};
  forged.children.push_back(MetaNode{Field::make("orvane", "algorithm", "SHA256"), {}});
  forged.children.push_back(MetaNode{Field::make("orvane", "hash", "00 data/other\nff"), {}});
  store_.AppendMetadata(a, forged);
  ASSERT_TRUE(Bagit("", store_).ok());
  const int32_t manifest = store_.size() - 1;
  EXPECT_EQ(virtualFileContents(store_, manifest).message(),
            "invalid SHA256 hash for " + in_ + "/a");
}

// Regression: packing a bag again left its tag files, now inside the payload,
// out of the new manifests, though every payload file must be listed.
TEST_F(BagitTest, BagPackedAgainListsTheInnerTagFiles) {
  const int32_t a = File(kOutputRootId, "a.txt", "alpha");
  Hash("sha256", {a});
  ASSERT_TRUE(Bagit("", store_).ok());
  ASSERT_TRUE(Bagit("", store_).ok());
  ASSERT_TRUE(Commit(store_).ok());
  const std::string inner = readFile(out_ + "/data/manifest-sha256.txt");
  EXPECT_EQ(inner, digestOf("SHA256", "alpha") + " data/a.txt\n");
  EXPECT_EQ(readFile(out_ + "/manifest-sha256.txt"),
            digestOf("SHA256", readFile(out_ + "/data/bagit.txt")) + " data/bagit.txt\n" +
                digestOf("SHA256", "alpha") + " data/data/a.txt\n" + digestOf("SHA256", inner) +
                " data/manifest-sha256.txt\n");
}

// Regression: a manifest moved into the payload it lists made building its
// text recurse without end.
TEST_F(BagitTest, ManifestInsideItsOwnPayloadFails) {
  const int32_t a = File(kOutputRootId, "a.txt", "alpha");
  Hash("sha256", {a});
  ASSERT_TRUE(Bagit("", store_).ok());
  const int32_t manifest = store_.size() - 1;
  const int32_t payload = store_.Parent(kOutput, a);
  store_.RemoveChild(kOutputRootId, manifest, kOutput);
  store_.AttachChild(payload, manifest, kOutput);
  const Status s = Commit(store_);
  EXPECT_EQ(s.message(), "manifest \"manifest-sha256.txt\" lies inside the payload it lists");
  EXPECT_FALSE(fs::exists(out_));
}

}  // namespace
}  // namespace orvane
