#include "jobs/sondrel_action.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "jobs/job.h"
#include "store/mem_store.h"
#include "platform/test_temp_dir.h"
#include "store/store_fixture.h"
#include "identification/tests/test_files.h"

namespace orvane {
namespace {

using ::testing::ElementsAre;

std::vector<std::string> Values(const MetaList& list, std::string_view ns, std::string_view name) {
  return getFieldValues(list, makePath({{"orvane", "format_identification"},
                                        {"sondrel", "identifications"},
                                        {"sondrel", "identification"},
                                        {ns, name}}));
}

std::vector<std::pair<std::string, int>> Features(MemStore& store, v1::ReportType type) {
  std::vector<std::pair<std::string, int>> out;
  const v1::PreparedFeatureCountResponse report = store.Report(type);
  for (const auto& f : report.features()) out.emplace_back(f.value(), f.count());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(SondrelAction, WritesTheIdentificationNodeAndCounts) {
  platform::TestTempDir dir;
  identification::testing::WriteAll(dir.Join("a.pdf"), "%PDF-1.4\nbody\n%%EOF\n");
  identification::testing::WriteAll(dir.Join("b.xyzzy"), "nothing to see");
  MemStore store;
  const int32_t pdf = testing::addFile(store, -1, dir.Join("a.pdf"));
  const int32_t other = testing::addFile(store, -1, dir.Join("b.xyzzy"));
  const int32_t folder = testing::addDir(store, -1, dir.path());
  ASSERT_TRUE(Job("sondrel", "", store, NewSondrelAction).ok());

  const Record r = *store.Get(pdf);
  const MetaNode& top = r.metadata.back();
  EXPECT_EQ(top.field.nsText(), "orvane");
  EXPECT_EQ(top.field.nameText(), "format_identification");
  ASSERT_EQ(top.children.size(), 3u);
  EXPECT_EQ(top.children[0].field.nameText(), "signature_details");
  EXPECT_EQ(top.children[0].field.value,
            "DROID_SignatureFile_V122.xml; container-signature-20260119.xml");
  EXPECT_EQ(top.children[1].field.nameText(), "version");
  EXPECT_EQ(top.children[1].field.value, identification::kEngineVersion);
  const MetaNode& one = top.children[2].children.at(0);
  std::vector<std::string> names;
  for (const MetaNode& c : one.children) {
    EXPECT_EQ(c.field.nsText(), "pronom");
    names.emplace_back(c.field.nameText());
  }
  EXPECT_THAT(names, ElementsAre("id", "format", "version", "mime", "class", "basis", "warning"));
  EXPECT_THAT(Values(r.metadata, "pronom", "id"), ElementsAre("fmt/18"));
  EXPECT_THAT(Values(store.Get(other)->metadata, "pronom", "id"), ElementsAre("UNKNOWN"));
  EXPECT_EQ(store.Get(folder)->metadata.size(), 1u);  // only its input_name

  EXPECT_THAT(Features(store, v1::REPORT_TYPE_FILE_FORMAT),
              ElementsAre(std::pair<std::string, int>("UNKNOWN", 1), std::pair<std::string, int>("fmt/18", 1)));
  EXPECT_THAT(Features(store, v1::REPORT_TYPE_MIME_TYPE),
              ElementsAre(std::pair<std::string, int>("application/pdf", 1), std::pair<std::string, int>("empty", 1)));
}

TEST(SondrelAction, CountsSeveralIdentificationsUnderMultiple) {
  platform::TestTempDir dir;
  // No content match; two formats list the extension "tif"... any extension
  // that several formats share serves.
  identification::testing::WriteAll(dir.Join("x.xml"), "not really");
  MemStore store;
  const int32_t id = testing::addFile(store, -1, dir.Join("x.xml"));
  ASSERT_TRUE(Job("sondrel", "", store, NewSondrelAction).ok());
  const std::vector<std::string> ids = Values(store.Get(id)->metadata, "pronom", "id");
  ASSERT_GT(ids.size(), 1u);
  std::string joined;
  for (const std::string& i : ids) joined += (joined.empty() ? "" : "+") + i;
  EXPECT_THAT(Features(store, v1::REPORT_TYPE_MULTIPLE_IDENTIFICATION),
              ElementsAre(std::pair<std::string, int>(joined, 1)));
}

// Files whose identifications are the same get the same nodes, shared, and
// each still counts in the reports; a later edit of one changes it alone.
TEST(SondrelAction, FilesWithTheSameResultShareItsNodesAndEachCounts) {
  platform::TestTempDir dir;
  for (const char* name : {"a.xml", "b.xml", "c.xml"}) {
    identification::testing::WriteAll(dir.Join(name), "not really");
  }
  identification::testing::WriteAll(dir.Join("d.pdf"), "%PDF-1.4\nbody\n%%EOF\n");
  for (unsigned threads : {1u, 2u}) {
    MemStore store;
    std::vector<int32_t> xml;
    for (const char* name : {"a.xml", "b.xml", "c.xml"}) xml.push_back(testing::addFile(store, -1, dir.Join(name)));
    const int32_t pdf = testing::addFile(store, -1, dir.Join("d.pdf"));
    ASSERT_TRUE(Job("sondrel", "", store, NewSondrelAction, nullptr, nullptr, threads).ok());

    // The same as a job over that file alone gives.
    MemStore alone;
    const int32_t only = testing::addFile(alone, -1, dir.Join("a.xml"));
    ASSERT_TRUE(Job("sondrel", "", alone, NewSondrelAction).ok());
    const std::string expected = testing::metadataText({alone.Get(only)->metadata.back()});
    const std::vector<std::string> ids = Values(alone.Get(only)->metadata, "pronom", "id");
    ASSERT_GT(ids.size(), 1u);
    for (int32_t id : xml) EXPECT_EQ(testing::metadataText({store.Get(id)->metadata.back()}), expected) << threads;
    EXPECT_NE(testing::metadataText({store.Get(pdf)->metadata.back()}), expected);
    if (threads == 1) {
      EXPECT_TRUE(store.Get(xml[0])->metadata.back().children.sharesWith(
          store.Get(xml[2])->metadata.back().children));
    }
    for (const auto& [value, count] : Features(store, v1::REPORT_TYPE_FILE_FORMAT)) {
      if (std::find(ids.begin(), ids.end(), value) != ids.end()) {
        EXPECT_EQ(count, 3) << value;
      }
    }
    std::string joined;
    for (const std::string& i : ids) joined += (joined.empty() ? "" : "+") + i;
    EXPECT_THAT(Features(store, v1::REPORT_TYPE_MULTIPLE_IDENTIFICATION),
                ElementsAre(std::pair<std::string, int>(joined, 3)));

    Path first_id = makePath({{"orvane", "format_identification"},
                              {"sondrel", "identifications"},
                              {"sondrel", "identification"},
                              {"pronom", "id"}});
    first_id.back().value = ids.front();
    store.UpdateField(xml[1], &first_id, true, Field::make("pronom", "id", "edited"));
    EXPECT_EQ(Values(store.Get(xml[1])->metadata, "pronom", "id").front(), "edited");
    EXPECT_EQ(testing::metadataText({store.Get(xml[0])->metadata.back()}), expected);
    EXPECT_EQ(testing::metadataText({store.Get(xml[2])->metadata.back()}), expected);
  }
}

TEST(SondrelAction, AFileThatCannotBeOpenedFailsTheJob) {
  MemStore store;
  testing::addFile(store, -1, "/nonexistent/orvane/file.pdf");
  const Status s = Job("sondrel", "", store, NewSondrelAction);
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.message(), "open /nonexistent/orvane/file.pdf: No such file or directory");
}

// Regression: a device or FIFO was identified as an empty file and the job
// reported success.
TEST(SondrelAction, OnlyRegularFilesAreIdentified) {
  platform::TestTempDir dir;
  ASSERT_EQ(symlink("/dev/zero", dir.Join("zero").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.Join("fifo").c_str(), 0666), 0);
  for (const std::string name : {"zero", "fifo"}) {
    MemStore store;
    testing::addFile(store, -1, dir.Join(name));
    EXPECT_EQ(Job("sondrel", "", store, NewSondrelAction).message(),
              "not a regular file: " + dir.Join(name));
  }
}

TEST(SondrelAction, SchemaIsTheEmptyTemplate) {
  Result<std::unique_ptr<Action>> built = NewSondrelAction();
  ASSERT_TRUE(built.ok()) << built.message();
  const std::unique_ptr<Action>& action = built.value();
  const std::vector<MetaNode> schemas = action->Schema();
  ASSERT_EQ(schemas.size(), 1u);
  const MetaNode& schema = schemas[0];
  EXPECT_EQ(schema.field.nameText(), "format_identification");
  ASSERT_EQ(schema.children.size(), 3u);
  EXPECT_EQ(schema.children[1].field.value, identification::kEngineVersion);
  const MetaNode& identifications = schema.children[2];
  ASSERT_EQ(identifications.children.size(), 1u);
  ASSERT_EQ(identifications.children[0].children.size(), 7u);
  for (const MetaNode& c : identifications.children[0].children) {
    EXPECT_EQ(c.field.nsText(), "pronom");
    EXPECT_EQ(c.field.value, "");
  }
}

TEST(SondrelAction, TheArchiveVariantRecordsEachMemberUnderItsFile) {
  platform::TestTempDir dir;
  const std::string inner = identification::testing::ZipFile({{"c.pdf", "%PDF-1.4\n%%EOF\n"}});
  identification::testing::WriteAll(dir.Join("a.zip"),
                                    identification::testing::ZipFile({{"b.zip", inner}, {"d.xyzzy", "?"}}));
  MemStore store;
  const int32_t zip = testing::addFile(store, -1, dir.Join("a.zip"));
  ASSERT_TRUE(Job("sondrel-z", "", store, NewSondrelAction, NewSondrelArchiveAction).ok());

  const Record r = *store.Get(zip);
  EXPECT_THAT(Values(r.metadata, "pronom", "id"), ElementsAre("x-fmt/263"));
  const MetaNode& top = r.metadata.back();
  std::vector<std::string> members;
  std::vector<std::string> ids;
  for (const MetaNode& c : top.children) {
    if (c.field.nameText() != "member") continue;
    members.push_back(c.field.value);
    ASSERT_EQ(c.children.size(), 1u);
    EXPECT_EQ(c.children[0].field.nameText(), "member_identifications");
    ids.push_back(c.children[0].children.at(0).children.at(0).field.value);
  }
  EXPECT_THAT(members, ElementsAre("b.zip", "b.zip!/c.pdf", "d.xyzzy"));
  EXPECT_THAT(ids, ElementsAre("x-fmt/263", "fmt/18", "UNKNOWN"));
  // Reports count records, not members.
  EXPECT_THAT(Features(store, v1::REPORT_TYPE_FILE_FORMAT), ElementsAre(std::pair<std::string, int>("x-fmt/263", 1)));

  // Without the variant's factory, the keyword is not available.
  EXPECT_EQ(Job("sondrel-z", "", store, NewSondrelAction).message(),
            "format identification is not available in this build");
  // Plain "sondrel" opens no archive.
  MemStore plain;
  const int32_t again = testing::addFile(plain, -1, dir.Join("a.zip"));
  ASSERT_TRUE(Job("sondrel", "", plain, NewSondrelAction, NewSondrelArchiveAction).ok());
  const Record plain_record = *plain.Get(again);
  for (const MetaNode& c : plain_record.metadata.back().children) EXPECT_NE(c.field.nameText(), "member");
}

}  // namespace
}  // namespace orvane
