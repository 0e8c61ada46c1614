// Compiles PRONOM's published files into the engine's signature set.
#ifndef ORVANE_IDENTIFICATION_BUILDER_SIGNATURE_BUILDER_H_
#define ORVANE_IDENTIFICATION_BUILDER_SIGNATURE_BUILDER_H_

#include <string>

#include "base/status.h"
#include "identification/signature_set.h"

namespace orvane::identification {

// The PRONOM files the built-in set is made from, inside their folder.
inline constexpr char kBinarySignatureFile[] = "DROID_SignatureFile_V122.xml";
inline constexpr char kContainerSignatureFile[] = "container-signature-20260119.xml";
inline constexpr char kFormatClassesFile[] = "format-classes.tsv";

// Reads the binary signature file, the container signature file and the
// format classes (PUID tab class per line, a header first). The result does
// not depend on anything but the three files' contents.
Result<SignatureSet> BuildSignatureSet(const std::string& binary_xml,
                                       const std::string& container_xml,
                                       const std::string& classes_tsv);

// The same from the three files of kBinarySignatureFile & co. in `folder`.
Result<SignatureSet> BuildSignatureSetFromFolder(const std::string& folder);

}  // namespace orvane::identification

#endif  // ORVANE_IDENTIFICATION_BUILDER_SIGNATURE_BUILDER_H_
