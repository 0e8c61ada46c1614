// Jobs through the real server: actions, reports, packaging and commit.
#include <sys/stat.h>

#include <filesystem>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <gmock/gmock.h>
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include "checksum/digest.h"
#include "checksum/hash_file.h"
#include "platform/test_temp_dir.h"
#include "server/server_process.h"
#include "store/store.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::ServerProcess;
using Stub = v1::OrvaneService::Stub;

// Gives each test a folder tree of its own and a freshly started server that has already taken in
// that tree. Tests then drive it by RPC: run and runJob start a task and wait for it, leaving its
// final status in last_, while call makes one plain request. What the tests compare comes from the
// server's answers, from the files a commit wrote, or from both.
class JobsTest : public ::testing::Test {
 protected:
  // The files are written before the server is asked to read them. Together they hold 9 + 9 + 7 +
  // 11 = 36 bytes in four files, numbers that the bag test expects in the summary and in
  // Payload-Oxum. A failed ASSERT here keeps the test body from running.
  void SetUp() override {
    in_ = dir_.Join("in");
    out_ = dir_.Join("out");
    fs::create_directories(in_ + "/sub");
    write("same-1.txt", "identical");
    write("same-2.txt", "identical");
    write("100% final.txt", "percent");
    write("sub/inner.bin", "inner bytes");
    server_ = ServerProcess::Start();
    ASSERT_EQ(run(&Stub::PutFilePath, path(in_)), v1::STATUS_TYPE_DONE);
  }

  // Creates or replaces a file below in_; a folder in the name must exist. The stream is a
  // temporary that closes at the end of the statement, so the text is in the file before the next
  // call reaches the server. Writing gives the file no record: that takes a PutFilePath.
  void write(const std::string& name, const std::string& text) {
    std::ofstream(in_ + "/" + name) << text;
  }
  static v1::PutFilePathRequest path(const std::string& p) {
    v1::PutFilePathRequest r;
    r.set_path(p);
    return r;
  }
  static v1::PutJobRequest job(const std::string& action) {
    v1::PutJobRequest r;
    r.set_action(action);
    return r;
  }

  // Makes one blocking call; Request and Response are deduced from the method pointer. The context
  // is new for each call because gRPC does not allow one to be reused. EXPECT is used since the
  // fatal ASSERT cannot stand in a function that returns a value; after a failed call the test
  // goes on with the response as it is.
  template <typename Request, typename Response>
  Response call(grpc::Status (Stub::*method)(grpc::ClientContext*, const Request&, Response*),
                const Request& request) {
    grpc::ClientContext context;
    Response response;
    EXPECT_TRUE((server_->stub().*method)(&context, request, &response).ok());
    return response;
  }
  // Starts a task and waits for its end.
  template <typename Request, typename Response>
  v1::StatusType run(grpc::Status (Stub::*method)(grpc::ClientContext*, const Request&, Response*),
                     const Request& request) {
    // The response's status is the index of the task, not its outcome; the outcome is what
    // WaitForStatus brings back. last_ is replaced by each run, so its message or summary has to
    // be checked before the next task is started through run.
    last_ = server_->WaitForStatus(call(method, request).status());
    return last_.status();
  }
  v1::StatusType runJob(const std::string& action) { return run(&Stub::PutJob, job(action)); }

  std::vector<int32_t> inputIds() {
    v1::ListRecordsRequest request;
    request.set_id(-1);
    request.set_graph(v1::GRAPH_TYPE_INPUT);
    request.set_page(1);
    // The answer gets a name because children() refers into it: before C++23 a range-for over
    // call(...).children() would walk a response already destroyed. Page 1 is read and no other,
    // so the tests keep to few records.
    const v1::ListRecordsResponse page = call(&Stub::ListRecords, request);
    std::vector<int32_t> ids;
    for (const auto& c : page.children()) ids.push_back(c.id());
    return ids;
  }
  // Sends the records listed on the input's first page to the output graph in one request. Tests
  // that package or commit call it first, since a commit with nothing in the output fails with
  // "nothing to commit".
  void sendAllToOutput() {
    v1::LinkRecordsRequest link;
    link.set_id(-1);
    link.set_graph(v1::GRAPH_TYPE_OUTPUT);
    link.set_origin(v1::GRAPH_TYPE_INPUT);
    link.set_shift(true);
    for (int32_t id : inputIds()) link.mutable_records()->add_id(id);
    call(&Stub::LinkRecords, link);
  }
  // The place a commit writes to is a field on the output's root record. Until it is set, a commit
  // of arranged records fails with "output location has not been set".
  void setOutputLocation(const std::string& location) {
    v1::UpdateFieldRequest field;
    field.set_id(kOutputRootId);
    field.set_overwrite(true);
    field.mutable_field()->set_namespace_("orvane");
    field.mutable_field()->set_name("output_location");
    field.mutable_field()->set_value(location);
    call(&Stub::UpdateField, field);
  }
  // An output graph with nothing arranged counts 1, not 0; tests compare with 1 for empty, or with
  // a count taken before the commit for unchanged.
  int32_t outputCount() {
    v1::CountRecordsRequest count;
    count.set_id(-1);
    count.set_graph(v1::GRAPH_TYPE_OUTPUT);
    return call(&Stub::CountRecords, count).count();
  }
  // The id of the record named `name` anywhere in the input graph; 0 for none.
  int32_t idOf(const std::string& name) {
    v1::ListRecordsRequest request;
    request.set_id(-1);
    request.set_graph(v1::GRAPH_TYPE_INPUT);
    request.set_display(true);  // names, not paths
    const v1::ListRecordsResponse whole = call(&Stub::ListRecords, request);
    // Walks the tree without recursion; the pointers stay valid because whole is const and
    // outlives them. Children are taken from the back, so of two siblings with one name the later
    // is found first: a name asked for has to be unique to give a definite record.
    std::vector<const v1::ListRecordsResponse*> pending = {&whole};
    while (!pending.empty()) {
      const v1::ListRecordsResponse* r = pending.back();
      pending.pop_back();
      if (r->name() == name) return r->id();
      for (const auto& c : r->children()) pending.push_back(&c);
    }
    return 0;
  }
  v1::StatusType runJob(const std::string& action, bool kept_only, bool keep_going) {
    v1::PutJobRequest request = job(action);
    if (kept_only) request.set_kept_only(true);
    if (keep_going) request.set_keep_going(true);
    return run(&Stub::PutJob, request);
  }
  int32_t countInput(const std::string& query) {
    v1::CountRecordsRequest count;
    count.set_id(-1);
    count.set_graph(v1::GRAPH_TYPE_INPUT);
    count.set_query(query);
    return call(&Stub::CountRecords, count).count();
  }
  // "action=...;message=...;" of the record's ("orvane", "error") nodes.
  std::vector<std::string> errorsOf(int32_t id) {
    std::vector<std::string> found;
    const v1::GetRecordResponse r = record(id);
    // Makes one text per error node, in the record's order. failed_at changes from run to run, so
    // a time that is present becomes T and one that is empty becomes nothing: a mark from md5
    // reads "action=md5;message=...;failed_at=T;".
    for (const v1::Metadata& top : r.metadata()) {
      if (top.field().name() != "error") continue;
      std::string text;
      for (const v1::Metadata& c : top.children()) {
        text += c.field().name() + "=" + (c.field().name() == "failed_at" ? std::string(c.field().value().empty() ? "" : "T")
                                                                           : c.field().value()) + ";";
      }
      found.push_back(text);
    }
    return found;
  }
  v1::GetRecordResponse record(int32_t id) {
    v1::GetRecordRequest request;
    request.set_id(id);
    return call(&Stub::GetRecord, request);
  }

  // Members are destroyed in reverse order, so the server object goes before the directory whose
  // files it may be reading. Keep dir_ declared ahead of server_.
  platform::TestTempDir dir_;
  std::string in_, out_;
  std::unique_ptr<ServerProcess> server_;
  v1::GetStatusResponse last_;
};

TEST_F(JobsTest, EveryKeywordRunsOrFailsAsItShould) {
  for (const char* action : {"crc", "md5", "sha1", "xx64", "sha256", "sha512", "blake256",
                             "blake512", "uuid4", "uuid6", "uuid7"}) {
    EXPECT_EQ(runJob(action), v1::STATUS_TYPE_DONE) << action << ": " << last_.message();
  }
  EXPECT_EQ(runJob("sondrel"), v1::STATUS_TYPE_DONE) << last_.message();
  // Actions are matched by case: SHA256 is the label of a digest, while the action is sha256. The
  // refused text is repeated in the message, so an empty action leaves a message that ends in a
  // blank.
  EXPECT_EQ(runJob("SHA256"), v1::STATUS_TYPE_FAILED);
  EXPECT_EQ(last_.message(), "invalid action SHA256");
  EXPECT_EQ(runJob(""), v1::STATUS_TYPE_FAILED);
  EXPECT_EQ(last_.message(), "invalid action ");
  EXPECT_EQ(runJob("commit"), v1::STATUS_TYPE_FAILED);
  EXPECT_EQ(last_.message(), "nothing to commit");

  // The file "same-1.txt" carries all eight digests, each once.
  v1::GetRecordResponse file;
  for (int32_t id : inputIds()) {
    if (record(id).path() == in_ + "/same-1.txt") file = record(id);
  }
  std::map<std::string, std::string> hashes;
  int uuids = 0;
  int identifications = 0;
  // Nodes are read by position. In a checksum node child 0 is the algorithm's label and child 1
  // the hash; in a format_identification node child 0 names the signature files used and child 2
  // holds what was found, down to the pronom id.
  for (const v1::Metadata& node : file.metadata()) {
    if (node.field().name() == "format_identification") {
      ++identifications;
      ASSERT_EQ(node.children_size(), 3);
      EXPECT_EQ(node.children(0).field().value(),
                "DROID_SignatureFile_V122.xml; container-signature-20260119.xml");
      const v1::Metadata& found = node.children(2);
      ASSERT_GE(found.children_size(), 1);
      EXPECT_EQ(found.children(0).children(0).field().namespace_(), "pronom");
      EXPECT_EQ(found.children(0).children(0).field().name(), "id");
    }
    if (node.field().name() == "checksum") {
      ASSERT_EQ(node.children_size(), 3);
      hashes[node.children(0).field().value()] = node.children(1).field().value();
    }
    if (node.field().name().rfind("uuid", 0) == 0) ++uuids;
  }
  EXPECT_EQ(hashes.size(), 8u);
  EXPECT_EQ(uuids, 3);
  EXPECT_EQ(identifications, 1);
  for (const auto& [label, hex] : hashes) {
    // The label stored by the server must be one that NewDigest knows, and hashing the file again
    // in the test process shows that the stored value belongs to that algorithm and to this file's
    // bytes.
    auto digest = checksum::NewDigest(label);
    ASSERT_NE(digest, nullptr) << label;
    auto expected = checksum::HashFile(*digest, in_ + "/same-1.txt");
    ASSERT_TRUE(expected.ok());
    EXPECT_EQ(hex, expected.value()) << label;
  }

  // Two identical files, eight algorithms: eight hashes counted twice each.
  v1::PreparedFeatureAvailableResponse available =
      call(&Stub::PreparedFeatureAvailable, v1::PreparedFeatureAvailableRequest());
  EXPECT_EQ(available.report(available.report_size() - 1), v1::REPORT_TYPE_DUPLICATES);
  EXPECT_THAT(available.report(), ::testing::Contains(v1::REPORT_TYPE_FILE_FORMAT));
  EXPECT_THAT(available.report(), ::testing::Contains(v1::REPORT_TYPE_MIME_TYPE));
  EXPECT_THAT(available.digest(), ::testing::EndsWith("\nThere are 16 duplicates."));
  // Asked for files, the same two files are counted once.
  v1::PreparedFeatureAvailableRequest byAlgorithm;
  byAlgorithm.set_duplicates_by_algorithm(true);
  EXPECT_THAT(call(&Stub::PreparedFeatureAvailable, byAlgorithm).digest(),
              ::testing::EndsWith("\nThere are 2 duplicate files by CRC, MD5, SHA1, SHA256, SHA512, "
                                  "XXH64, blake2b-256 and blake2b-512."));
  v1::PreparedFeatureCountRequest duplicates;
  duplicates.set_report(v1::REPORT_TYPE_DUPLICATES);
  v1::PreparedFeatureCountResponse listed = call(&Stub::PreparedFeatureCount, duplicates);
  EXPECT_EQ(listed.features_size(), 8);
  for (const auto& f : listed.features()) EXPECT_EQ(f.count(), 2);

  // Hashing again adds nothing: each file already carries each label.
  EXPECT_EQ(runJob("sha256"), v1::STATUS_TYPE_DONE);
  EXPECT_EQ(call(&Stub::PreparedFeatureCount, duplicates).features_size(), 8);
}

// Groups of identical files found by several algorithms are one group each,
// named by their first file, and a Duplicates query on a group's value
// selects just its files.
TEST_F(JobsTest, DuplicateGroupsAreOneFeatureEachWhateverTheAlgorithms) {
  const std::string more = dir_.Join("more");
  fs::create_directories(more);
  // Three files with "other" join the two with "identical". After md5, sha256 and crc each group
  // has three shared hashes, so the plain report has 2 * 3 = 6 features and the grouped one 2, the
  // larger group first.
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) std::ofstream(more + "/" + name) << "other";
  ASSERT_EQ(run(&Stub::PutFilePath, path(more)), v1::STATUS_TYPE_DONE);
  ASSERT_EQ(runJob("md5"), v1::STATUS_TYPE_DONE);
  ASSERT_EQ(runJob("sha256,crc"), v1::STATUS_TYPE_DONE);

  v1::PreparedFeatureCountRequest request;
  request.set_report(v1::REPORT_TYPE_DUPLICATES);
  // Without the flag: one feature per repeated hash, as before.
  EXPECT_EQ(call(&Stub::PreparedFeatureCount, request).features_size(), 6);
  request.set_duplicate_groups(true);
  const v1::PreparedFeatureCountResponse groups = call(&Stub::PreparedFeatureCount, request);
  ASSERT_EQ(groups.features_size(), 2);
  EXPECT_EQ(groups.features(0).count(), 3);
  EXPECT_EQ(groups.features(0).label(), "a.txt");
  EXPECT_EQ(groups.features(1).count(), 2);
  EXPECT_EQ(groups.features(1).label(), "same-1.txt");
  // A group's value joins its hashes with commas: two commas for three algorithms. That value goes
  // straight into the Duplicates query below, which must not count a file once for each hash that
  // matches.
  EXPECT_EQ(std::count(groups.features(1).value().begin(), groups.features(1).value().end(), ','), 2);
  for (const auto& group : groups.features()) {
    v1::CountRecordsRequest count;
    count.set_query("Duplicates=" + group.value());
    EXPECT_EQ(call(&Stub::CountRecords, count).count(), group.count()) << group.label();
  }
  // The other reports are untouched by the flag.
  v1::PreparedFeatureCountRequest sizes;
  sizes.set_report(v1::REPORT_TYPE_SIZES);
  sizes.set_duplicate_groups(true);
  EXPECT_GT(call(&Stub::PreparedFeatureCount, sizes).features_size(), 0);
}

// A client asks for a profile's bag-info rules instead of reading the
// profile; a profile that cannot be read says why.
TEST_F(JobsTest, GetBagProfileRulesAnswersTheProfilesBagInfoRules) {
  const std::string profile = dir_.Join("profile.json");
  std::ofstream(profile) << R"({"BagIt-Profile-Info": {"BagIt-Profile-Identifier": "https://example.org/p.json",
      "BagIt-Profile-Version": "1.4.0", "Source-Organization": "Example", "Version": "1"},
    "Bag-Info": {
      "Source-Organization": {"required": true, "values": ["City Archive", "County Archive"]},
      "Contact-Name": {"required": true, "repeatable": false, "description": "who sent it"},
      "External-Description": {"recommended": true}},
    "Accept-BagIt-Version": ["1.0"]})";
  v1::GetBagProfileRulesRequest request;
  request.set_path(profile);
  const v1::GetBagProfileRulesResponse rules = call(&Stub::GetBagProfileRules, request);
  EXPECT_EQ(rules.error(), "");
  EXPECT_EQ(rules.identifier(), "https://example.org/p.json");
  ASSERT_EQ(rules.fields_size(), 3);
  // The fields come back ordered by label, not as in the profile, where Source-Organization stands
  // first. The checks by index rest on that order. A rule that says nothing about repeatable
  // answers true, as Source-Organization shows.
  EXPECT_EQ(rules.fields(0).label(), "Contact-Name");
  EXPECT_TRUE(rules.fields(0).required());
  EXPECT_FALSE(rules.fields(0).repeatable());
  EXPECT_EQ(rules.fields(0).description(), "who sent it");
  EXPECT_EQ(rules.fields(1).label(), "External-Description");
  EXPECT_FALSE(rules.fields(1).required());
  EXPECT_TRUE(rules.fields(1).recommended());
  EXPECT_EQ(rules.fields(2).label(), "Source-Organization");
  EXPECT_THAT(rules.fields(2).values(), ::testing::ElementsAre("City Archive", "County Archive"));
  EXPECT_TRUE(rules.fields(2).repeatable());

  for (const std::string& bad : {std::string(), dir_.Join("missing.json"), in_ + "/same-1.txt"}) {
    request.set_path(bad);
    const v1::GetBagProfileRulesResponse refused = call(&Stub::GetBagProfileRules, request);
    EXPECT_NE(refused.error(), "") << bad;
    EXPECT_EQ(refused.fields_size(), 0) << bad;
  }
}

// A file the engine identifies twice: a Kodak TIFF also satisfies the generic
// TIFF signature, and neither format has priority over the other.
TEST_F(JobsTest, TheMultipleIdentificationReportNarrowsTheWorkspaceToItsFiles) {
  // The length 4 is needed because the text contains a NUL; without it the string would end after
  // MM. Header and filler come to 4 + 60 = 64 bytes, so the Kodak text starts at offset 64, with
  // five further NULs before "digital camera.".
  const std::string tiff = std::string("MM\0*", 4) + std::string(60, '\0') +
                           "This image file was created by a Kodak DCS" + std::string(5, '\0') +
                           "digital camera.";
  write("kodak.tif", tiff);
  write("sub/kodak copy.tif", tiff);
  fs::create_directories(dir_.Join("more"));
  std::ofstream(dir_.Join("more/plain.tif"), std::ios::binary) << std::string("MM\0*", 4);
  // The files were written after the ingest of SetUp, so they are added by their own paths rather
  // than by taking in the whole folder again. plain.tif has the header but not the Kodak text and
  // must stay out of the group of two.
  ASSERT_EQ(run(&Stub::PutFilePath, path(in_ + "/kodak.tif")), v1::STATUS_TYPE_DONE);
  ASSERT_EQ(run(&Stub::PutFilePath, path(in_ + "/sub/kodak copy.tif")), v1::STATUS_TYPE_DONE);
  ASSERT_EQ(run(&Stub::PutFilePath, path(dir_.Join("more"))), v1::STATUS_TYPE_DONE);
  ASSERT_EQ(runJob("sondrel"), v1::STATUS_TYPE_DONE) << last_.message();

  v1::PreparedFeatureCountRequest multiple;
  multiple.set_report(v1::REPORT_TYPE_MULTIPLE_IDENTIFICATION);
  const v1::PreparedFeatureCountResponse report = call(&Stub::PreparedFeatureCount, multiple);
  std::string ids;
  for (const auto& f : report.features()) {
    if (f.value() == "fmt/353+fmt/2090") {
      ids = f.value();
      EXPECT_EQ(f.count(), 2);
    }
  }
  ASSERT_FALSE(ids.empty()) << "the Kodak TIFFs are identified twice";
  for (const auto& f : report.features()) EXPECT_EQ(f.label(), "") << f.value();

  // The file-format report names each format; its values stay the PUIDs.
  v1::PreparedFeatureCountRequest formats;
  formats.set_report(v1::REPORT_TYPE_FILE_FORMAT);
  std::map<std::string, std::string> labels;
  const v1::PreparedFeatureCountResponse by_format = call(&Stub::PreparedFeatureCount, formats);
  for (const auto& f : by_format.features()) labels[f.value()] = f.label();
  EXPECT_EQ(labels["fmt/353"], "fmt/353 Tagged Image File Format");
  EXPECT_EQ(labels["fmt/2090"], "fmt/2090 Kodak DCS RAW Image");

  // What the analysis page sends for that value: exactly the two files.
  v1::ListRecordsRequest query;
  query.set_id(-1);
  query.set_graph(v1::GRAPH_TYPE_INPUT);
  query.set_query("MultipleID=" + ids);
  std::set<std::string> paths;
  const v1::ListRecordsResponse listed = call(&Stub::ListRecords, query);
  for (const auto& child : listed.children()) paths.insert(child.name());
  EXPECT_EQ(paths, (std::set<std::string>{in_ + "/kodak.tif", in_ + "/sub/kodak copy.tif"}));

  v1::CountRecordsRequest count;
  count.set_id(-1);
  count.set_graph(v1::GRAPH_TYPE_INPUT);
  count.set_query("MultipleID=" + ids);
  EXPECT_EQ(call(&Stub::CountRecords, count).count(), 2);
  // The query takes the ids in the order the report gives them: turned round, the same two formats
  // select nothing. A client must therefore send the value unchanged.
  count.set_query("MultipleID=fmt/2090+fmt/353");
  EXPECT_EQ(call(&Stub::CountRecords, count).count(), 0);
  // Every value of the report selects as many files as it counts.
  for (const auto& f : report.features()) {
    count.set_query("MultipleID=" + f.value());
    EXPECT_EQ(call(&Stub::CountRecords, count).count(), f.count()) << f.value();
  }
}

// What a BagIt validator checks: the declaration, every manifest line's digest
// against the file on disk, every payload file listed exactly once.
TEST_F(JobsTest, ACommittedBagValidates) {
  sendAllToOutput();
  // Both checksum jobs run before bagit, and the committed bag then has a manifest for each of the
  // two algorithms. The location is set after bagit, which does not need it, and before the
  // commit, which does.
  ASSERT_EQ(runJob("sha256"), v1::STATUS_TYPE_DONE);
  ASSERT_EQ(runJob("md5"), v1::STATUS_TYPE_DONE);
  ASSERT_EQ(runJob("bagit"), v1::STATUS_TYPE_DONE) << last_.message();
  setOutputLocation(out_);
  ASSERT_EQ(runJob("commit"), v1::STATUS_TYPE_DONE) << last_.message();
  EXPECT_EQ(outputCount(), 1) << "a commit without error empties the output graph";

  std::ifstream declaration(out_ + "/bagit.txt", std::ios::binary);
  std::stringstream text;
  text << declaration.rdbuf();
  EXPECT_EQ(text.str(), "BagIt-Version: 1.0\nTag-File-Character-Encoding: UTF-8");

  std::set<std::string> payload;
  for (const auto& entry : fs::recursive_directory_iterator(out_ + "/data")) {
    if (entry.is_regular_file()) payload.insert(fs::relative(entry.path(), out_).string());
  }
  EXPECT_EQ(payload.size(), 4u);
  for (const auto& [file, label] : {std::pair{"manifest-sha256.txt", "SHA256"},
                                    std::pair{"manifest-md5.txt", "MD5"}}) {
    std::ifstream manifest(out_ + "/" + file);
    ASSERT_TRUE(manifest.good()) << file;
    // A multiset keeps a path that is listed twice. Compared as a set it shows a missing or
    // surplus file; the size compared after that shows a repeated line.
    std::multiset<std::string> listed;
    for (std::string line; std::getline(manifest, line);) {
      const size_t space = line.find(' ');
      ASSERT_NE(space, std::string::npos) << line;
      // Cut at the first space, as the path may hold spaces itself. In "data/in/100%25 final.txt"
      // the %25 is then turned back into %, which gives the name on disk; one replacement is
      // enough for the names used here.
      std::string path = line.substr(space + 1);
      if (path.find("%25") != std::string::npos) path.replace(path.find("%25"), 3, "%");
      listed.insert(path);
      auto digest = checksum::NewDigest(label);
      auto onDisk = checksum::HashFile(*digest, out_ + "/" + path);
      ASSERT_TRUE(onDisk.ok()) << path;
      EXPECT_EQ(line.substr(0, space), onDisk.value()) << file << ": " << path;
    }
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), payload) << file;
    EXPECT_EQ(listed.size(), payload.size()) << "each file listed once";
  }
  std::ifstream manifest(out_ + "/manifest-sha256.txt");
  std::stringstream all;
  all << manifest.rdbuf();
  // The loop above would also accept an unescaped percent sign, so the escaped form is checked
  // here on its own.
  EXPECT_THAT(all.str(), HasSubstr(" data/in/100%25 final.txt\n"));
}

TEST_F(JobsTest, CommitSaysWhatItVerifiedAndValidateBagChecksTheBag) {
  sendAllToOutput();
  ASSERT_EQ(runJob("sha256"), v1::STATUS_TYPE_DONE);
  v1::UpdateFieldRequest field;
  field.set_id(kOutputRootId);
  field.mutable_field()->set_namespace_("bagit");
  field.mutable_field()->set_name("Contact-Name");
  field.mutable_field()->set_value("Ann");
  call(&Stub::UpdateField, field);
  ASSERT_EQ(runJob("bagit"), v1::STATUS_TYPE_DONE) << last_.message();
  setOutputLocation(out_);
  ASSERT_EQ(runJob("commit"), v1::STATUS_TYPE_DONE) << last_.message();
  EXPECT_EQ(last_.summary(), "4 files written and verified against their sources");
  ASSERT_TRUE(fs::exists(out_ + "/tagmanifest-sha256.txt"));

  v1::ValidateBagRequest validate;
  validate.set_path(out_);
  ASSERT_EQ(run(&Stub::ValidateBag, validate), v1::STATUS_TYPE_DONE) << last_.message();
  EXPECT_EQ(last_.summary(), out_ + ": valid bag (4 files, 36 bytes)");
  EXPECT_FALSE(last_.has_message());
  ASSERT_TRUE(last_.has_findings());
  EXPECT_THAT(last_.findings().problems(), IsEmpty());
  EXPECT_THAT(last_.findings().warnings(), IsEmpty());

  // The message says warnings and problems in one text, as it always has;
  // the findings keep them apart.
  std::ofstream(out_ + "/data/in/.DS_Store") << "x";
  // Two files of one byte each raise the payload from 36 bytes in 4 files to 38 in 6, hence 36.4
  // against 38.6. .DS_Store draws a warning as a system file and is a problem as well, because the
  // manifest does not list it.
  std::ofstream(out_ + "/data/in/extra.txt") << "x";
  ASSERT_EQ(run(&Stub::ValidateBag, validate), v1::STATUS_TYPE_FAILED);
  const std::string warning = out_ + ": 1 system file in the payload (.DS_Store, Thumbs.db, desktop.ini, ._*), "
                                     "which the sender's system made of its own accord: data/in/.DS_Store";
  const std::vector<std::string> problems = {
      out_ + "/bag-info.txt: Payload-Oxum is 36.4, the payload holds 38.6 (octets.files)",
      out_ + "/data/in/.DS_Store: not in manifest-sha256.txt",
      out_ + "/data/in/extra.txt: not in manifest-sha256.txt"};
  EXPECT_EQ(last_.message(), "warning: " + warning + "\n" + problems[0] + "\n" + problems[1] + "\n" + problems[2]);
  EXPECT_FALSE(last_.has_summary());
  EXPECT_THAT(last_.findings().problems(), ElementsAreArray(problems));
  EXPECT_THAT(last_.findings().warnings(), ElementsAre(warning));

  // With no path there is no bag to examine, so the answer has a message but no findings, unlike
  // the failed validation above.
  validate.set_path("");
  ASSERT_EQ(run(&Stub::ValidateBag, validate), v1::STATUS_TYPE_FAILED);
  EXPECT_EQ(last_.message(), "no bag given");
  EXPECT_FALSE(last_.has_findings());
}

TEST_F(JobsTest, FailedCommitsKeepTheOutputGraph) {
  sendAllToOutput();
  const int32_t arranged = outputCount();
  ASSERT_EQ(runJob("commit"), v1::STATUS_TYPE_FAILED);
  EXPECT_EQ(last_.message(), "output location has not been set");
  EXPECT_FALSE(fs::exists(out_));
  setOutputLocation(out_);
  fs::create_directories(out_ + "/in");  // the folder to be made exists already
  ASSERT_EQ(runJob("commit"), v1::STATUS_TYPE_FAILED);
  EXPECT_THAT(last_.message(), HasSubstr("File exists"));
  EXPECT_EQ(outputCount(), arranged);

  // Clearing the output lets the next commit get past making the folder, so that it fails at the
  // missing source instead. The folder "in" is then made again and left there: a failed commit
  // does not undo what it wrote.
  fs::remove_all(out_);
  fs::remove(in_ + "/sub/inner.bin");  // gone since ingest
  ASSERT_EQ(runJob("commit"), v1::STATUS_TYPE_FAILED);
  EXPECT_THAT(last_.message(), HasSubstr("error executing copy from " + in_ + "/sub/inner.bin"));
  EXPECT_EQ(outputCount(), arranged);
  EXPECT_TRUE(fs::exists(out_ + "/in")) << "what was written before the failure stays";
}

TEST_F(JobsTest, AFileGoneSinceIngestStopsAChecksumJobThere) {
  fs::remove(in_ + "/same-2.txt");
  ASSERT_EQ(runJob("sha1"), v1::STATUS_TYPE_FAILED);
  EXPECT_THAT(last_.message(), HasSubstr(in_ + "/same-2.txt"));
  EXPECT_THAT(last_.message(), HasSubstr("No such file or directory"));
}

// Names from older systems are often not UTF-8, which the contract's texts
// must be; one such name made whole listings unreadable for the client.
TEST_F(JobsTest, NamesOfAnyBytesListHashCommitAndBag) {
  const std::string latin1 = "caf\xE9.txt";
  // The long name has 250 + 4 = 254 bytes, one below the 255 that common file systems allow. The
  // others hold a byte that is not UTF-8, a line break, which would split a manifest line, and a
  // backslash.
  const std::string hostile[] = {latin1, "line\nbreak.txt", "back\\slash.txt",
                                 std::string(250, 'n') + ".txt"};
  v1::UnlinkRecordsRequest forget;  // the ingest of SetUp: "in" is added anew
  forget.set_graph(v1::GRAPH_TYPE_INPUT);
  for (int32_t id : inputIds()) forget.mutable_records()->add_id(id);
  call(&Stub::UnlinkRecords, forget);
  for (const std::string& name : hostile) write(name, "named " + name);
  EXPECT_EQ(run(&Stub::PutFilePath, path(in_)), v1::STATUS_TYPE_DONE);
  sendAllToOutput();

  // The names of the output's files; the Latin-1 one travels escaped.
  const std::string escaped = "caf\xF4\x8F\xBF\xA9.txt";
  int32_t latin1_id = 0;
  // Returns the names two levels below the output's root, that is, what lies directly in its
  // folders. It also sets latin1_id as a side effect, so it has to run before that id is used for
  // the rename.
  auto outputNames = [&] {
    v1::ListRecordsRequest list;
    list.set_id(-1);
    list.set_graph(v1::GRAPH_TYPE_OUTPUT);
    list.set_display(true);
    const v1::ListRecordsResponse listed = call(&Stub::ListRecords, list);
    std::vector<std::string> names;
    for (const auto& folder : listed.children()) {
      for (const auto& c : folder.children()) {
        names.push_back(c.name());
        if (c.name() == escaped) latin1_id = c.id();
      }
    }
    return names;
  };
  EXPECT_THAT(outputNames(), ::testing::Contains(escaped));

  // Regression: the name went as raw bytes into a manifest declared UTF-8,
  // and the bag was committed as a success. The bag is refused and the
  // arrangement kept; renamed in the output, the same files make a valid bag.
  ASSERT_EQ(runJob("sha256"), v1::STATUS_TYPE_DONE) << last_.message();
  ASSERT_EQ(runJob("bagit"), v1::STATUS_TYPE_FAILED);
  EXPECT_EQ(last_.message(), "this name is not UTF-8: rename it in the output: data/in/" + escaped);
  EXPECT_THAT(outputNames(), ::testing::Contains(escaped));
  ASSERT_NE(latin1_id, 0);
  v1::UpdateFieldRequest rename;
  rename.set_id(latin1_id);
  rename.set_overwrite(true);
  rename.mutable_field()->set_namespace_("orvane");
  rename.mutable_field()->set_name("output_name");
  rename.mutable_field()->set_value("cafe.txt");
  call(&Stub::UpdateField, rename);
  ASSERT_EQ(runJob("bagit"), v1::STATUS_TYPE_DONE) << last_.message();
  setOutputLocation(out_);
  ASSERT_EQ(runJob("commit"), v1::STATUS_TYPE_DONE) << last_.message();
  for (const std::string& name : hostile) {
    // The rename changes the output name alone: the copy is called cafe.txt, but its text is still
    // "named " and the Latin-1 name.
    std::ifstream copy(out_ + "/data/in/" + (name == latin1 ? "cafe.txt" : name));
    std::stringstream text;
    text << copy.rdbuf();
    EXPECT_EQ(text.str(), "named " + name) << name;
  }
  std::ifstream manifest(out_ + "/manifest-sha256.txt");
  std::stringstream all;
  all << manifest.rdbuf();
  // A line break in a name becomes %0A, since a raw one would end the manifest line early; the
  // backslash is written as it is.
  EXPECT_THAT(all.str(), HasSubstr(" data/in/line%0Abreak.txt\n"));
  EXPECT_THAT(all.str(), HasSubstr(" data/in/back\\slash.txt\n"));
  EXPECT_THAT(all.str(), HasSubstr(" data/in/cafe.txt\n"));
}

// Regression: a link to /dev/zero among the records made every later checksum
// job read for ever (jobs select removed records too); a link standing in the
// output location made the commit write through it.
TEST_F(JobsTest, DevicesAreNotReadAndLinksInTheOutputAreNotFollowed) {
  fs::create_symlink("/dev/zero", in_ + "/zero");
  v1::UnlinkRecordsRequest forget;  // the ingest of SetUp: "in" is added anew
  forget.set_graph(v1::GRAPH_TYPE_INPUT);
  for (int32_t id : inputIds()) forget.mutable_records()->add_id(id);
  call(&Stub::UnlinkRecords, forget);
  ASSERT_EQ(run(&Stub::PutFilePath, path(in_)), v1::STATUS_TYPE_DONE);
  ASSERT_EQ(runJob("md5"), v1::STATUS_TYPE_FAILED);
  EXPECT_EQ(last_.message(), "not a regular file: " + in_ + "/zero");
  // Removed from the disk before the folder is taken in again, so the second half has no device
  // among its files and the commit is left to fail at the link.
  fs::remove(in_ + "/zero");

  const std::string outside = dir_.Join("outside");
  fs::create_directories(outside);
  fs::create_directories(out_);
  // The commit has to make a folder named "in", and finds this link to another directory in its
  // place. mkdir does not follow a link at the end of the path and reports File exists; the empty
  // outside folder then proves that nothing was written through it.
  fs::create_symlink(outside, out_ + "/in");
  v1::UnlinkRecordsRequest again;
  again.set_graph(v1::GRAPH_TYPE_INPUT);
  for (int32_t id : inputIds()) again.mutable_records()->add_id(id);
  call(&Stub::UnlinkRecords, again);
  ASSERT_EQ(run(&Stub::PutFilePath, path(in_)), v1::STATUS_TYPE_DONE);
  sendAllToOutput();
  setOutputLocation(out_);
  ASSERT_EQ(runJob("commit"), v1::STATUS_TYPE_FAILED);
  EXPECT_EQ(last_.message(), "mkdir " + out_ + "/in: File exists");
  EXPECT_TRUE(fs::is_empty(outside));
}

TEST_F(JobsTest, ProgressIsReportedAndACancelStopsALongJob) {
  // 1 GiB of holes reads at memory speed yet takes long enough to cancel.
  {
    std::ofstream(in_ + "/big.bin");
  }
  ASSERT_EQ(truncate((in_ + "/big.bin").c_str(), off_t{1} << 30), 0);
  v1::UnlinkRecordsRequest forget;
  forget.set_graph(v1::GRAPH_TYPE_INPUT);
  for (int32_t id : inputIds()) forget.mutable_records()->add_id(id);
  call(&Stub::UnlinkRecords, forget);
  ASSERT_EQ(run(&Stub::PutFilePath, path(in_)), v1::STATUS_TYPE_DONE);
  // An ingest reports a running count of records without a total; the checksum job below reports
  // bytes and has one.
  EXPECT_EQ(last_.unit(), "records");
  EXPECT_GE(last_.done(), 2);
  EXPECT_FALSE(last_.has_total());

  // Started with call, not run, because run would wait for the end and leave nothing to cancel.
  const int32_t index = call(&Stub::PutJob, job("sha512")).status();
  v1::GetStatusRequest ask;
  ask.set_status(index);
  v1::GetStatusResponse seen;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Polls until the job is working on big.bin, has ended, or 60 seconds have gone by. The
  // assertions after the loop then tell a job that was too quick from one caught in the act;
  // cancelling before that point would prove nothing about stopping within a file.
  do {
    seen = call(&Stub::GetStatus, ask);
  } while (seen.status() == v1::STATUS_TYPE_WORKING && seen.current() != in_ + "/big.bin" &&
           std::chrono::steady_clock::now() < deadline);
  ASSERT_EQ(seen.status(), v1::STATUS_TYPE_WORKING) << "the job ended before it could be cancelled";
  EXPECT_EQ(seen.unit(), "bytes");
  EXPECT_GE(seen.total(), int64_t{1} << 30);
  EXPECT_EQ(seen.current(), in_ + "/big.bin");

  v1::CancelTaskRequest cancel;
  cancel.set_status(index);
  call(&Stub::CancelTask, cancel);
  const v1::GetStatusResponse ended = server_->WaitForStatus(index);
  EXPECT_EQ(ended.status(), v1::STATUS_TYPE_FAILED);
  EXPECT_EQ(ended.message(), "cancelled");
  EXPECT_LT(ended.done(), ended.total());

  // Cancelling an ended task or an index never issued changes nothing.
  call(&Stub::CancelTask, cancel);
  // An index well past those issued. ask still holds the real index for the next check, and is
  // changed after it: an unknown task answers UNSPECIFIED and has no progress.
  cancel.set_status(index + 1000);
  call(&Stub::CancelTask, cancel);
  EXPECT_EQ(call(&Stub::GetStatus, ask).message(), "cancelled");
  ask.set_status(index + 1000);
  EXPECT_EQ(call(&Stub::GetStatus, ask).status(), v1::STATUS_TYPE_UNSPECIFIED);
  EXPECT_FALSE(call(&Stub::GetStatus, ask).has_done());
}

// A disk that fills up during a commit: the write fails, the server lives on,
// the job reports it and the arrangement is kept for another try.
TEST_F(JobsTest, ACommitThatRunsOutOfSpaceFailsCleanly) {
  write("large.bin", std::string(64 * 1024, 'L'));
  // The new server starts with no records, so the folder is taken in again. Its limit of 16 KiB is
  // too small for the 64 KiB of large.bin, and the write fails with File too large, in place of a
  // disk that is really full.
  server_ = ServerProcess::Start({"TZ=UTC"}, 16 * 1024);
  ASSERT_EQ(run(&Stub::PutFilePath, path(in_)), v1::STATUS_TYPE_DONE);
  sendAllToOutput();
  const int32_t arranged = outputCount();
  setOutputLocation(out_);
  ASSERT_EQ(runJob("commit"), v1::STATUS_TYPE_FAILED);
  EXPECT_THAT(last_.message(), HasSubstr("File too large"));
  EXPECT_EQ(outputCount(), arranged);
  EXPECT_FALSE(fs::exists(out_ + "/in/large.bin")) << "no partial copy is left behind";
}

// A client that gives up on a call, or goes away, leaves the server serving.
TEST_F(JobsTest, ACancelledCallLeavesTheServerServing) {
  for (int i = 0; i < 20; ++i) {
    grpc::ClientContext context;
    // Deadlines from 0 to 950 microseconds, in steps of 50, cut the call off at different moments.
    // The returned status is ignored, because a call that still finishes in time is just as good
    // here.
    context.set_deadline(std::chrono::system_clock::now() + std::chrono::microseconds(50 * i));
    v1::ListRecordsRequest request;
    request.set_id(-1);
    v1::ListRecordsResponse response;
    server_->stub().ListRecords(&context, request, &response);
  }
  {
    // A channel of its own, so that leaving the block lets go of this client's side while the
    // fixture's stub stays usable for the checks that follow.
    auto channel = grpc::CreateChannel("localhost:" + std::to_string(server_->port()),
                                       grpc::InsecureChannelCredentials());
    auto stub = v1::OrvaneService::NewStub(channel);
    grpc::ClientContext context;
    v1::PutJobRequest request = job("md5");
    v1::PutJobResponse response;
    ASSERT_TRUE(stub->PutJob(&context, request, &response).ok());
  }  // that client is gone; its job runs on
  // The index is written as a number, not taken from the response, so this line depends on the
  // tasks started before it: the ingest of SetUp and then this job.
  EXPECT_EQ(server_->WaitForStatus(1).status(), v1::STATUS_TYPE_DONE);
  EXPECT_EQ(outputCount(), 1);
}

// "Add parent" names its folder after the record without its extension: a
// record named "..x" would make a folder "." that must not be written.
TEST_F(JobsTest, FoldersMadeByAddParentAreCheckedLikeAnyName) {
  sendAllToOutput();
  v1::ListRecordsRequest list;
  list.set_id(-1);
  list.set_graph(v1::GRAPH_TYPE_OUTPUT);
  const v1::ListRecordsResponse output = call(&Stub::ListRecords, list);
  const int32_t file = output.children(0).children(0).id();
  v1::UpdateFieldRequest rename;
  // The rename must come before the edit, because the new folder takes its name from the record at
  // that moment: "..x" without its extension is ".".
  rename.set_id(file);
  rename.mutable_field()->set_namespace_("orvane");
  rename.mutable_field()->set_name("output_name");
  rename.mutable_field()->set_value("..x");
  call(&Stub::UpdateField, rename);
  v1::EditGraphRequest wrap;
  wrap.set_typ(v1::EDIT_TYPE_NEW_PARENT);
  wrap.set_id(file);
  wrap.set_graph(v1::GRAPH_TYPE_OUTPUT);
  call(&Stub::EditGraph, wrap);
  setOutputLocation(out_);
  ASSERT_EQ(runJob("commit"), v1::STATUS_TYPE_FAILED);
  EXPECT_THAT(last_.message(), HasSubstr("is not a usable file name"));
  EXPECT_FALSE(fs::exists(out_ + "/in")) << "refused before anything is written";
}

TEST_F(JobsTest, AMegabyteValueIsStoredAndListed) {
  const int32_t file = inputIds().back();
  const std::string big(1 << 20, 'm');
  v1::UpdateFieldRequest note;
  note.set_id(file);
  note.mutable_field()->set_namespace_("dc");
  note.mutable_field()->set_name("description");
  note.mutable_field()->set_value(big);
  call(&Stub::UpdateField, note);
  v1::ListRecordsRequest list;
  list.set_id(file);
  list.set_graph(v1::GRAPH_TYPE_INPUT);
  // One path with one entry asks for one column; its value comes back as fields(0) of the listed
  // record. The 2^20 bytes stay under the 4 MB that a gRPC client accepts by default.
  auto* entry = list.add_fields()->add_entries();
  entry->set_namespace_("dc");
  entry->set_name("description");
  EXPECT_EQ(call(&Stub::ListRecords, list).fields(0).value(), big);
}

// An unreadable file among many: with keep_going the job marks it and goes
// on, and a later run that reads it removes the mark.
TEST_F(JobsTest, KeepGoingMarksWhatItCouldNotReadAndALaterRunMendsIt) {
  // The id is looked up once, while the file is there, and stays good after the file is gone and
  // when it is written again: the record outlives the file.
  const int32_t gone = idOf("same-2.txt");
  ASSERT_NE(gone, 0);
  fs::remove(in_ + "/same-2.txt");
  for (const char* action : {"md5", "sondrel"}) {
    ASSERT_EQ(runJob(action, false, true), v1::STATUS_TYPE_DONE) << last_.message();
    const std::string failure = "1 failed: " + in_ + "/same-2.txt (open " + in_ +
                                "/same-2.txt: No such file or directory)";
    // The number that succeeded is left open; the text after it must match to the end, which shows
    // that one file failed and no second one is named.
    EXPECT_THAT(last_.summary(), HasSubstr(" succeeded, " + failure)) << action;
    EXPECT_EQ(last_.summary().substr(last_.summary().size() - failure.size()), failure);
  }
  EXPECT_THAT(errorsOf(gone),
              ElementsAre("action=md5;message=open " + in_ + "/same-2.txt: No such file or directory;failed_at=T;",
                          "action=sondrel;message=open " + in_ + "/same-2.txt: No such file or directory;failed_at=T;"));
  // A failure again replaces the earlier mark of its action.
  ASSERT_EQ(runJob("md5", false, true), v1::STATUS_TYPE_DONE);
  EXPECT_EQ(errorsOf(gone).size(), 2u);
  // The query counts files, not marks: the one file with two marks gives 1 for Error=* and 1 for
  // Error=md5.
  EXPECT_EQ(countInput("Error=*"), 1);
  EXPECT_EQ(countInput("Error=md5"), 1);
  EXPECT_EQ(countInput("Error=sha1,crc"), 0);
  // The other files got their results.
  std::set<std::string> done;
  const v1::GetRecordResponse other = record(idOf("same-1.txt"));
  for (const v1::Metadata& top : other.metadata()) done.insert(top.field().name());
  EXPECT_TRUE(done.count("checksum") && done.count("format_identification") && !done.count("error"));

  write("same-2.txt", "identical");
  // A run that reads the file takes away the mark of its own action and no other: after md5 the
  // sondrel mark is left, until sondrel has run too. keep_going is not needed for that.
  ASSERT_EQ(runJob("md5"), v1::STATUS_TYPE_DONE) << last_.message();
  EXPECT_THAT(errorsOf(gone), ElementsAre(HasSubstr("action=sondrel;")));
  EXPECT_EQ(countInput("Error=md5"), 0);
  ASSERT_EQ(runJob("sondrel"), v1::STATUS_TYPE_DONE) << last_.message();
  EXPECT_TRUE(errorsOf(gone).empty());
  EXPECT_EQ(countInput("Error="), 0);
}

// Records the user removed from both graphs are left alone by a job that
// asks for what was kept; a record sent to the output is still done.
TEST_F(JobsTest, KeptOnlyLeavesRecordsRemovedFromBothGraphsAlone) {
  const int32_t removed = idOf("same-2.txt");
  const int32_t sent = idOf("100% final.txt");
  ASSERT_NE(removed, 0);
  ASSERT_NE(sent, 0);
  v1::UnlinkRecordsRequest forget;
  forget.set_graph(v1::GRAPH_TYPE_INPUT);
  forget.mutable_records()->add_id(removed);
  call(&Stub::UnlinkRecords, forget);
  v1::LinkRecordsRequest link;
  link.set_id(-1);
  link.set_graph(v1::GRAPH_TYPE_OUTPUT);
  link.set_origin(v1::GRAPH_TYPE_INPUT);
  link.set_shift(true);
  link.mutable_records()->add_id(sent);
  call(&Stub::LinkRecords, link);
  // With the file gone, a job that touched the removed record would fail. keep_going is left off
  // in the run below, so that such an attempt could not pass as a mere mark; DONE therefore shows
  // that the record was skipped.
  fs::remove(in_ + "/same-2.txt");

  ASSERT_EQ(runJob("sha1", true, false), v1::STATUS_TYPE_DONE) << last_.message();
  auto hashes = [&](int32_t id) {
    int n = 0;
    const v1::GetRecordResponse r = record(id);
    for (const v1::Metadata& top : r.metadata()) n += top.field().name() == "checksum";
    return n;
  };
  EXPECT_EQ(hashes(removed), 0);
  EXPECT_EQ(hashes(sent), 1);
  EXPECT_EQ(hashes(idOf("same-1.txt")), 1);
  // Without it, every record the filter selects, as always.
  ASSERT_EQ(runJob("md5"), v1::STATUS_TYPE_FAILED);
  EXPECT_THAT(last_.message(), HasSubstr(in_ + "/same-2.txt"));
}

// The schema record answers its checksum templates as specified, all values
// empty, unless a client asks for them labelled with their algorithm.
TEST_F(JobsTest, ChecksumTemplatesAreEmptyUnlessAskedForLabelled) {
  // Two md5 jobs leave two MD5 templates, so the schema record gains one for each job here, not
  // one for each algorithm.
  ASSERT_EQ(runJob("md5"), v1::STATUS_TYPE_DONE);
  ASSERT_EQ(runJob("md5"), v1::STATUS_TYPE_DONE);
  ASSERT_EQ(runJob("sha256"), v1::STATUS_TYPE_DONE);
  for (const bool labelled : {false, true}) {
    v1::GetRecordRequest request;
    request.set_id(kSchemaId);
    if (labelled) request.set_labelled_templates(true);
    const v1::GetRecordResponse schema = call(&Stub::GetRecord, request);
    std::vector<std::string> seen;
    for (const v1::Metadata& top : schema.metadata()) {
      if (top.field().name() != "checksum") continue;
      std::string shape = top.field().value();
      for (const v1::Metadata& c : top.children()) shape += c.field().name() + "=" + c.field().value() + ";";
      seen.push_back(shape);
    }
    if (labelled) {
      EXPECT_THAT(seen, ElementsAre("algorithm=MD5;hash=;calculated_at=;", "algorithm=MD5;hash=;calculated_at=;",
                                    "algorithm=SHA256;hash=;calculated_at=;"));
    } else {
      EXPECT_THAT(seen, ElementsAre("algorithm=;hash=;calculated_at=;", "algorithm=;hash=;calculated_at=;",
                                    "algorithm=;hash=;calculated_at=;"));
    }
  }
}

TEST_F(JobsTest, AFileGoneSinceIngestStopsIdentificationThere) {
  fs::remove(in_ + "/same-2.txt");
  ASSERT_EQ(runJob("sondrel"), v1::STATUS_TYPE_FAILED);
  EXPECT_THAT(last_.message(), HasSubstr(in_ + "/same-2.txt"));
  EXPECT_THAT(last_.message(), HasSubstr("No such file or directory"));
}

TEST_F(JobsTest, ShutdownWhileAJobRunsStillExitsCleanly) {
  const std::string big = dir_.Join("big.bin");
  {
    std::ofstream file(big);
    // Writing one byte at offset 2^30 - 1 makes a file of exactly 1 GiB without writing the rest,
    // large enough for the job to be still reading when Shutdown arrives.
    file.seekp((int64_t{1} << 30) - 1);
    file.put('x');
  }
  ASSERT_EQ(run(&Stub::PutFilePath, path(big)), v1::STATUS_TYPE_DONE);
  call(&Stub::PutJob, job("sha512"));
  EXPECT_TRUE(call(&Stub::Shutdown, v1::ShutdownRequest()).success());
  EXPECT_EQ(server_->WaitForExit(60), 0);
}

}  // namespace
}  // namespace orvane
