#include "store/record.h"

#include "base/wire_text.h"

namespace orvane {

void recordToProto(const Record& record, v1::GetRecordResponse* out) {
  out->set_typ(static_cast<v1::RecordType>(record.typ));
  out->set_path(toWire(record.path));
  out->set_size(record.size);
  metadataToProto(record.metadata, out->mutable_metadata());
}

Record recordFromProto(const v1::GetRecordResponse& record) {
  Record r;
  r.typ = record.typ();
  r.size = record.size();
  r.path = fromWire(record.path());
  r.metadata = metadataFromProto(record.metadata());
  return r;
}

bool isContainer(const Record* record) {
  return record != nullptr && (record->typ == v1::RECORD_TYPE_DIRECTORY ||
                               record->typ == v1::RECORD_TYPE_VIRTUAL_DIRECTORY);
}

std::string outputName(const Record& record) {
  for (std::string_view field : {"output_name", "input_name"}) {
    std::vector<std::string> values =
        getFieldValues(record.metadata, makePath({{"orvane", field}}));
    if (!values.empty()) return std::move(values.front());
  }
  std::string_view path = record.path;
  while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
  if (path.empty()) return ".";
  const size_t separator = path.find_last_of("/\\");
  return std::string(separator == std::string_view::npos ? path : path.substr(separator + 1));
}

}  // namespace orvane
