// Which procedure codes a rule points at, and blanking the codes behind a matched trigger
// entry. Shared by the code merging of CodeDeleteLogic and by the unbundling stage.
//
// Codes are never removed from the "Procedure" list, only blanked, so that the positions of
// the others (which "GateTriggerPos" and the rule windows refer to) stay where they were.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <boost/dynamic_bitset.hpp>

#include "refdata/rule.h"
#include "refdata/trigger_map.h"
#include "stages/supplementary_code_lists.h"

namespace velmar {

// One bit per position of a "Procedure" list.
using CodeMarks = boost::dynamic_bitset<>;

// Sets the bits of `marks` for the positions of `codes` that the conditions of `rule` on the
// item "Procedure" point at; conditions on any other item mark nothing. Does nothing when
// `lists` is not bound or `rule` is null. `trigger_index` (from 0) is the position of the
// code that triggered, read by the relative and next-code conditions. With `follow_all` the
// approach and site codes after a listed code are marked whether or not the condition lists
// them (deletion); without, only listed codes are (merging). Conditions of the types that
// point at no position (True, the sums, the DGVP types, AllDataItemInList) mark nothing.
// Bits already set stay set.
// REQUIRES: marks.size() == codes.size().
void MarkCodes(const SupplementaryCodeLists& lists, std::size_t trigger_index,
               const Rule* rule, const std::vector<std::string>& codes, CodeMarks& marks,
               bool follow_all);

// Blanks the codes behind a matched trigger entry of the code at `trigger_index`: what the
// gate rule and the entry's rule point at (MarkCodes with `follow_all`), the triggering code
// itself, and the approach and site codes after it (blank values passed over) up to the
// first other code. Blanks nothing when `lists` is not bound or `trigger_index` is past the
// end of `codes`. The list keeps its length.
void DeleteTriggerCodes(const SupplementaryCodeLists& lists, std::size_t trigger_index,
                        const GateGroup& gate_group, const TriggerEntry& entry,
                        std::vector<std::string>& codes);

}  // namespace velmar
