/*
 * Runs the format identification actions over small files written to a temporary directory and
 * checks the nodes they leave on records and the counts they leave in the reports. Most tests fill
 * a `MemStore`, run `Job` with a keyword and an action factory, then read the records and reports
 * back; a few call an action's methods directly. The `SondrelAction` tests cover a first run. The
 * `SondrelAgain` tests run jobs over records that already hold an answer, mostly by comparing the
 * store with a second one that saw only the last job. Those tests share the `Files` fixture, whose
 * order of files fixes the record ids they look up.
 */
#include "jobs/sondrel_action.h"

#include <sys/stat.h>
#include <unistd.h>

#include <set>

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

// The path goes through ("sondrel", "identifications"), so only the file's own identifications are
// read. Those of archive members sit under ("sondrel", "member") and do not show up here.
std::vector<std::string> Values(const MetaList& list, std::string_view ns, std::string_view name) {
  return getFieldValues(list, makePath({{"orvane", "format_identification"},
                                        {"sondrel", "identifications"},
                                        {"sondrel", "identification"},
                                        {ns, name}}));
}

// Sorts by value, then count, so that expectations do not depend on the order in which the store
// reports features. The order is by byte, which puts "UNKNOWN" before "fmt/18".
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
  // The job appends its result, so after one run it is the last node, behind the record's
  // input_name.
  const MetaNode& top = r.metadata.back();
  EXPECT_EQ(top.field.nsText(), "orvane");
  EXPECT_EQ(top.field.nameText(), "format_identification");
  ASSERT_EQ(top.children.size(), 3u);
  EXPECT_EQ(top.children[0].field.nameText(), "signature_details");
  EXPECT_EQ(top.children[0].field.value,
            "DROID_SignatureFile_V122.xml; container-signature-20260119.xml");
  EXPECT_EQ(top.children[1].field.nameText(), "version");
  EXPECT_EQ(top.children[1].field.value, identification::kEngineVersion);
  // The third child holds the identifications; `at(0)` throws if there are none, where indexing
  // would read past the end.
  const MetaNode& one = top.children[2].children.at(0);
  std::vector<std::string> names;
  for (const MetaNode& c : one.children) {
    EXPECT_EQ(c.field.nsText(), "pronom");
    names.emplace_back(c.field.nameText());
  }
  // The order matters as well as the names: the archive test below takes the first child of an
  // identification to be its id.
  EXPECT_THAT(names, ElementsAre("id", "format", "version", "mime", "class", "basis", "warning"));
  EXPECT_THAT(Values(r.metadata, "pronom", "id"), ElementsAre("fmt/18"));
  EXPECT_THAT(Values(store.Get(other)->metadata, "pronom", "id"), ElementsAre("UNKNOWN"));
  EXPECT_EQ(store.Get(folder)->metadata.size(), 1u);  // only its input_name

  EXPECT_THAT(Features(store, v1::REPORT_TYPE_FILE_FORMAT),
              ElementsAre(std::pair<std::string, int>("UNKNOWN", 1), std::pair<std::string, int>("fmt/18", 1)));
  // A file without a MIME type is still counted, under "empty", so the two files give two counts.
  // The folder adds none.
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
  // With a single id nothing is counted under "multiple", and the check below would no longer test
  // the joining.
  ASSERT_GT(ids.size(), 1u);
  std::string joined;
  // The ids are joined in the order in which the record lists them: ids A and B give "A+B", with
  // no leading "+". The action has to use the same order for the values to match.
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
  // The text and the counts have to come out the same whether one worker does the files or two, so
  // each thread count starts from a fresh store.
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
    // Only the last node is compared, because input_name differs between files.
    const std::string expected = testing::metadataText({alone.Get(only)->metadata.back()});
    const std::vector<std::string> ids = Values(alone.Get(only)->metadata, "pronom", "id");
    ASSERT_GT(ids.size(), 1u);
    for (int32_t id : xml) EXPECT_EQ(testing::metadataText({store.Get(id)->metadata.back()}), expected) << threads;
    EXPECT_NE(testing::metadataText({store.Get(pdf)->metadata.back()}), expected);
    // Sharing is required with one thread only. With two, the test asks for equal text and leaves
    // open which records share their children.
    if (threads == 1) {
      EXPECT_TRUE(store.Get(xml[0])->metadata.back().children.sharesWith(
          store.Get(xml[2])->metadata.back().children));
    }
    // A value outside `ids` can only come from the PDF and is passed over. Each id of the XML
    // files has to be counted three times, once per record, even where the nodes themselves are
    // shared.
    for (const auto& [value, count] : Features(store, v1::REPORT_TYPE_FILE_FORMAT)) {
      if (std::find(ids.begin(), ids.end(), value) != ids.end()) {
        EXPECT_EQ(count, 3) << value;
      }
    }
    std::string joined;
    for (const std::string& i : ids) joined += (joined.empty() ? "" : "+") + i;
    // The three XML files each add the same joined value, which makes 3. The PDF has a single id
    // and adds nothing.
    EXPECT_THAT(Features(store, v1::REPORT_TYPE_MULTIPLE_IDENTIFICATION),
                ElementsAre(std::pair<std::string, int>(joined, 3)));

    Path first_id = makePath({{"orvane", "format_identification"},
                              {"sondrel", "identifications"},
                              {"sondrel", "identification"},
                              {"pronom", "id"}});
    // The record has several ids under this same path, so the last step carries the value of the
    // first one to say which is meant.
    first_id.back().value = ids.front();
    store.UpdateField(xml[1], &first_id, true, Field::make("pronom", "id", "edited"));
    EXPECT_EQ(Values(store.Get(xml[1])->metadata, "pronom", "id").front(), "edited");
    // Had the edit been written into children that the records share, these two would now read
    // "edited" as well. The edited record needs its own copy first.
    EXPECT_EQ(testing::metadataText({store.Get(xml[0])->metadata.back()}), expected);
    EXPECT_EQ(testing::metadataText({store.Get(xml[2])->metadata.back()}), expected);
  }
}

// The action's error becomes the job's error with its text unchanged: the operation, the path and
// the system's message. The record can be added without the file existing, so the failure comes
// from the job itself.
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
  // The link reaches a character device without the privileges needed to create one, and shows
  // that the target is judged, not the link. Reading /dev/zero would not end, and an ordinary
  // blocking open of a FIFO for reading waits for a writer.
  ASSERT_EQ(symlink("/dev/zero", dir.Join("zero").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.Join("fifo").c_str(), 0666), 0);
  for (const std::string name : {"zero", "fifo"}) {
    // A store for each name, so that the failure of the first cannot stand in for that of the
    // second.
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
  // The template is empty only in its identification fields; the engine's version is filled in as
  // in a real result.
  EXPECT_EQ(schema.children[1].field.value, identification::kEngineVersion);
  const MetaNode& identifications = schema.children[2];
  ASSERT_EQ(identifications.children.size(), 1u);
  // The same number of fields as a real identification has in the first test, under a single
  // sample identification.
  ASSERT_EQ(identifications.children[0].children.size(), 7u);
  for (const MetaNode& c : identifications.children[0].children) {
    EXPECT_EQ(c.field.nsText(), "pronom");
    EXPECT_EQ(c.field.value, "");
  }
}

TEST(SondrelAction, TheArchiveVariantRecordsEachMemberUnderItsFile) {
  platform::TestTempDir dir;
  // An archive inside the archive, so that the walk has to go down two levels to reach c.pdf.
  const std::string inner = identification::testing::ZipFile({{"c.pdf", "%PDF-1.4\n%%EOF\n"}});
  identification::testing::WriteAll(dir.Join("a.zip"),
                                    identification::testing::ZipFile({{"b.zip", inner}, {"d.xyzzy", "?"}}));
  MemStore store;
  const int32_t zip = testing::addFile(store, -1, dir.Join("a.zip"));
  ASSERT_TRUE(Job("sondrel-z", "", store, NewSondrelAction, NewSondrelArchiveAction).ok());

  const Record r = *store.Get(zip);
  // The archive's own format and nothing else: the members' ids must not mix with those of the
  // file.
  EXPECT_THAT(Values(r.metadata, "pronom", "id"), ElementsAre("x-fmt/263"));
  const MetaNode& top = r.metadata.back();
  std::vector<std::string> members;
  std::vector<std::string> ids;
  for (const MetaNode& c : top.children) {
    // The signature details, the version and the file's identifications come before the members
    // and are skipped.
    if (c.field.nameText() != "member") continue;
    members.push_back(c.field.value);
    ASSERT_EQ(c.children.size(), 1u);
    EXPECT_EQ(c.children[0].field.nameText(), "member_identifications");
    // Goes from the member to its member_identifications, to the first identification in it, to
    // that one's first field, the id.
    ids.push_back(c.children[0].children.at(0).children.at(0).field.value);
  }
  // The members of a nested archive follow it directly, before its next sibling. "b.zip!/c.pdf" is
  // c.pdf inside b.zip, and the outer a.zip is not part of the path.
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
  // The archive factory is supplied here too, so it is the keyword alone that decides whether
  // members are looked at.
  ASSERT_TRUE(Job("sondrel", "", plain, NewSondrelAction, NewSondrelArchiveAction).ok());
  // A named copy keeps the record alive while the loop walks through its children.
  const Record plain_record = *plain.Get(again);
  for (const MetaNode& c : plain_record.metadata.back().children) EXPECT_NE(c.field.nameText(), "member");
}

// A Kodak TIFF also satisfies the generic TIFF signature: two
// identifications by signature, one namespace.
std::string KodakTiff() {
  // The length 4 is needed because the literal contains a NUL: without it the string would end
  // after "MM". Four bytes of header and 60 of padding put the Kodak sentence at offset 64.
  return std::string("MM\0*", 4) + std::string(60, '\0') + "This image file was created by a Kodak DCS" +
         std::string(5, '\0') + "digital camera.";
}

// Files of every kind of result: one identification, none, several by
// extension (twice, so that the second shares the first's), several by
// signature, and an archive with members.
class Files {
 public:
  Files() {
    identification::testing::WriteAll(dir_.Join("a.pdf"), "%PDF-1.4\nbody\n%%EOF\n");
    identification::testing::WriteAll(dir_.Join("b.xyzzy"), "nothing to see");
    identification::testing::WriteAll(dir_.Join("c.xml"), "not really");
    identification::testing::WriteAll(dir_.Join("d.xml"), "not really either");
    identification::testing::WriteAll(dir_.Join("e.tif"), KodakTiff());
    identification::testing::WriteAll(
        dir_.Join("f.zip"), identification::testing::ZipFile({{"g.pdf", "%PDF-1.4\n%%EOF\n"}, {"h.xyzzy", "?"}}));
  }
  std::vector<std::string> Paths() const {
    std::vector<std::string> paths;
    // The order is relied on: `Fill` adds the records in it, and tests find a file by its position
    // among the ids.
    for (const char* name : {"a.pdf", "b.xyzzy", "c.xml", "d.xml", "e.tif", "f.zip"}) paths.push_back(dir_.Join(name));
    return paths;
  }
  // A store with a folder and the files, in the same ids every time.
  void Fill(MemStore& store) const {
    // The folder comes first and takes the first id, so a.pdf is at index 1 and b.xyzzy at index
    // 2. Being no file, it is also left out of the "6 files" in the job summaries.
    testing::addDir(store, -1, dir_.path());
    for (const std::string& path : Paths()) testing::addFile(store, -1, path);
  }
  std::string Path(const char* name) const { return dir_.Join(name); }

 private:
  platform::TestTempDir dir_;
};

// A multiset ignores the order in which values were added but keeps repeats, so a value counted
// twice on one side and once on the other makes a difference.
std::multiset<std::pair<std::string, std::string>> Counted(const ReportValues& values) {
  std::multiset<std::pair<std::string, std::string>> out;
  values.forEach([&](std::string_view key, std::string_view value) { out.emplace(key, value); });
  return out;
}

// When a job replaces a node it has to take back what that node once added to the reports. That
// only balances if `CountedBy` finds in the node exactly the values `Do` reported, including the
// joined "multiple" value.
TEST(SondrelAgain, TheValuesReadBackFromANodeAreThoseDoCountedForIt) {
  const Files files;
  for (const ActionFactory& make : {ActionFactory(NewSondrelAction), ActionFactory(NewSondrelArchiveAction)}) {
    Result<std::unique_ptr<Action>> built = make();
    ASSERT_TRUE(built.ok()) << built.message();
    Action& action = *built.value();
    // Makes sure that at least one file had several identifications; otherwise the joined value
    // would go unchecked.
    bool several = false;
    for (const std::string& path : files.Paths()) {
      SCOPED_TRACE(path);
      Record record = testing::namedRecord(v1::RECORD_TYPE_FILE, path, 1);
      ReportValues done;
      ASSERT_TRUE(action.Do(record, done).ok());
      ASSERT_TRUE(action.Replaces(record.metadata.back()));
      // The first node is the record's input_name, which an identification run must leave in
      // place.
      EXPECT_FALSE(action.Replaces(record.metadata.front()));
      ReportValues read_back;
      action.CountedBy(record.metadata.back(), read_back);
      EXPECT_EQ(Counted(read_back), Counted(done));
      for (const auto& [key, value] : Counted(done)) several |= key == "multiple";
    }
    EXPECT_TRUE(several);
  }
}

TEST(SondrelAgain, TheAnswerIsTheFilesOwnIdentificationsAlone) {
  const Files files;
  std::vector<std::unique_ptr<Action>> actions;
  for (const ActionFactory& make : {ActionFactory(NewSondrelAction), ActionFactory(NewSondrelArchiveAction)}) {
    Result<std::unique_ptr<Action>> built = make();
    ASSERT_TRUE(built.ok()) << built.message();
    actions.push_back(std::move(built).value());
  }
  // Returns a copy of the node, since the record ends with the call. `EXPECT_TRUE` is used because
  // gtest's `ASSERT_` macros return nothing and do not compile in a lambda that returns a value.
  auto result = [&](Action& action, const std::string& path) {
    Record record = testing::namedRecord(v1::RECORD_TYPE_FILE, path, 1);
    ReportValues reports;
    EXPECT_TRUE(action.Do(record, reports).ok());
    return record.metadata.back();
  };
  const MetaNode plain = result(*actions[0], files.Path("f.zip"));
  const MetaNode with_members = result(*actions[1], files.Path("f.zip"));
  // The plain result has three children and the other has two more, one for each member of f.zip.
  // The nodes therefore differ, and yet the next check has to call them the same answer.
  EXPECT_NE(plain.children.size(), with_members.children.size());
  EXPECT_TRUE(actions[0]->SameAnswer(plain, with_members));
  MetaNode other_release = plain;
  // Changes only the signature details in the copy, so a newer release that finds the same formats
  // counts as the same answer.
  other_release.children.edit()[0].field.value = "DROID_SignatureFile_V999.xml; container-signature-20990101.xml";
  EXPECT_TRUE(actions[0]->SameAnswer(plain, other_release));
  EXPECT_FALSE(actions[0]->SameAnswer(plain, result(*actions[0], files.Path("a.pdf"))));
  EXPECT_FALSE(actions[0]->SameAnswer(result(*actions[0], files.Path("c.xml")),
                                      result(*actions[0], files.Path("e.tif"))));
}

// Everything a job leaves that a caller can read: each record's metadata
// (the schema record's apart) and the counts.
std::string Answers(MemStore& store) {
  std::string out;
  // Starts behind the schema record because each run adds a template to it, so stores with
  // different numbers of runs would differ there.
  for (int32_t id = kSchemaId + 1; id < store.size(); ++id) {
    out += std::to_string(id) + ":" + testing::metadataText(store.Get(id)->metadata) + "\n";
  }
  for (const auto& [key, values] : store.reports()) {
    // Entries are written out whatever their count, so a value left behind at 0 after its nodes
    // were replaced would also make two stores differ.
    for (const auto& [value, count] : values) out += key + "/" + value + "=" + std::to_string(count) + "\n";
  }
  return out;
}

// Runs the jobs in order; the summary of the last.
std::string RunJobs(MemStore& store, const std::vector<std::string>& keywords, unsigned threads,
                const ActionFactory& identification = NewSondrelAction) {
  TaskProgress progress;
  for (const std::string& keyword : keywords) {
    // Cleared before each job, so that a job that sets no summary returns "" and not the text of
    // the one before.
    progress.SetSummary("");
    // `identification` replaces the factory for plain "sondrel" only; "sondrel-z" runs with the
    // built-in archive action.
    const Status s = Job(keyword, "", store, identification, NewSondrelArchiveAction, &progress, threads);
    EXPECT_TRUE(s.ok()) << keyword << ": " << s.message();
  }
  return progress.Read().summary;
}

TEST(SondrelAgain, RunsAgainLeaveTheRecordsAndCountsOfTheLastAlone) {
  const Files files;
  const std::vector<std::vector<std::string>> runs = {
      {"sondrel", "sondrel"}, {"sondrel", "sondrel-z"}, {"sondrel-z", "sondrel"}, {"sondrel-z", "sondrel-z", "sondrel"}};
  for (unsigned threads : {1u, 3u}) {
    for (const std::vector<std::string>& keywords : runs) {
      SCOPED_TRACE(threads);
      SCOPED_TRACE(keywords.size());
      SCOPED_TRACE(keywords.front());
      MemStore again;
      files.Fill(again);
      const size_t templates = again.Get(kSchemaId)->metadata.size();
      // Switching between the two keywords adds or drops members but leaves the files' own
      // identifications alone, so it too reports no changed answer.
      EXPECT_EQ(RunJobs(again, keywords, threads), "6 files identified again; none changed its answer");
      MemStore once;
      files.Fill(once);
      // A first run finds no earlier node to replace and leaves the summary empty.
      EXPECT_EQ(RunJobs(once, {keywords.back()}, threads), "");
      // The store has to look as if only the last job had run: no members left from an earlier
      // "sondrel-z" and no count added twice.
      EXPECT_EQ(Answers(again), Answers(once));
      // Templates are not replaced as results are: each job adds one, so two runs leave two more
      // than before.
      EXPECT_EQ(again.Get(kSchemaId)->metadata.size(), templates + keywords.size());
    }
  }
}

TEST(SondrelAgain, ARunWithNewerSignaturesGivesTheCountsOfThatRunAlone) {
  const Files files;
  Result<std::unique_ptr<identification::Identifier>> builtin = identification::Identifier::LoadBuiltin();
  ASSERT_TRUE(builtin.ok()) << builtin.message();
  // A copy of the built-in set to change; `newer` is moved into the factory below and must not be
  // used after that.
  identification::SignatureSet newer = builtin.value()->set();
  newer.binary_source = "DROID_SignatureFile_V999.xml";
  bool changed = false;
  for (identification::Format& format : newer.formats) {
    if (format.puid != "fmt/18") continue;
    format.mime = "application/x-newer-pdf";
    changed = true;
  }
  // If the set no longer had fmt/18, both runs would use the same formats and the test would show
  // nothing.
  ASSERT_TRUE(changed);
  const ActionFactory newer_action =
      SondrelActionWith(std::make_shared<const identification::SignatureSet>(std::move(newer)), false);

  MemStore again;
  files.Fill(again);
  RunJobs(again, {"sondrel"}, 2);
  // All six results carry the new signature file name, but only a.pdf has different
  // identifications, so it alone is listed. The PDF inside f.zip is not looked at by plain
  // "sondrel".
  EXPECT_EQ(RunJobs(again, {"sondrel"}, 2, newer_action),
            "6 files identified again; 1 changed its answer: " + files.Path("a.pdf"));
  MemStore once;
  files.Fill(once);
  RunJobs(once, {"sondrel"}, 2, newer_action);
  EXPECT_EQ(Answers(again), Answers(once));
  EXPECT_THAT(Features(again, v1::REPORT_TYPE_MIME_TYPE),
              ::testing::Contains(std::pair<std::string, int>("application/x-newer-pdf", 1)));
  // The earlier MIME type has to lose its count when the new one gains it; otherwise the one PDF
  // would be counted under both.
  EXPECT_THAT(Features(again, v1::REPORT_TYPE_MIME_TYPE),
              ::testing::Not(::testing::Contains(std::pair<std::string, int>("application/pdf", 1))));
}

// What a server before this change did: every run appended its node and
// counted it again.
class Appending : public Action {
 public:
  // Forwards only `Do` and `Schema`. `Replaces`, `CountedBy` and `SameAnswer` are left to the base
  // class, and so a run with this wrapper adds a node beside the earlier one.
  explicit Appending(std::unique_ptr<Action> action) : action_(std::move(action)) {}
  Status Do(Record& record, ReportValues& reports) override { return action_->Do(record, reports); }
  std::vector<MetaNode> Schema() const override { return action_->Schema(); }

 private:
  std::unique_ptr<Action> action_;
};

TEST(SondrelAgain, EveryNodeAnEarlierServerAppendedGivesWayAndItsCountsGoWithIt) {
  const Files files;
  const ActionFactory appending = []() -> Result<std::unique_ptr<Action>> {
    Result<std::unique_ptr<Action>> built = NewSondrelAction();
    if (!built.ok()) return built;
    return std::unique_ptr<Action>(std::make_unique<Appending>(std::move(built).value()));
  };
  MemStore again;
  files.Fill(again);
  RunJobs(again, {"sondrel", "sondrel"}, 1, appending);
  // One PDF counted 2 shows that the setup worked: each file now holds two identification nodes,
  // both counted.
  EXPECT_THAT(Features(again, v1::REPORT_TYPE_FILE_FORMAT),
              ::testing::Contains(std::pair<std::string, int>("fmt/18", 2)));
  // This run has to remove both nodes and both counts before it adds its own: for fmt/18 that is 2
  // - 2 + 1 = 1. Taking back only one node's values would leave 2.
  EXPECT_EQ(RunJobs(again, {"sondrel"}, 1), "6 files identified again; none changed its answer");
  MemStore once;
  files.Fill(once);
  RunJobs(once, {"sondrel"}, 1);
  EXPECT_EQ(Answers(again), Answers(once));
}

// A client may write an identification node itself; its values were never
// counted, so taking them back must not eat the count of the new answer.
TEST(SondrelAgain, AnAnswerAClientWroteItselfTakesNoCountAway) {
  const Files files;
  MemStore again;
  files.Fill(again);
  const int32_t unknown = again.Ids("").at(2);
  // Guards the lookup by position, since the rest depends on having the file whose answer is
  // "UNKNOWN".
  ASSERT_EQ(again.Get(unknown)->path, files.Path("b.xyzzy"));
  const Path id_path = makePath({{"orvane", "format_identification"},
                                 {"sondrel", "identifications"},
                                 {"sondrel", "identification"},
                                 {"pronom", "id"}});
  // Writes the very id the job will find. If the job took back one "UNKNOWN" for this node and
  // then added its own, the count would end at 0 and not at 1.
  again.UpdateField(unknown, &id_path, false, Field::make("pronom", "id", "UNKNOWN"));
  // Only this record had an earlier node, hence 1 file. The id is equal, but the client's
  // identification holds nothing besides it, so the answer still counts as changed.
  EXPECT_EQ(RunJobs(again, {"sondrel"}, 1),
            "1 file identified again; 1 changed its answer: " + files.Path("b.xyzzy"));
  MemStore once;
  files.Fill(once);
  RunJobs(once, {"sondrel"}, 1);
  EXPECT_EQ(Answers(again), Answers(once));
}

TEST(SondrelAgain, TheNewAnswerStandsWhereTheEarlierOneStood) {
  const Files files;
  MemStore store;
  files.Fill(store);
  // The md5 job puts its checksum node behind the first identification, which makes the place of
  // the second one visible.
  RunJobs(store, {"sondrel", "md5", "sondrel"}, 1);
  std::vector<std::string> names;
  const Record pdf = *store.Get(store.Ids("").at(1));
  for (const MetaNode& node : pdf.metadata) names.emplace_back(node.field.nameText());
  // Removing the old node and appending the new one would give input_name, checksum,
  // format_identification. There is also just one identification node after the two runs.
  EXPECT_THAT(names, ElementsAre("input_name", "format_identification", "checksum"));
}

}  // namespace
}  // namespace orvane
