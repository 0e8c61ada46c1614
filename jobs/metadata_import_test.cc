#include "jobs/metadata_import.h"

#include <fstream>
#include <map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/wire_text.h"
#include "platform/test_temp_dir.h"
#include "store/record_facts.h"
#include "store/store_fixture.h"

namespace orvane {
namespace {

using ::testing::HasSubstr;

// UTF-16 with its byte order mark, from ASCII and Latin-1 text.
std::string utf16(std::string_view latin1, bool little_endian) {
  std::string out = little_endian ? "\xFF\xFE" : "\xFE\xFF";
  for (char c : latin1) {
    const char units[2] = {c, '\0'};
    out += little_endian ? std::string(units, 2) : std::string({'\0', c});
  }
  return out;
}

// The descriptive fields of a record as "ns:name=value;..." in order.
std::string described(MemStore& store, int32_t id) {
  RecordFacts facts;
  const std::optional<Record> record = store.Get(id);
  ReadFacts(*record, facts);
  std::string out;
  for (const DescriptiveField& f : facts.descriptive) {
    out += std::string(f.ns) + ":" + std::string(f.name) + "=" + std::string(f.value) + ";";
  }
  return out;
}

class MetadataImportTest : public ::testing::Test {
 protected:
  void SetUp() override { Fill(); }

  // A fresh store: two added folders with a file of the same name in both.
  void Fill() {
    store_ = std::make_unique<MemStore>();
    MemStore& store = *store_;
    in_ = testing::addDir(store, -1, "/data/in");
    a_ = testing::addFile(store, in_, "/data/in/a.txt");
    sub_ = testing::addDir(store, in_, "/data/in/sub");
    b_ = testing::addFile(store, sub_, "/data/in/sub/b.txt");
    latin_ = testing::addFile(store, in_, "/data/in/caf\xE9.txt");
    shared_in_ = testing::addFile(store, in_, "/data/in/shared.txt");
    other_ = testing::addDir(store, -1, "/data/other/");
    shared_other_ = testing::addFile(store, other_, "/data/other/shared.txt");
    store.UpdateField(a_, nullptr, false, Field::make("dc", "title", "Old"));
    store.UpdateField(a_, nullptr, false, Field::make("dc", "subject", "s1"));
  }

  std::string csv(std::string_view bytes) {
    const std::string path = dir_.Join("metadata.csv");
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // Every record's descriptive fields, to see that nothing changed.
  std::map<int32_t, std::string> all() {
    std::map<int32_t, std::string> out;
    for (int32_t id : {in_, a_, sub_, b_, latin_, shared_in_, other_, shared_other_}) out[id] = described(*store_, id);
    return out;
  }

  platform::TestTempDir dir_;
  std::unique_ptr<MemStore> store_;
  int32_t in_, a_, sub_, b_, latin_, shared_in_, other_, shared_other_;
};

TEST_F(MetadataImportTest, ReadsEachEncodingDialectAndShapeOfRow) {
  const struct {
    std::string_view name;
    std::string bytes;
    std::string encoding;  // empty: detected
    std::string ns;
    // Record and its descriptive fields afterwards.
    std::vector<std::pair<std::string_view, std::string>> expected;
    std::vector<std::string> summary;  // lines the summary holds
  } cases[] = {
      {"UTF-8 without BOM, commas",
       "file,dc.title\na.txt,Caf\xC3\xA9\n", "", "",
       {{"a", "dc:title=Caf\xC3\xA9;dc:subject=s1;"}},
       {"Read as UTF-8 (detected: every byte is UTF-8), separated by commas (detected).",
        "1 row: 1 matched, 0 matching no record, 0 ambiguous.", "dc.title: 1 record."}},
      {"UTF-8 with BOM, CRLF",
       "\xEF\xBB\xBF" "file,dc.title\r\na.txt,T\r\n", "", "",
       {{"a", "dc:title=T;dc:subject=s1;"}},
       {"Read as UTF-8 (detected: byte order mark), separated by commas (detected)."}},
      {"UTF-16LE with BOM",
       utf16("file,dc.title\r\na.txt,Caf\xE9\r\n", true), "", "",
       {{"a", "dc:title=Caf\xC3\xA9;dc:subject=s1;"}},
       {"Read as UTF-16LE (detected: byte order mark), separated by commas (detected)."}},
      {"UTF-16BE with BOM",
       utf16("file;dc.title\na.txt;X\n", false), "", "",
       {{"a", "dc:title=X;dc:subject=s1;"}},
       {"Read as UTF-16BE (detected: byte order mark), separated by semicolons (detected)."}},
      {"Windows-1252 detected, semicolons",
       "file;dc.title\na.txt;Caf\xE9 \x80\n", "", "",
       {{"a", "dc:title=Caf\xC3\xA9 \xE2\x82\xAC;dc:subject=s1;"}},
       {"Read as Windows-1252 (detected: not UTF-8), separated by semicolons (detected)."}},
      {"Windows-1252 chosen for UTF-8 bytes",
       "file,dc.title\na.txt,\xC3\xA9\n", "Windows-1252", "",
       {{"a", "dc:title=\xC3\x83\xC2\xA9;dc:subject=s1;"}},
       {"Read as Windows-1252 (chosen), separated by commas (detected)."}},
      {"tabs",
       "file\tdc.title\ta\na.txt\tT\tx, y\n", "", "local",
       {{"a", "dc:title=T;dc:subject=s1;local:a=x, y;"}},
       {"separated by tabs (detected)."}},
      {"quoted line breaks, separators and quotes",
       "file,dc.description\n\"a.txt\",\"two\r\nlines, \"\"quoted\"\"\"\n", "", "",
       {{"a", "dc:title=Old;dc:subject=s1;dc:description=two\r\nlines, \"quoted\";"}},
       {"1 row: 1 matched"}},
      {"unmatched and ambiguous rows",
       "file,dc.title\nmissing.txt,M\nshared.txt,S\n,E\na.txt,A\n", "", "",
       {{"a", "dc:title=A;dc:subject=s1;"}, {"shared_in", ""}, {"shared_other", ""}},
       {"4 rows: 1 matched, 2 matching no record, 1 ambiguous.", "Findings (the first 5 of 5):",
        "line 2: \"missing.txt\" matches no record",
        "line 3: \"shared.txt\" names several records, so none: /data/in/shared.txt, /data/other/shared.txt",
        "line 4: names no file (the first cell is empty)", "line 5: \"a.txt\" is /data/in/a.txt",
        "line 5:   dc.title = \"A\""}},
      {"repeated columns replace in order and add the rest",
       "file,dc.subject,dc.subject,dc.subject\na.txt,one,,three\nsub/b.txt,,,only\n", "", "",
       {{"a", "dc:title=Old;dc:subject=one;dc:subject=three;"}, {"b", "dc:subject=only;"}},
       {"dc.subject: 2 records.", "3 values changed on 2 records."}},
      {"an empty cell leaves the value",
       "file,dc.title,dc.creator\na.txt,,Me\n", "", "",
       {{"a", "dc:title=Old;dc:subject=s1;dc:creator=Me;"}},
       {"1 value changed on 1 record."}},
      {"folders, objects/ and absolute paths",
       "file,dc.title\nsub,Folder\n/data/in/,Top\nobjects/sub/b.txt,B\n/data/other/shared.txt,Abs\n/data/other,O\n", "",
       "",
       {{"sub", "dc:title=Folder;"}, {"in", "dc:title=Top;"}, {"b", "dc:title=B;"},
        {"shared_other", "dc:title=Abs;"}, {"other", "dc:title=O;"}},
       {"5 rows: 5 matched"}},
      {"columns without a dot take the namespace chosen",
       "file,title,dc.title\na.txt,plain,dotted\n", "", "local",
       {{"a", "dc:title=dotted;dc:subject=s1;local:title=plain;"}}, {}},
      {"names that are not UTF-8 in the contract's form",
       "file,dc.title\n" + toWire("caf\xE9.txt") + "," + toWire("\xFFraw") + "\n", "", "",
       {{"latin", "dc:title=\xFFraw;"}}, {"1 row: 1 matched"}},
      {"fewer cells than the header and all-empty rows",
       "file,dc.title,dc.creator\na.txt,T\n,,\n", "", "",
       {{"a", "dc:title=T;dc:subject=s1;"}}, {"1 row: 1 matched"}},
      {"the same values again change nothing",
       "file,dc.title,dc.subject\na.txt,Old,s1\n", "", "",
       {{"a", "dc:title=Old;dc:subject=s1;"}}, {"0 values changed on 0 records."}},
  };
  for (const auto& c : cases) {
    Fill();
    const std::map<std::string_view, int32_t> ids = {{"a", a_},          {"b", b_},
                                                    {"sub", sub_},      {"in", in_},
                                                    {"other", other_},  {"latin", latin_},
                                                    {"shared_in", shared_in_}, {"shared_other", shared_other_}};
    TaskProgress progress;
    const Status s = ImportMetadata({.path = csv(c.bytes), .encoding = c.encoding, .default_namespace = c.ns},
                                    *store_, &progress);
    ASSERT_TRUE(s.ok()) << c.name << ": " << s.message();
    for (const auto& [record, fields] : c.expected) {
      EXPECT_EQ(described(*store_, ids.at(record)), fields) << c.name << ", record " << record;
    }
    const std::string summary = progress.Read().summary;
    for (const std::string& line : c.summary) EXPECT_THAT(summary, HasSubstr(line)) << c.name;
    EXPECT_EQ(progress.Read().done, static_cast<int64_t>(c.bytes.size())) << c.name;
  }
}

TEST_F(MetadataImportTest, RefusesMalformedInputAtItsLineAndColumnChangingNothing) {
  const struct {
    std::string_view name;
    std::string bytes;
    std::string encoding;
    std::string message;  // after "<path>: "
  } cases[] = {
      {"unclosed quote", "file,dc.title\na.txt,A\nsub,\"open\n", "",
       "line 3, column 5: a quote opened here is never closed"},
      {"more cells than the header", "file,dc.title\na.txt,A\nsub,x,y\n", "",
       "line 3, column 7: this row has 3 cells, the header 2"},
      {"a column name with a space", "file,dc.title,dc title\n", "",
       "line 1, column 15: column \"dc title\" is not a valid field name: it holds a space "
       "(a field name holds letters, digits, \"_\" and \"-\", and a dot between namespace and name)"},
      {"an empty column name", "file,,dc.title\n", "",
       "line 1, column 6: column \"\" is not a valid field name: it is empty (a field name holds letters, "
       "digits, \"_\" and \"-\", and a dot between namespace and name)"},
      {"an empty namespace", "file,.title\n", "",
       "line 1, column 6: column \".title\" is not a valid field name: it has a namespace that is empty (a "
       "field name holds letters, digits, \"_\" and \"-\", and a dot between namespace and name)"},
      {"an identification column", "file,dc.title,pronom.id\n", "",
       "line 1, column 15: column \"pronom.id\" would write an identification, which Orvane records itself: "
       "an import never changes it"},
      {"a file time", "file;orvane_windows.LastWriteTime\n", "",
       "line 1, column 6: column \"orvane_windows.LastWriteTime\" would write a file time, which Orvane "
       "records itself: an import never changes it"},
      {"a checksum", "file,orvane.hash\n", "",
       "line 1, column 6: column \"orvane.hash\" would write a checksum, which Orvane records itself: an "
       "import never changes it"},
      {"a UUID", "file,orvane.uuidv4\n", "",
       "line 1, column 6: column \"orvane.uuidv4\" would write a UUID, which Orvane records itself: an "
       "import never changes it"},
      {"an export's size", "file,size\n", "",
       "line 1, column 6: column \"size\" would write the file's size, which Orvane records itself: an "
       "import never changes it"},
      {"an export's checksum", "file,checksum.SHA256\n", "",
       "line 1, column 6: column \"checksum.SHA256\" would write a checksum, which Orvane records itself: an "
       "import never changes it"},
      {"text after a closing quote", "file,dc.title\na.txt,\"x\"y\n", "",
       "line 2, column 10: text after a closing quote (a quote inside a quoted cell is written twice)"},
      {"bytes that are not UTF-8", "file,dc.title\na.txt,A\nsub,caf\xE9\n", "UTF-8",
       "line 3, column 8: byte E9 is not UTF-8 (read as UTF-8, chosen)"},
      {"UTF-16 without its mark", std::string("f\0i\0l\0e\0", 8), "",
       "line 1, column 2: a NUL character, which no CSV text holds: is the file in another encoding (UTF-16 "
       "without a byte order mark)? Choose its encoding"},
      {"no header", "", "", "the file holds no header row"},
  };
  for (const auto& c : cases) {
    const std::map<int32_t, std::string> before = all();
    const std::string path = csv(c.bytes);
    const Status s = ImportMetadata({.path = path, .encoding = c.encoding}, *store_);
    ASSERT_FALSE(s.ok()) << c.name;
    EXPECT_EQ(s.message(), path + ": " + c.message) << c.name;
    EXPECT_EQ(all(), before) << c.name << ": nothing is half applied";
  }
}

TEST_F(MetadataImportTest, RefusesWhatIsNotACsvFileOrEncoding) {
  const struct {
    ImportRequest request;
    std::string message;
  } cases[] = {
      {{.path = ""}, "no CSV file given"},
      {{.path = std::string("/tmp/a\0b", 8)}, std::string("the CSV file's path holds a NUL byte: /tmp/a\0b", 46)},
      {{.path = dir_.Join("missing.csv")}, "open " + dir_.Join("missing.csv") + ": No such file or directory"},
      {{.path = dir_.path()}, "read " + dir_.path() + ": Is a directory"},
      {{.path = "/dev/zero"}, "not a regular file: /dev/zero"},
      {{.path = csv("file\n"), .encoding = "klingon"}, "unknown encoding \"klingon\""},
      {{.path = csv("file\n"), .default_namespace = "d c"},
       "namespace \"d c\" holds a space: a namespace holds letters, digits, \"_\" and \"-\" only"},
      {{.path = csv("file\n"), .findings_path = dir_.Join("no/such/findings.csv")},
       "create " + dir_.Join("no/such/findings.csv") + ": No such file or directory"},
  };
  for (const auto& c : cases) {
    const Status s = ImportMetadata(c.request, *store_);
    ASSERT_FALSE(s.ok()) << c.message;
    EXPECT_EQ(s.message(), c.message);
  }
}

TEST_F(MetadataImportTest, ADryRunChangesNothingAndWritesItsFindings) {
  const std::map<int32_t, std::string> before = all();
  const std::string findings = dir_.Join("findings.csv");
  TaskProgress progress;
  const Status s = ImportMetadata({.path = csv("file,dc.title,dc.subject\na.txt,New,s1\nnone.txt,X,\n"),
                                   .dry_run = true,
                                   .findings_path = findings},
                                  *store_, &progress);
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(all(), before);
  const std::string summary = progress.Read().summary;
  EXPECT_THAT(summary, HasSubstr("Dry run: nothing was changed."));
  EXPECT_THAT(summary, HasSubstr("2 rows: 1 matched, 1 matching no record, 0 ambiguous."));
  EXPECT_THAT(summary, HasSubstr("dc.title: 1 record; dc.subject: 1 record."));
  EXPECT_THAT(summary, HasSubstr("1 value would change on 1 record."));
  EXPECT_EQ(testing::readFile(findings),
            "line,finding,file,record,field,value,current\r\n"
            "2,matched,a.txt,/data/in/a.txt,,,\r\n"
            "2,field,a.txt,/data/in/a.txt,dc.title,New,Old\r\n"
            "2,field,a.txt,/data/in/a.txt,dc.subject,s1,s1\r\n"
            "3,no record,none.txt,,,,\r\n");
}

TEST_F(MetadataImportTest, ACancelPutsBackWhatWasChanged) {
  const std::map<int32_t, std::string> before = all();
  TaskProgress progress;
  progress.Cancel();
  const Status s = ImportMetadata({.path = csv("file,dc.title\na.txt,New\n")}, *store_, &progress);
  EXPECT_EQ(s.message(), "cancelled");
  EXPECT_EQ(all(), before);
}

TEST_F(MetadataImportTest, AFailureLateInALargeFilePutsBackEveryRow) {
  std::string text = "file,dc.title,dc.subject\n";
  for (int i = 0; i < 20000; ++i) text += (i % 2 ? "a.txt,T" : "sub/b.txt,U") + std::to_string(i) + ",x\n";
  text += "a.txt,\"never closed\n";
  const std::map<int32_t, std::string> before = all();
  const Status s = ImportMetadata({.path = csv(text)}, *store_);
  ASSERT_FALSE(s.ok());
  EXPECT_THAT(s.message(), HasSubstr("line 20002, column 7: a quote opened here is never closed"));
  EXPECT_EQ(all(), before);
}

}  // namespace
}  // namespace orvane
