#include "identification/builtin_signatures.h"

#include "identification/identifier.h"

// The blob goes into read-only data as it is, by the assembler: no generated
// source, no copy at start-up. ORVANE_SIGNATURE_BLOB is its path.
asm(".section .rodata\n"
    ".balign 16\n"
    ".global orvane_builtin_signatures_begin\n"
    "orvane_builtin_signatures_begin:\n"
    ".incbin \"" ORVANE_SIGNATURE_BLOB "\"\n"
    ".global orvane_builtin_signatures_end\n"
    "orvane_builtin_signatures_end:\n"
    ".previous\n");

extern "C" const char orvane_builtin_signatures_begin[];
extern "C" const char orvane_builtin_signatures_end[];

namespace orvane::identification {

std::string_view BuiltinSignatureSet() {
  return std::string_view(orvane_builtin_signatures_begin,
                          static_cast<size_t>(orvane_builtin_signatures_end -
                                              orvane_builtin_signatures_begin));
}

Result<std::unique_ptr<Identifier>> Identifier::LoadBuiltin(Prefilter prefilter) {
  return Load(BuiltinSignatureSet(), prefilter);
}

}  // namespace orvane::identification
