// Display texts for PRONOM identifiers, for people who do not know their
// PUIDs by heart: "fmt/18 Acrobat PDF 1.4 - Portable Document Format".
#ifndef ORVANE_IDENTIFICATION_FORMAT_LABELS_H_
#define ORVANE_IDENTIFICATION_FORMAT_LABELS_H_

#include <string>
#include <string_view>

#include "identification/signature_set.h"

namespace orvane::identification {

// The PUID, the format's name, and its version unless the name already
// holds it ("fmt/291 OpenDocument Text 1.2").
std::string FormatLabel(const Format& format);

// FormatLabel of the built-in set's format with this PUID; empty for a PUID
// the set does not hold (or when the set cannot be read). Decodes the set on
// first use; thread-safe. Links orvane_identification_builtin.
std::string BuiltinFormatLabel(std::string_view puid);

}  // namespace orvane::identification

#endif  // ORVANE_IDENTIFICATION_FORMAT_LABELS_H_
