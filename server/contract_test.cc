// The contract at the byte level and field by field: both programs and any
// other client depend on these numbers and encodings never changing.
#include <sstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "orvane/v1/orvane.pb.h"

namespace orvane {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;

// Spells bytes as lower-case hex, high half first, so that encodings compare as readable text:
// 0xAC gives "ac". The loop variable is an unsigned char because a plain char may be negative from
// 0x80 on, and c >> 4 would then index before the digits.
std::string hex(const std::string& bytes) {
  std::ostringstream out;
  for (unsigned char c : bytes) {
    out << "0123456789abcdef"[c >> 4] << "0123456789abcdef"[c & 15];
  }
  return out.str();
}

TEST(Contract, MinusOneIdIsATenByteVarint) {
  v1::ListRecordsRequest request;
  request.set_id(-1);
  const std::string bytes = request.SerializeAsString();
  // 08 is the tag of field 1 as a varint (1 << 3 | 0). A negative int32 is widened to 64 bits
  // before it is encoded, and 64 bits at seven a byte need ten bytes: nine of ff and a last 01. An
  // unsigned or zigzag field type would give a shorter encoding and break clients that send -1.
  EXPECT_EQ(hex(bytes), "08ffffffffffffffffff01");
  v1::ListRecordsRequest read;
  ASSERT_TRUE(read.ParseFromString(bytes));
  EXPECT_TRUE(read.has_id());
  EXPECT_EQ(read.id(), -1);
}

TEST(Contract, AbsentIdReadsAsZero) {
  v1::ListRecordsRequest read;
  // No bytes at all are a valid message, in which id reads as 0 just as if 0 had been sent; has_id
  // alone tells the two apart.
  ASSERT_TRUE(read.ParseFromString(std::string()));
  EXPECT_FALSE(read.has_id());
  EXPECT_EQ(read.id(), 0);
  EXPECT_EQ(read.graph(), v1::GRAPH_TYPE_UNSPECIFIED);
  v1::LinkRecordsRequest link;
  EXPECT_FALSE(link.has_records());
  EXPECT_EQ(link.records().id_size(), 0) << "reading through an absent message";
}

TEST(Contract, FieldlessResponsesEncodeToZeroBytes) {
  EXPECT_EQ(v1::UpdateRecordResponse().ByteSizeLong(), 0u);
  EXPECT_EQ(v1::UpdateFieldResponse().ByteSizeLong(), 0u);
  EXPECT_EQ(v1::LinkRecordsResponse().ByteSizeLong(), 0u);
  EXPECT_EQ(v1::UnlinkRecordsResponse().ByteSizeLong(), 0u);
  EXPECT_EQ(v1::EditGraphResponse().ByteSizeLong(), 0u);
}

TEST(Contract, StatusMessageIsPresentOnlyWhenSet) {
  v1::GetStatusResponse working;
  working.set_status(v1::STATUS_TYPE_WORKING);
  EXPECT_EQ(hex(working.SerializeAsString()), "0801");
  v1::GetStatusResponse failed;
  failed.set_status(v1::STATUS_TYPE_FAILED);
  failed.set_message("");
  // 0803 is status 3, and 1200 is field 2 with length 0: an optional string set to empty text is
  // still sent, which lets a reader tell an empty message from none. With implicit presence the
  // 1200 would be dropped.
  EXPECT_EQ(hex(failed.SerializeAsString()), "08031200");
  v1::GetStatusResponse read;
  ASSERT_TRUE(read.ParseFromString(failed.SerializeAsString()));
  EXPECT_TRUE(read.has_message());
}

TEST(Contract, RepeatedScalarsArePacked) {
  v1::Selection selection;
  selection.add_id(1);
  selection.add_id(300);
  // Packed form: 0a is field 1 with a length, 03 the three bytes that follow, then 01 for the
  // first id and ac 02 for 300 (44 + 2 * 128, the low seven bits first with the high bit set).
  EXPECT_EQ(hex(selection.SerializeAsString()), "0a0301ac02");
  v1::CountRecordsRequest count;
  count.add_typs(v1::RECORD_TYPE_FILE);
  count.add_typs(v1::RECORD_TYPE_DIRECTORY);
  // 22 is field 4 with a length (4 << 3 | 2), then two bytes, one for each enum value: 3 for a
  // file and 5 for a directory.
  EXPECT_EQ(hex(count.SerializeAsString()), "22020305");
}

TEST(Contract, UnknownFieldsAreSkipped) {
  // Field 15 (varint 7) that no message declares, then id = 3.
  const std::string bytes("\x78\x07\x08\x03", 4);
  v1::GetRecordRequest read;
  // 0x78 is 15 << 3, a varint field; the wire type tells the parser how far to skip, so a message
  // from a program with newer fields can still be read.
  ASSERT_TRUE(read.ParseFromString(bytes));
  EXPECT_EQ(read.id(), 3);
}

TEST(Contract, ServiceDeclaresItsMethodsInOrder) {
  const auto* service = google::protobuf::DescriptorPool::generated_pool()->FindServiceByName(
      "orvane.v1.OrvaneService");
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(service->full_name(), "orvane.v1.OrvaneService");
  const char* expected[] = {"GetStatus",     "PutFilePath",          "PutJob",
                            "CountRecords",  "TotalVolume",          "CountFeatures",
                            "PreparedFeatureCount", "PreparedFeatureAvailable", "ListRecords",
                            "GetRecord",     "PutRecord",            "UpdateRecord",
                            "UpdateField",   "LinkRecords",          "UnlinkRecords",
                            "EditGraph",     "Shutdown",             "CancelTask",
                            "ValidateBag",   "SaveWorkspaceCopy",    "GetWorkspace",
                            "GetSignatureSet", "CheckSignatureFiles", "ImportMetadata",
                            "ExportRecords", "GetBagProfileRules", "WriteReport"};
  // New methods only ever come after the existing ones.
  ASSERT_EQ(service->method_count(), 27);
  // The assertion on 27 above also bounds this loop, since method(i) and expected[i] are read by
  // position. Request and response names follow from the method name, and streaming on either side
  // is ruled out.
  for (int i = 0; i < 27; ++i) {
    const auto* m = service->method(i);
    EXPECT_EQ(m->name(), expected[i]);
    EXPECT_EQ(m->input_type()->name(), std::string(expected[i]) + "Request");
    const std::string response =
        m->name() == "ListRecords" ? "ListRecordsResponse"
        : m->name() == "GetRecord" ? "GetRecordResponse"
                                   : std::string(expected[i]) + "Response";
    EXPECT_EQ(m->output_type()->name(), response);
    EXPECT_FALSE(m->client_streaming() || m->server_streaming());
  }
}

// Each line: message, then fields as name=number with a mark: "?" optional,
// "*" repeated, "!" embedded message, none for implicit presence.
const char* kMessages[] = {
    "Selection id=1*",
    "Field namespace=1 name=2 value=3",
    "Metadata field=1! children=2*",
    "FieldPath entries=1*",
    "FieldPath.Entry namespace=1? name=2 value=3? index=4? contains=5?",
    "GetRecordResponse typ=1 path=2 size=3 metadata=4*",
    "ListRecordsResponse id=1 typ=2 name=3 fields=4* children=5*",
    "GetStatusRequest status=1",
    "GetStatusResponse status=1 message=2? done=3? total=4? unit=5? current=6? summary=7? findings=8?",
    "Findings problems=1* warnings=2*",
    "PutFilePathRequest path=1",
    "PutFilePathResponse status=1",
    "PutJobRequest selection=1? query=2? action=3 kept_only=4? keep_going=5?",
    "PutJobResponse status=1",
    "CountRecordsRequest id=1? graph=2? query=3? typs=4*",
    "CountRecordsResponse count=1",
    "TotalVolumeRequest id=1? graph=2? query=3?",
    "TotalVolumeResponse volume=1",
    "CountFeaturesRequest id=1? graph=2? feature=3?",
    "CountFeaturesResponse features=1*",
    "CountFeaturesResponse.Feature value=1 count=2",
    "PreparedFeatureCountRequest report=1 duplicate_groups=2?",
    "PreparedFeatureCountResponse features=1*",
    "PreparedFeatureCountResponse.Feature value=1 count=2 label=3",
    "PreparedFeatureAvailableRequest duplicates_by_algorithm=1?",
    "PreparedFeatureAvailableResponse digest=1 report=2*",
    "ListRecordsRequest id=1? graph=2? page=3? display=4? query=5? typs=6* fields=7*",
    "GetRecordRequest id=1 labelled_templates=2?",
    "PutRecordRequest id=1? graph=2? record=3!",
    "PutRecordResponse id=1",
    "UpdateRecordRequest id=1 record=2!",
    "UpdateRecordResponse",
    "UpdateFieldRequest id=1 path=2? overwrite=3? field=4!",
    "UpdateFieldResponse",
    "LinkRecordsRequest id=1? graph=2 origin=3? shift=4? records=5!",
    "LinkRecordsResponse",
    "UnlinkRecordsRequest graph=1 records=2!",
    "UnlinkRecordsResponse",
    "EditGraphRequest typ=1 id=2 graph=3 records=4!",
    "EditGraphResponse",
    "ShutdownRequest",
    "ShutdownResponse success=1",
    "CancelTaskRequest status=1",
    "CancelTaskResponse",
    "ValidateBagRequest path=1 fast=2",
    "ValidateBagResponse status=1",
    "SaveWorkspaceCopyRequest path=1",
    "SaveWorkspaceCopyResponse error=1",
    "GetWorkspaceRequest",
    "GetWorkspaceResponse path=1 error=2",
    "GetSignatureSetRequest",
    "GetSignatureSetResponse set=1!",
    "CheckSignatureFilesRequest signature_file=1 container_signature_file=2",
    "CheckSignatureFilesResponse error=1 set=2!",
    "GetBagProfileRulesRequest path=1",
    "GetBagProfileRulesResponse error=1 identifier=2 fields=3*",
    "GetBagProfileRulesResponse.Field label=1 required=2 recommended=3 values=4* repeatable=5 "
    "description=6",
    "SignatureSet binary_release=1 container_release=2 signature_file=3 "
    "container_signature_file=4 signature_details=5 formats=6 signatures=7 "
    "container_signatures=8 warnings=9*",
    "ImportMetadataRequest path=1 dry_run=2 encoding=3 namespace=4 findings_path=5",
    "ImportMetadataResponse status=1",
    "ExportRecordsRequest path=1 format=2 query=3? graph=4?",
    "ExportRecordsResponse status=1",
    "WriteReportRequest path=1",
    "WriteReportResponse status=1",
};

// Reads a line of kMessages word by word: the first word finds the descriptor, nested types
// included (FieldPath.Entry), and each further word is compared with one field. For contains=5?
// the mark is ?, the body contains=5, the name contains and the number 5.
TEST(Contract, MessagesHaveTheirFieldsNumbersAndPresence) {
  const auto* pool = google::protobuf::DescriptorPool::generated_pool();
  for (const char* line : kMessages) {
    std::istringstream in(line);
    std::string name;
    in >> name;
    const Descriptor* d = pool->FindMessageTypeByName("orvane.v1." + name);
    ASSERT_NE(d, nullptr) << name;
    int fields = 0;
    for (std::string spec; in >> spec; ++fields) {
      // An unmarked word such as id=1 ends in a digit, which equals none of the marks, so the
      // comparisons with a mark below come out false for it.
      const char mark = spec.back();
      const bool marked = mark == '?' || mark == '*' || mark == '!';
      const std::string body = marked ? spec.substr(0, spec.size() - 1) : spec;
      const std::string fieldName = body.substr(0, body.find('='));
      const int number = std::stoi(body.substr(body.find('=') + 1));
      const FieldDescriptor* f = d->FindFieldByName(fieldName);
      ASSERT_NE(f, nullptr) << name << "." << fieldName;
      EXPECT_EQ(f->number(), number) << name << "." << fieldName;
      EXPECT_EQ(f->is_repeated(), mark == '*') << name << "." << fieldName;
      // Message fields have presence whether or not they are declared optional, so presence
      // separates the declarations for other types alone.
      const bool optionalScalar = f->has_presence() && f->type() != FieldDescriptor::TYPE_MESSAGE;
      if (f->type() != FieldDescriptor::TYPE_MESSAGE) {
        EXPECT_EQ(optionalScalar, mark == '?') << name << "." << fieldName;
      } else if (!f->is_repeated()) {
        // proto3 puts a field declared optional into a synthetic oneof of its own. Such a field
        // has a containing oneof but no real one, and that is the trace the word optional leaves
        // on a message field: findings=8? has it, set=1! must not.
        EXPECT_EQ(f->real_containing_oneof() == nullptr && f->containing_oneof() != nullptr,
                  mark == '?')
            << name << "." << fieldName << " declared optional";
      }
      if (f->is_repeated() && f->is_packable()) {
        EXPECT_TRUE(f->is_packed()) << fieldName;
      }
    }
    // Counting the words catches a field that was added to the message but not to its line, which
    // the lookups by name would miss.
    EXPECT_EQ(d->field_count(), fields) << name;
  }
}

TEST(Contract, EnumsHaveTheirNumbers) {
  EXPECT_EQ(v1::StatusType_descriptor()->value_count(), 4);
  EXPECT_EQ(v1::GraphType_descriptor()->value_count(), 3);
  EXPECT_EQ(v1::ReportType_descriptor()->value_count(), 9);
  EXPECT_EQ(v1::RecordType_descriptor()->value_count(), 9);
  EXPECT_EQ(v1::EditType_descriptor()->value_count(), 5);
  // The first value of a proto3 enum is 0, so nine report types without a gap end at 8. Count and
  // last number together show a value inserted before the end, which would shift numbers that
  // clients already use.
  EXPECT_EQ(v1::REPORT_TYPE_MULTIPLE_IDENTIFICATION, 8);
  EXPECT_EQ(v1::RECORD_TYPE_VIRTUAL_ARCHIVE, 8);
  EXPECT_EQ(v1::EDIT_TYPE_NEW_PARENT, 4);
  EXPECT_EQ(v1::STATUS_TYPE_FAILED, 3);
  EXPECT_EQ(v1::GraphType_Name(v1::GRAPH_TYPE_OUTPUT), "GRAPH_TYPE_OUTPUT");
  EXPECT_EQ(v1::RecordType_Name(v1::RECORD_TYPE_VIRTUAL_DIRECTORY),
            "RECORD_TYPE_VIRTUAL_DIRECTORY");
}

}  // namespace
}  // namespace orvane
