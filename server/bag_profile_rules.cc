/*
 * Copies a loaded bag profile into a protobuf response that carries either an error or the
 * identifier and fields, never both, since both error paths return before anything else is set.
 */
#include "server/bag_profile_rules.h"

#include "base/wire_text.h"
#include "output/bag_profile.h"

namespace orvane {

v1::GetBagProfileRulesResponse BagProfileRules(const std::string& path) {
  v1::GetBagProfileRulesResponse out;
  // An empty path would otherwise be read as the server's working folder.
  if (path.empty()) {
    out.set_error("no profile given");
    return out;
  }
  Result<BagProfile> profile = LoadBagProfile(path);
  if (!profile.ok()) {
    out.set_error(toWire(profile.message()));
    return out;
  }
  out.set_identifier(toWire(profile.value().identifier));
  // Fields keep the order of bag_info.
  for (const BagProfile::InfoRule& rule : profile.value().bag_info) {
    v1::GetBagProfileRulesResponse::Field* field = out.add_fields();
    field->set_label(toWire(rule.label));
    field->set_required(rule.required);
    field->set_recommended(rule.recommended);
    // A rule without values leaves the repeated field empty.
    for (const std::string& value : rule.values) field->add_values(toWire(value));
    field->set_repeatable(rule.repeatable);
    field->set_description(toWire(rule.description));
  }
  return out;
}

}  // namespace orvane
