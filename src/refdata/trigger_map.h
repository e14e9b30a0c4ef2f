// The trigger table of TriggerAndRulesToHrg.csv.enc (stage, trigger field, trigger value)
// and the entries it leads to; Combination.csv.enc uses the same entries.
#pragma once

#include <string_view>
#include <vector>

#include "refdata/named_table.h"
#include "refdata/rule.h"
#include "refdata/symbol_keyed_table.h"

namespace velmar {

// An HRG a trigger value can lead to (in Combination: a replacement procedure code). The
// texts are views into the SymbolTable of the reference set that loaded the entry (or into
// constant text, for entries built in memory) and live as long as it does.
struct TriggerEntry {
  std::string_view hrg;
  std::string_view second_code;  // an error code such as "UZ01"; empty for ordinary HRGs
  const Rule* rule = nullptr;    // into ReferenceData's rules; never null once loaded
};

// A gate rule and the entries it guards, in file order.
struct GateGroup {
  const Rule* gate = nullptr;  // into ReferenceData's rules; never null once loaded
  std::vector<TriggerEntry> entries;
};

using GateGroups = std::vector<GateGroup>;

// Trigger value (a code, a specialty, a unit function) to its gate groups in file order,
// keyed by the value's SymbolId.
using TriggerMap = SymbolKeyedTable<GateGroups>;

// Trigger field ("ICD", "OPCS", "TRETSPEF", ...) to its trigger map.
using StageTriggers = NamedTable<TriggerMap>;

// The gate groups of `value` in `map`, or nullptr. Valid as long as the map is.
inline const GateGroups* FindGateGroups(const TriggerMap& map, std::string_view value) {
  return map.Find(value);
}
// The same for a value already resolved to its id in map.symbols().
inline const GateGroups* FindGateGroups(const TriggerMap& map, SymbolId value) {
  return map.Find(value);
}

}  // namespace velmar
