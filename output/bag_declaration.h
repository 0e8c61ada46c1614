// A bag's declaration, bagit.txt (RFC 8493 2.1.1), read strictly: it is the
// one file every reader must understand before any other, so it is held to
// its exact form.
#ifndef ORVANE_OUTPUT_BAG_DECLARATION_H_
#define ORVANE_OUTPUT_BAG_DECLARATION_H_

#include <string>
#include <string_view>
#include <vector>

namespace orvane {

struct BagDeclaration {
  // As declared; empty when the line is missing or unreadable.
  std::string version;
  std::string encoding;
  // M and N of a well-formed version; -1 otherwise.
  int major = -1;
  int minor = -1;
  // "bad declaration: ..." for each way it departs from the form.
  std::vector<std::string> problems;

  // Whether the version is older than 1.0 (0.96 and 0.97 among them).
  bool Older() const { return major == 0; }
  // Whether the version is newer than the 1.0 this reader knows.
  bool Newer() const { return major > 1 || (major == 1 && minor > 0); }
};

// Reads the bytes of bagit.txt: exactly the two lines "BagIt-Version: M.N"
// and "Tag-File-Character-Encoding: ENCODING", each "label: value" with no
// space before the colon and exactly one after it, each ended by LF or CRLF
// (the last may end the file instead), and no byte-order mark. What can be
// read past a fault still is, so one text says every fault at once.
BagDeclaration ReadBagDeclaration(std::string_view bytes);

}  // namespace orvane

#endif  // ORVANE_OUTPUT_BAG_DECLARATION_H_
