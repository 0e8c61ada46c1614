// The compiled PRONOM signature set embedded into the programs.
#ifndef ORVANE_IDENTIFICATION_BUILTIN_SIGNATURES_H_
#define ORVANE_IDENTIFICATION_BUILTIN_SIGNATURES_H_

#include <string_view>

namespace orvane::identification {

// The committed set's bytes, as identification/builtin_signatures.bin holds
// them; valid for the program's life.
std::string_view BuiltinSignatureSet();

}  // namespace orvane::identification

#endif  // ORVANE_IDENTIFICATION_BUILTIN_SIGNATURES_H_
