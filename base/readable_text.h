// Texts as a person reads and types them. A name that is not UTF-8 reaches
// the desktop as wire text (base/wire_text.h), whose stand-in characters no
// font draws. The readable form shows each such byte, and each control
// character, as "\xHH" (two upper-case hex digits), so `caf\xE9-notes.txt`
// reads as it is spelled on disk. It is reversible: a backslash of the name
// is doubled exactly where it would otherwise start such an escape (before
// another backslash, before an escape, before "x" and two hex digits), so
// an ordinary backslash stays single and every text comes back to the same
// bytes.
#ifndef ORVANE_BASE_READABLE_TEXT_H_
#define ORVANE_BASE_READABLE_TEXT_H_

#include <string>
#include <string_view>

namespace orvane {

// The readable form (valid UTF-8) of a text from the contract.
std::string toReadable(std::string_view wire);

// The text for the contract that a readable form stands for. "\xHH" (hex
// digits of either case) is that byte, "\\" one backslash; any other
// backslash is itself.
std::string fromReadable(std::string_view readable);

}  // namespace orvane

#endif  // ORVANE_BASE_READABLE_TEXT_H_
