// PRONOM signature files chosen at run time: a newer release than the one
// built in, without a new program.
#ifndef ORVANE_IDENTIFICATION_BUILDER_SIGNATURE_FILES_H_
#define ORVANE_IDENTIFICATION_BUILDER_SIGNATURE_FILES_H_

#include <cstddef>
#include <string>

#include "base/status.h"
#include "identification/builder/signature_builder.h"
#include "identification/signature_set.h"

namespace orvane::identification {

// Each file given takes the place of the matching part of the built-in set.
struct SignatureFiles {
  std::string binary;     // a DROID_SignatureFile_V*.xml; empty: the built-in part
  std::string container;  // a container-signature-*.xml; empty: the built-in part

  bool builtin() const { return binary.empty() && container.empty(); }
};

// Published files are a few MiB; a file past this is refused unread.
inline constexpr size_t kMaxSignatureFileBytes = size_t{256} << 20;

struct LoadedSignatures {
  SignatureSet set;
  LoadWarnings warnings;
};

// Loads the files over the built-in set: the built-in format classes apply
// to the formats they know (others have an empty class), and a part not
// given is the built-in one, its formats found again by PUID. A problem in
// either file is the error, naming the file and, where it applies, the
// line and the signature.
Result<LoadedSignatures> LoadSignatureFiles(const SignatureFiles& files);

}  // namespace orvane::identification

#endif  // ORVANE_IDENTIFICATION_BUILDER_SIGNATURE_FILES_H_
