// The bytes a workspace keeps for a record's metadata and for a virtual
// file's contents. The format is documented in the README ("The workspace
// file"); a change to it needs a new workspace format version.
//
// Metadata: an unsigned LEB128 count of top-level nodes, then each node as
//   header   LEB128: bit 0 the node has a field, bit 1 its children are a
//            shared list kept once (by reference)
//   field    when present: ns and name as LEB128 symbol numbers, then the
//            value as LEB128 length and bytes
//   children by reference: the LEB128 number of the shared list; else a
//            LEB128 count and that many nodes
// Symbol numbers and shared lists are the workspace's own tables.
#ifndef ORVANE_STORE_RECORD_CODEC_H_
#define ORVANE_STORE_RECORD_CODEC_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "store/metadata.h"
#include "store/virtual_contents.h"
#include "base/status.h"

namespace orvane {

// What encoding asks of the workspace: numbers for symbols, and for a
// children list that several holders share, the number of the kept copy
// (none: write it inline). Called under the store lock.
class MetadataEncoding {
 public:
  virtual ~MetadataEncoding() = default;
  virtual uint64_t SymbolNumber(Symbol symbol) = 0;
  virtual std::optional<uint64_t> SharedListNumber(const SharedMetaList& list) = 0;
};

// What decoding asks of the workspace: the symbol for a number, the shared
// list for a number; null or none when the workspace has no such entry,
// which makes the blob damaged.
class MetadataDecoding {
 public:
  virtual ~MetadataDecoding() = default;
  virtual Symbol SymbolFor(uint64_t number) = 0;
  virtual const SharedMetaList* SharedList(uint64_t number) = 0;
};

void EncodeMetadata(const MetaList& list, MetadataEncoding& encoding, std::string& out);
// A list alone (a shared list's own row): count then nodes, all inline below
// the top, so that a kept list never depends on another.
void EncodeMetaListInline(const MetaList& list, MetadataEncoding& encoding, std::string& out);

// Fails on a blob that is cut short, has bytes left over, nests deeper than
// metadata may, or names a symbol or shared list the workspace lacks.
Result<MetaList> DecodeMetadata(std::string_view blob, MetadataDecoding& decoding);

// A virtual file's contents: a kind byte (0 bytes, 1 manifest, 2 bag-info,
// 3 tag manifest) and the kind's values as LEB128 numbers and
// length-prefixed texts.
std::string EncodeContents(const VirtualContents& contents);
Result<VirtualContents> DecodeContents(std::string_view blob);

// A list of record ids as little-endian 32-bit numbers.
void AppendIds(const std::vector<int32_t>& ids, std::string& out);
Result<std::vector<int32_t>> DecodeIds(std::string_view blob);

}  // namespace orvane

#endif  // ORVANE_STORE_RECORD_CODEC_H_
