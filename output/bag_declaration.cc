/*
 * Reads the text of bagit.txt into a version and an encoding, and collects what is wrong with it
 * instead of stopping at the first problem. Lines are split into label and value while their
 * spacing is checked; the labels, their order and the version number are judged afterwards.
 */
#include "output/bag_declaration.h"

#include <algorithm>

#include "output/tag_text.h"

namespace orvane {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kLabels[] = {"BagIt-Version", "Tag-File-Character-Encoding"};

bool digits(std::string_view text) {
  // Six digits at most keep std::stoi below clear of overflow.
  return !text.empty() && text.size() <= 6 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

BagDeclaration ReadBagDeclaration(std::string_view bytes) {
  BagDeclaration declaration;
  const auto bad = [&](std::string what) { declaration.problems.push_back("bad declaration: " + what); };
  if (bytes.starts_with(kUtf8Bom)) {
    bad("it begins with a byte-order mark, which RFC 8493 forbids in bagit.txt");
    bytes.remove_prefix(kUtf8Bom.size());
  }
  TagLines lines(bytes);
  std::vector<std::pair<std::string_view, std::string_view>> fields;
  bool lone_cr = false;
  bool form = true;
  std::string_view line;
  while (lines.Next(&line)) {
    lone_cr = lone_cr || lines.ended_by_cr();
    const std::string number = std::to_string(lines.number());
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      form = false;
      continue;
    }
    const std::string_view label = line.substr(0, colon);
    std::string_view value = line.substr(colon + 1);
    if (!label.empty() && (label.back() == ' ' || label.back() == '\t')) {
      bad("line " + number + " has whitespace before its colon");
    }
    // " 1.0" passes; "1.0", two spaces, a space and a tab, or a lone space with no value do not.
    if (!value.starts_with(' ') || value.starts_with("  ") || value.starts_with(" \t") || value.size() < 2) {
      bad("line " + number + " must have exactly one space after its colon, then the value");
    }
    if (value.starts_with(' ')) value.remove_prefix(1);
    fields.emplace_back(label, value);
  }
  if (lone_cr) bad("its lines must end with LF or CRLF, not CR alone");
  // Trailing blanks are dropped for comparison, so "BagIt-Version : 1.0" is reported for its blank
  // alone and still yields a version.
  const auto label = [](std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
  };
  if (!form || fields.size() != 2 || label(fields[0].first) != kLabels[0] ||
      label(fields[1].first) != kLabels[1]) {
    bad("it must be the two lines BagIt-Version and Tag-File-Character-Encoding");
  }
  for (const auto& [name, value] : fields) {
    // The first value that is not empty wins, whatever the order of the lines.
    if (label(name) == kLabels[0] && declaration.version.empty()) declaration.version = value;
    if (label(name) == kLabels[1] && declaration.encoding.empty()) declaration.encoding = value;
  }
  const std::string& version = declaration.version;
  // Split at the first dot: 1.0 gives 1 and 0, while 1.0.1 leaves "0.1", which is not all digits.
  // A missing version fails here too, as an empty text.
  const size_t dot = version.find('.');
  if (dot == std::string::npos || !digits(std::string_view(version).substr(0, dot)) ||
      !digits(std::string_view(version).substr(dot + 1))) {
    bad("BagIt-Version \"" + version + "\" is not M.N");
  } else {
    declaration.major = std::stoi(version.substr(0, dot));
    declaration.minor = std::stoi(version.substr(dot + 1));
  }
  return declaration;
}

}  // namespace orvane
