// The namespaces and names of the fields the server itself reads and writes,
// interned once for the whole process.
#ifndef ORVANE_STORE_FIELD_NAMES_H_
#define ORVANE_STORE_FIELD_NAMES_H_

#include "store/symbol.h"

namespace orvane {

struct FieldNames {
  Symbol orvane = intern("orvane");
  Symbol windows = intern("orvane_windows");
  Symbol inputName = intern("input_name");
  Symbol outputName = intern("output_name");
  Symbol outputLocation = intern("output_location");
  Symbol basic = intern("file_information_basic");
  Symbol creation = intern("CreationTime");
  Symbol access = intern("LastAccessTime");
  Symbol write = intern("LastWriteTime");
  Symbol change = intern("ChangeTime");
  // A job's failure on a record it went on past: ("orvane", "error") holding
  // the action's keyword, the message and the time.
  Symbol error = intern("error");
  Symbol action = intern("action");
};

inline const FieldNames& names() {
  // Never destroyed: abandoned background tasks may still read it at exit.
  static const FieldNames* n = new FieldNames;
  return *n;
}

}  // namespace orvane

#endif  // ORVANE_STORE_FIELD_NAMES_H_
