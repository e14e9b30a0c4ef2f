// The tests a rule condition can make of one record, one function per rule type.
//
// Every function answers false, never fails, when the record lacks what the test reads,
// when the condition names no list, or when its window or the trigger position falls
// outside the item's values. The record is only read, except that reading "DGVP",
// "GateTriggerField" or "GateTriggerPos" adds the item with an empty value when absent.
// No function allocates once those items exist.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "record/data_record.h"
#include "refdata/code_list.h"
#include "refdata/rule.h"

namespace velmar {

// The lists whose codes qualify the main code before them: "Approach" first, "Site" second.
// Non-owning; the lists belong to the ReferenceData.
struct SupplementaryCodes {
  std::array<const CodeList*, 2> lists{};  // either may be null (then nothing is present)

  // True when `value` is blank or present in one of the lists.
  bool Contains(std::string_view value) const;
  // The same for value `i` of a resolved list.
  bool Contains(const ResolvedList& values, std::size_t i) const;
};

// Type 0. A single-valued item: its value is in the list (the window is not used). A list
// item: a value within first..last is in the list; with `dominant_procedure` on and an item
// beginning with "Procedure", the first listed value found is disregarded when it equals
// "DGVP".
bool DataItemInList(DataRecord& record, const RuleCondition& condition,
                    bool dominant_procedure);

// Type 1. Within first..last, a main code (number 1 in the list) followed, with only
// supplementary codes between, by listed supplementary codes carrying distinct tags up to
// the threshold, until threshold tags are collected. With `dominant_procedure` on, the first
// value equal to "DGVP" that is examined for a main code is passed over.
bool NestedDataItemInList(DataRecord& record, const RuleCondition& condition,
                          const SupplementaryCodes& supplementary, bool dominant_procedure);

// Types 2 and 3 have no evaluation; a condition of either type never holds.
bool DGVPInList(const DataRecord& record, const RuleCondition& condition);
bool NestedDGVPInList(const DataRecord& record, const RuleCondition& condition);

// Type 4: always holds.
bool AlwaysTrue(const DataRecord& record, const RuleCondition& condition);

// Type 5. The numbers the list gives the values within first..last add up to at least the
// threshold (unlisted values add nothing).
bool SumListValues(const DataRecord& record, const RuleCondition& condition);

// Type 6. As type 5, each distinct value counted once.
bool SumDistinctValues(const DataRecord& record, const RuleCondition& condition);

// Type 7. "GateTriggerField" names the item and, after the value at "GateTriggerPos"
// (counted from 0), a listed value comes before any value that is not a supplementary code.
bool RelDataItemInList(DataRecord& record, const RuleCondition& condition,
                       const SupplementaryCodes& supplementary);

// Type 8. As type 0; for a list item, when that fails, the same test on item + "Old".
// The "Old" copy is read only when the item itself is present.
bool AllDataItemInList(DataRecord& record, const RuleCondition& condition,
                       bool dominant_procedure);

// Type 9. "GateTriggerField" names the item and the value right after the one at
// "GateTriggerPos" exists and is in the list.
bool NextDataItemInList(DataRecord& record, const RuleCondition& condition);

}  // namespace velmar
