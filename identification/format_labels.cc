#include "identification/format_labels.h"

#include <unordered_map>

#include "identification/builtin_signatures.h"

namespace orvane::identification {

std::string FormatLabel(const Format& format) {
  std::string label = format.puid;
  if (!format.name.empty()) label += " " + format.name;
  if (!format.version.empty() && format.name.find(format.version) == std::string::npos) {
    label += " " + format.version;
  }
  return label;
}

std::string BuiltinFormatLabel(std::string_view puid) {
  static const std::unordered_map<std::string, std::string> labels = [] {
    std::unordered_map<std::string, std::string> out;
    const Result<SignatureSet> set = DecodeSignatureSet(BuiltinSignatureSet());
    if (!set.ok()) return out;
    for (const Format& f : set.value().formats) out.emplace(f.puid, FormatLabel(f));
    return out;
  }();
  const auto it = labels.find(std::string(puid));
  return it == labels.end() ? std::string() : it->second;
}

}  // namespace orvane::identification
