// Newer PRONOM signature files through the real server: the start-up flags,
// the jobs that identify with them, and the methods that say and check
// which set is in use.
#include <gmock/gmock.h>
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/test_temp_dir.h"
#include "server/server_process.h"
#include "store/store.h"

namespace orvane {
namespace {

using ::testing::HasSubstr;
using testing::ServerProcess;
using Stub = v1::OrvaneService::Stub;

// Gives the tests a signature set newer than the built-in one, made on the spot from the published
// files, and a file a.bin that only the newer set can identify. The helpers start a server with
// chosen flags, call it and run one identification.
class SignatureFilesServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string pronom = ORVANE_PRONOM_DIR;
    binary_ = read(pronom + "/DROID_SignatureFile_V122.xml");
    container_ = read(pronom + "/container-signature-20260119.xml");
    // Skipping here also keeps the edits below from running on empty text, where the searched tags
    // would not be found and the insert would throw.
    if (binary_.empty() || container_.empty()) GTEST_SKIP() << "no PRONOM folder";
    // V125: the published V122 with one more format, found by "ORVN".
    insert(&binary_, "</InternalSignatureCollection>",
           "<InternalSignature ID=\"99001\"><ByteSequence Reference=\"BOFoffset\"><SubSequence "
           "Position=\"1\" SubSeqMinOffset=\"0\" SubSeqMaxOffset=\"0\"><Sequence>4F52564E"
           "</Sequence></SubSequence></ByteSequence></InternalSignature>");
    // InternalSignatureID ties this format to the signature inserted above. Its bytes 4F 52 56 4E
    // are "ORVN", to be found at offset 0 from the start of a file.
    insert(&binary_, "</FileFormatCollection>",
           "<FileFormat ID=\"99001\" Name=\"Orvane Test\" PUID=\"fmt/99001\" Version=\"2\">"
           "<InternalSignatureID>99001</InternalSignatureID></FileFormat>");
    // 13 is the length of Version="122" with its quotes. Only the first match is replaced.
    binary_.replace(binary_.find("Version=\"122\""), 13, "Version=\"125\"");
    newer_binary_ = dir_.Join("DROID_SignatureFile_V125.xml");
    // The content is the published container file unchanged; just the date in the name is newer.
    // The release 2026-09-04 expected below can therefore only come from the file name.
    newer_container_ = dir_.Join("container-signature-20260904.xml");
    std::ofstream(newer_binary_) << binary_;
    std::ofstream(newer_container_) << container_;
    std::ofstream(dir_.Join("a.bin")) << "ORVN and more";
  }

  // A file that cannot be opened gives an empty string, which SetUp takes as a missing folder.
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Inserts ahead of the first match. `before` must occur in the text, or the insert throws
  // std::out_of_range.
  static void insert(std::string* text, const std::string& before, const std::string& what) {
    text->insert(text->find(before), what);
  }

  // Does the work of ServerProcess::Start for servers that need more flags than the port. A server
  // that does not come up is reported with its log, and the pointer is still returned.
  std::unique_ptr<ServerProcess> start(std::vector<std::string> flags) {
    std::vector<std::string> args = {"-port", std::to_string(testing::FreePort())};
    args.insert(args.end(), flags.begin(), flags.end());
    auto server = std::make_unique<ServerProcess>(args);
    EXPECT_TRUE(server->WaitUntilServing()) << server->Log();
    return server;
  }

  template <typename Request, typename Response>
  static Response ask(ServerProcess& s,
                      grpc::Status (Stub::*method)(grpc::ClientContext*, const Request&, Response*),
                      const Request& request) {
    grpc::ClientContext context;
    Response response;
    // Expects the call itself to succeed. Problems the server reports inside an answer, such as
    // error(), are left to the caller.
    EXPECT_TRUE((s.stub().*method)(&context, request, &response).ok());
    return response;
  }

  // Adds a.bin, identifies it, and answers its first identification's id
  // with the signature details of its result and of the schema template.
  struct Identified {
    std::string id, details, template_details;
  };
  // Needs a server to which nothing has been added: the record it reads is the first one added,
  // which must be a.bin.
  Identified identify(ServerProcess& s) {
    v1::PutFilePathRequest add;
    add.set_path(dir_.Join("a.bin"));
    EXPECT_EQ(s.WaitForStatus(ask(s, &Stub::PutFilePath, add).status()).status(), v1::STATUS_TYPE_DONE);
    v1::PutJobRequest job;
    job.set_action("sondrel");
    const v1::GetStatusResponse done = s.WaitForStatus(ask(s, &Stub::PutJob, job).status());
    EXPECT_EQ(done.status(), v1::STATUS_TYPE_DONE) << done.message();
    Identified out;
    v1::GetRecordRequest get;
    get.set_id(kFirstAddedId);
    const v1::GetRecordResponse record = ask(s, &Stub::GetRecord, get);
    for (const v1::Metadata& top : record.metadata()) {
      if (top.field().name() != "format_identification") continue;
      // Reads the metadata tree by position: child 0 holds the signature details, child 2 the
      // results, whose first entry starts with the id. A change of that layout has to be followed
      // here.
      out.details = top.children(0).field().value();
      out.id = top.children(2).children(0).children(0).field().value();
    }
    get.set_id(kSchemaId);
    const v1::GetRecordResponse schema = ask(s, &Stub::GetRecord, get);
    for (const v1::Metadata& top : schema.metadata()) {
      // There is no break, so with several templates in the schema record the last one is kept.
      if (top.field().name() == "format_identification") out.template_details = top.children(0).field().value();
    }
    return out;
  }

  platform::TestTempDir dir_;
  std::string binary_, container_, newer_binary_, newer_container_;
};

TEST_F(SignatureFilesServerTest, AServerStartedWithNewerFilesIdentifiesWithThemAndSaysSo) {
  auto s = start({"-signature-file", newer_binary_, "-container-signature-file", newer_container_});
  const v1::SignatureSet in_use = ask(*s, &Stub::GetSignatureSet, v1::GetSignatureSetRequest()).set();
  EXPECT_EQ(in_use.binary_release(), "V125");
  EXPECT_EQ(in_use.container_release(), "2026-09-04");
  EXPECT_EQ(in_use.signature_file(), newer_binary_);
  EXPECT_EQ(in_use.container_signature_file(), newer_container_);
  EXPECT_EQ(in_use.signature_details(), "DROID_SignatureFile_V125.xml; container-signature-20260904.xml");
  EXPECT_EQ(in_use.warnings_size(), 0);
  // Lower bounds, not exact numbers, so that another edition of the published files does not break
  // the test.
  EXPECT_GT(in_use.formats(), 2500);
  EXPECT_GT(in_use.container_signatures(), 300);

  const Identified found = identify(*s);
  // This id exists only in the format added by SetUp, so finding it proves that the job used the
  // file from the flag.
  EXPECT_EQ(found.id, "fmt/99001");
  EXPECT_EQ(found.details, "DROID_SignatureFile_V125.xml; container-signature-20260904.xml");
  EXPECT_EQ(found.template_details, found.details);
  EXPECT_THAT(s->Log(), HasSubstr("signatures: binary V125, container 2026-09-04"));
}

TEST_F(SignatureFilesServerTest, WithoutFlagsTheBuiltInSetAnswersAndCheckingChangesNothing) {
  auto s = start({});
  const v1::SignatureSet builtin = ask(*s, &Stub::GetSignatureSet, v1::GetSignatureSetRequest()).set();
  EXPECT_EQ(builtin.binary_release(), "V122");
  EXPECT_EQ(builtin.container_release(), "2026-01-19");
  // An empty path marks the built-in set, in contrast to the test above, where the path of the
  // flag comes back.
  EXPECT_EQ(builtin.signature_file(), "");
  EXPECT_EQ(builtin.signature_details(), "DROID_SignatureFile_V122.xml; container-signature-20260119.xml");

  v1::CheckSignatureFilesRequest check;
  // Only the binary file is named; the container part is then taken from the built-in set, as the
  // release checked below shows.
  check.set_signature_file(newer_binary_);
  const v1::CheckSignatureFilesResponse good = ask(*s, &Stub::CheckSignatureFiles, check);
  EXPECT_EQ(good.error(), "");
  EXPECT_EQ(good.set().binary_release(), "V125");
  EXPECT_EQ(good.set().container_release(), "2026-01-19") << "the built-in container part";
  // The newer file differs from the built-in one by the single format inserted in SetUp.
  EXPECT_EQ(good.set().formats(), builtin.formats() + 1);

  std::ofstream(dir_.Join("broken.xml")) << "<FFSignatureFile><InternalSignature";
  check.set_signature_file(dir_.Join("broken.xml"));
  // A file that does not load is still an OK call: the reason stands in error() and no set is
  // given.
  const v1::CheckSignatureFilesResponse bad = ask(*s, &Stub::CheckSignatureFiles, check);
  EXPECT_THAT(bad.error(), HasSubstr(dir_.Join("broken.xml") + ": line 1: not well-formed XML"));
  EXPECT_FALSE(bad.has_set());

  // Checking did not change what the jobs use.
  EXPECT_EQ(ask(*s, &Stub::GetSignatureSet, v1::GetSignatureSetRequest()).set().binary_release(), "V122");
  const Identified found = identify(*s);
  EXPECT_NE(found.id, "fmt/99001");
  EXPECT_EQ(found.details, "DROID_SignatureFile_V122.xml; container-signature-20260119.xml");
}

TEST_F(SignatureFilesServerTest, AFileThatCannotBeLoadedStopsTheStartWithTheReason) {
  // Well-formed XML this time, with an Id that is not a number, so the failure comes from reading
  // the content and not from the parser.
  std::ofstream(dir_.Join("broken.xml")) << "<ContainerSignatureMapping><ContainerSignatures>"
                                            "<ContainerSignature Id=\"x\"/></ContainerSignatures>"
                                            "</ContainerSignatureMapping>";
  for (const auto& [flag, reason] : std::vector<std::pair<std::string, std::string>>{
           {"-container-signature-file",
            dir_.Join("broken.xml") + ": line 1: Id \"x\" is not a whole number"},
           {"-signature-file", "open " + dir_.Join("missing.xml") + ": No such file or directory"}}) {
    const std::string file = flag == "-signature-file" ? dir_.Join("missing.xml") : dir_.Join("broken.xml");
    // Constructed directly, as start() expects a server that comes up. A new port is taken for
    // each round.
    ServerProcess s({"-port", std::to_string(testing::FreePort()), flag, file});
    EXPECT_EQ(s.WaitForExit(), 1) << flag;
    EXPECT_THAT(s.Log(), HasSubstr("signature files: " + reason));
  }
}

// Everything a client reads of identification: each record (the schema
// record's apart, which keeps a template per run), the reports and the
// values found at the identification fields.
std::string IdentificationAnswers(ServerProcess& s) {
  std::string out;
  for (int32_t id = kSchemaId + 1;; ++id) {
    v1::GetRecordRequest get;
    get.set_id(id);
    grpc::ClientContext context;
    v1::GetRecordResponse record;
    EXPECT_TRUE(s.stub().GetRecord(&context, get, &record).ok());
    // Ids are handed out without gaps, so the first one without a record marks the end. A failed
    // call leaves the type unspecified too and ends the loop the same way.
    if (record.typ() == v1::RECORD_TYPE_UNSPECIFIED) break;
    out += "record " + std::to_string(id) + ": " + record.ShortDebugString() + "\n";
  }
  // Goes through the enum by reflection, so a report type added to the contract later is compared
  // without a change here.
  const google::protobuf::EnumDescriptor* reports = v1::ReportType_descriptor();
  for (int i = 0; i < reports->value_count(); ++i) {
    v1::PreparedFeatureCountRequest r;
    r.set_report(static_cast<v1::ReportType>(reports->value(i)->number()));
    grpc::ClientContext context;
    v1::PreparedFeatureCountResponse report;
    EXPECT_TRUE(s.stub().PreparedFeatureCount(&context, r, &report).ok());
    out += reports->value(i)->name() + ": " + report.ShortDebugString() + "\n";
  }
  {
    grpc::ClientContext context;
    v1::PreparedFeatureAvailableResponse available;
    EXPECT_TRUE(s.stub().PreparedFeatureAvailable(&context, {}, &available).ok());
    out += "available: " + available.ShortDebugString() + "\n";
  }
  for (const char* name : {"format_identification", "id", "mime", "class"}) {
    v1::CountFeaturesRequest f;
    f.set_id(-1);
    f.set_graph(v1::GRAPH_TYPE_INPUT);
    // Only the name is set, with no namespace.
    f.mutable_feature()->add_entries()->set_name(name);
    grpc::ClientContext context;
    v1::CountFeaturesResponse features;
    EXPECT_TRUE(s.stub().CountFeatures(&context, f, &features).ok());
    out += std::string("features ") + name + ": " + features.ShortDebugString() + "\n";
  }
  return out;
}

// Identified with the built-in set, then again by a server started with
// newer files: the records and counts are those of one run with the newer
// files. The other run starts from a copy of the workspace taken before
// identification, so that both hold the same records as ingest left them.
TEST_F(SignatureFilesServerTest, IdentifyingAgainWithNewerFilesAnswersAsOneRunWithThem) {
  const std::string in = dir_.Join("in");
  std::filesystem::create_directories(in);
  // Only a.bin gets a different answer from the newer set. The other two are there to show that
  // identifying again leaves unaffected answers as they were.
  std::ofstream(in + "/a.bin") << "ORVN and more";
  std::ofstream(in + "/b.pdf") << "%PDF-1.4\n%%EOF\n";
  std::ofstream(in + "/c.xml") << "not really";
  const std::string file = dir_.Join("work.orvane");
  const std::string copy = dir_.Join("copy.orvane");
  const std::vector<std::string> newer = {"-signature-file", newer_binary_, "-container-signature-file",
                                          newer_container_};
  auto run = [this](ServerProcess& s, const char* action) {
    v1::PutJobRequest job;
    job.set_action(action);
    const v1::GetStatusResponse done = s.WaitForStatus(ask(s, &Stub::PutJob, job).status());
    EXPECT_EQ(done.status(), v1::STATUS_TYPE_DONE) << done.message();
    return done;
  };
  auto shutdown = [this](std::unique_ptr<ServerProcess>& s) {
    ask(*s, &Stub::Shutdown, v1::ShutdownRequest());
    // Waiting for the exit matters as much as the answer: the next server opens the same workspace
    // file, which the old one must have finished writing.
    EXPECT_EQ(s->WaitForExit(), 0) << s->Log();
    s.reset();
  };

  auto s = start({"-workspace", file});
  v1::PutFilePathRequest add;
  add.set_path(in);
  ASSERT_EQ(s->WaitForStatus(ask(*s, &Stub::PutFilePath, add).status()).status(), v1::STATUS_TYPE_DONE);
  v1::SaveWorkspaceCopyRequest save;
  save.set_path(copy);
  // The order is essential: after the ingest, so that the copy holds the same records and ids, and
  // before the job, so that it holds no identification yet.
  ASSERT_EQ(ask(*s, &Stub::SaveWorkspaceCopy, save).error(), "");
  run(*s, "sondrel");
  const std::string builtin = IdentificationAnswers(*s);
  shutdown(s);

  std::vector<std::string> flags = newer;
  flags.insert(flags.end(), {"-workspace", file});
  s = start(flags);
  // All three files are identified again, but only a.bin changes, from the built-in set's answer
  // to fmt/99001.
  EXPECT_EQ(run(*s, "sondrel").summary(), "3 files identified again; 1 changed its answer: " + in + "/a.bin");
  const std::string again = IdentificationAnswers(*s);
  // Guards the comparison at the end: if the newer files changed nothing, the two runs would agree
  // without proving anything.
  EXPECT_NE(again, builtin);
  EXPECT_THAT(again, HasSubstr("value: \"fmt/99001\" count: 1"));

  flags = newer;
  flags.insert(flags.end(), {"-workspace", copy});
  auto once = start(flags);
  // No summary, as this workspace has no earlier identification to compare with.
  EXPECT_FALSE(run(*once, "sondrel").has_summary());
  // Compared as text, so ids, order and counts must agree as well as the values. Anything left
  // over from the built-in run would show up here.
  EXPECT_EQ(IdentificationAnswers(*once), again);
}

}  // namespace
}  // namespace orvane
