/*
 * Converts records to and from the contract's message and tells which records can hold others.
 */
#include "store/record.h"

#include "base/wire_text.h"

namespace orvane {

void recordToProto(const Record& record, v1::GetRecordResponse* out) {
  out->set_typ(static_cast<v1::RecordType>(record.typ));
  // The path goes out through toWire and comes back through fromWire, so a change to one side
  // needs the matching change to the other.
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

}  // namespace orvane
