// A record as the store holds it: the contract's GetRecordResponse, field for field.
#ifndef ORVANE_STORE_RECORD_H_
#define ORVANE_STORE_RECORD_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "store/field_names.h"
#include "store/metadata.h"
#include "orvane/v1/orvane.pb.h"

namespace orvane {

struct Record {
  // Kept as the number the client sent: the contract's enums are open.
  int32_t typ = v1::RECORD_TYPE_UNSPECIFIED;
  int64_t size = 0;
  std::string path;
  MetaList metadata;
};

void recordToProto(const Record& record, v1::GetRecordResponse* out);
Record recordFromProto(const v1::GetRecordResponse& record);

// Which of its names a record is listed and sorted by.
enum class NameSource {
  kPath,
  kInputName,   // falls back to the path
  kOutputName,  // falls back to the input name, then the path
};

// The record's name from that source. The view lives as long as the record
// stays unchanged. Inline, since sorting siblings asks for names at every
// insertion.
inline std::string_view DisplayName(const Record& record, NameSource source) {
  const FieldNames& n = names();
  if (source == NameSource::kOutputName) {
    if (const std::string* v = firstValue(record.metadata, n.orvane, n.outputName)) return *v;
  }
  if (source != NameSource::kPath) {
    if (const std::string* v = firstValue(record.metadata, n.orvane, n.inputName)) return *v;
  }
  return record.path;
}

// Whether records move into this one when moved up and down: directories and
// virtual directories. An absent record is not a container.
bool isContainer(const Record* record);

// The on-disk name of a record: the first ("orvane", "output_name") value
// anywhere in its metadata, else the first ("orvane", "input_name") value, else
// the last element of its path after the last "/" or "\" (trailing separators
// ignored; "." when nothing is left). The name is not checked here: names come
// from clients and from disk, and a commit refuses the ones it cannot use.
std::string outputName(const Record& record);

}  // namespace orvane

#endif  // ORVANE_STORE_RECORD_H_
