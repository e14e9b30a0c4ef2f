/*
 * Binds the approach and site lists as a pair and answers whether a code is in either one.
 */
#include "stages/supplementary_code_lists.h"

#include "stages/stage_support.h"

namespace velmar {

bool SupplementaryCodeLists::Bind(const ReferenceData& reference_data) {
  const CodeList* approach = BindList(reference_data, "Approach", &error_);
  if (approach == nullptr) return false;
  const CodeList* site = BindList(reference_data, "Site", &error_);
  if (site == nullptr) return false;
  return Bind(approach, site);
}

bool SupplementaryCodeLists::Bind(const CodeList* approach, const CodeList* site) {
  if (approach == nullptr || site == nullptr) {
    error_ = approach == nullptr ? "list \"Approach\" not found" : "list \"Site\" not found";
    return false;
  }
  // Assigned only once both are known to be non-null, so testing approach_ alone is enough to tell
  // that site_ can be used too.
  approach_ = approach;
  site_ = site;
  return true;
}

bool SupplementaryCodeLists::IsApproachOrSite(std::string_view code) const {
  return approach_ != nullptr && (Contains(*approach_, code) || Contains(*site_, code));
}

}  // namespace velmar
