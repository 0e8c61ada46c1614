// The version of Orvane's programs, as they name themselves to others (a bag's
// Bag-Software-Agent).
#ifndef ORVANE_BASE_VERSION_H_
#define ORVANE_BASE_VERSION_H_

#include <string_view>

namespace orvane {

inline constexpr std::string_view kOrvaneVersion = "0.1.0";

}  // namespace orvane

#endif  // ORVANE_BASE_VERSION_H_
