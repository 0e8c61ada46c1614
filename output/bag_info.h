// A bag's metadata file, bag-info.txt (RFC 8493 2.2.2): checking the fields a
// user gives, and writing and reading the text.
#ifndef ORVANE_OUTPUT_BAG_INFO_H_
#define ORVANE_OUTPUT_BAG_INFO_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/status.h"

namespace orvane {

using BagField = std::pair<std::string, std::string>;  // label, value

// The fields Orvane writes itself after the given ones.
inline constexpr std::string_view kBaggingDate = "Bagging-Date";
inline constexpr std::string_view kPayloadOxum = "Payload-Oxum";
inline constexpr std::string_view kBagSoftwareAgent = "Bag-Software-Agent";

// Ok when `label` and `value` can stand in bag-info.txt and be read back as
// they are: a label not empty, without ":", CR or LF, without leading or
// trailing whitespace; a value without CR or LF; both UTF-8. Otherwise the
// failure names the field and the rule.
Status CheckBagField(std::string_view label, std::string_view value);

// "Orvane <version>".
std::string BagSoftwareAgent();

// The text of bag-info.txt: `fields` in order, then Bagging-Date (`date`,
// unless a field of that label was given), Payload-Oxum ("octets.count") and
// Bag-Software-Agent (unless given). Each "label: value" line longer than 79
// characters is folded before a space, the space starting the continuation
// line, so joining the lines again gives the value exactly.
std::string BagInfoText(const std::vector<BagField>& fields, std::string_view date,
                        int64_t octets, int64_t count);

// The fields of a bag-info.txt text, continuation lines joined back (the line
// break dropped, the indentation kept, as BagInfoText folds), in order.
// Fails naming the line for one that is neither "label: value" nor a
// continuation.
Result<std::vector<BagField>> ParseBagInfo(std::string_view text);

}  // namespace orvane

#endif  // ORVANE_OUTPUT_BAG_INFO_H_
