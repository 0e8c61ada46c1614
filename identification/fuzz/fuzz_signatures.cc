// Reads arbitrary text as a PRONOM signature file, the binary kind or the
// container kind as the first byte chooses, and matches a few bytes with
// whatever set it gives: a signature file is outside input, and neither
// the reading nor a set it accepts may crash, hang or take memory out of
// proportion.
#include <cstddef>
#include <cstdint>
#include <string>

#include "identification/builder/signature_builder.h"
#include "identification/identifier.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace orvane::identification;
  if (size == 0) return 0;
  const bool container = data[0] & 1;
  const SignatureXml file{"fuzz.xml", std::string(reinterpret_cast<const char*>(data + 1), size - 1)};
  // A container file is read onto a binary part of one format, which its
  // mappings may name or not.
  static const SignatureXml binary{
      "binary.xml",
      "<FFSignatureFile Version=\"1\"><InternalSignatureCollection><InternalSignature ID=\"1\">"
      "<ByteSequence Reference=\"BOFoffset\"><SubSequence Position=\"1\" SubSeqMinOffset=\"0\">"
      "<Sequence>504B0304</Sequence></SubSequence></ByteSequence></InternalSignature>"
      "</InternalSignatureCollection><FileFormatCollection><FileFormat ID=\"1\" PUID=\"x-fmt/263\">"
      "<InternalSignatureID>1</InternalSignatureID><Extension>zip</Extension></FileFormat>"
      "</FileFormatCollection></FFSignatureFile>"};
  SignatureSet set;
  ClassTable table(&set.classes);
  LoadWarnings warnings;
  const FormatClasses classes;
  if (container) {
    if (!ReadBinarySignatures(binary, classes, table, &set, &warnings).ok()) __builtin_trap();
    if (!ReadContainerSignatures(file, classes, table, &set, &warnings).ok()) return 0;
  } else {
    if (!ReadBinarySignatures(file, classes, table, &set, &warnings).ok()) return 0;
  }
  if (table.overflowed()) return 0;
  // What the programs do with a loaded set: the compact form's checks, then
  // matching.
  orvane::Result<SignatureSet> checked = DecodeSignatureSet(EncodeSignatureSet(set));
  if (!checked.ok()) return 0;
  const std::unique_ptr<Identifier> engine = Identifier::FromSet(std::move(checked).value());
  static const std::string sample = std::string("PK\x03\x04", 4) + "%PDF-1.4 some bytes to match";
  MemorySource source(reinterpret_cast<const uint8_t*>(sample.data()), sample.size());
  engine->Identify(source, "fuzz.zip");
  return 0;
}
