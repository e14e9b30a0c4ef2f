// The trigger table of TriggerAndRulesToHrg.csv.enc (stage, trigger field, trigger value)
// and the entries it leads to; Combination.csv.enc uses the same entries.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <boost/unordered_map.hpp>

#include "refdata/name_hash.h"
#include "refdata/rule.h"

namespace velmar {

// An HRG a trigger value can lead to (in Combination: a replacement procedure code).
struct TriggerEntry {
  std::string hrg;
  std::string second_code;     // an error code such as "UZ01"; empty for ordinary HRGs
  const Rule* rule = nullptr;  // into ReferenceData's rules; never null once loaded
};

// A gate rule and the entries it guards, in file order.
struct GateGroup {
  const Rule* gate = nullptr;  // into ReferenceData's rules; never null once loaded
  std::vector<TriggerEntry> entries;
};

using GateGroups = std::vector<GateGroup>;

// Trigger value (a code, a specialty, a unit function) to its gate groups in file order.
using TriggerMap = boost::unordered_map<std::string, GateGroups>;

// Trigger field ("ICD", "OPCS", "TRETSPEF", ...) to its trigger map.
using StageTriggers = boost::unordered_map<std::string, TriggerMap>;

// The gate groups of `value` in `map`, or nullptr. Valid as long as the map is.
inline const GateGroups* FindGateGroups(const TriggerMap& map, std::string_view value) {
  auto it = map.find(value, NameHash(), NameEqual());
  return it == map.end() ? nullptr : &it->second;
}

}  // namespace velmar
