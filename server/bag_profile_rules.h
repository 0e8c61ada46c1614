// What the contract says of a BagIt Profile: its bag-info rules, for a client
// that asks the user for the fields before packaging.
#ifndef ORVANE_SERVER_BAG_PROFILE_RULES_H_
#define ORVANE_SERVER_BAG_PROFILE_RULES_H_

#include <string>

#include "orvane/v1/orvane.pb.h"

namespace orvane {

// Reads the profile at `path` as "bagit" does and answers its identifier and
// bag-info rules, or in `error` why it cannot be read.
v1::GetBagProfileRulesResponse BagProfileRules(const std::string& path);

}  // namespace orvane

#endif  // ORVANE_SERVER_BAG_PROFILE_RULES_H_
