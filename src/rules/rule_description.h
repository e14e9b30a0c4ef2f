// A rule as the explain trace shows it: each condition's definition as loaded, and what the
// condition found on a record (the values and positions that made it hold, or why it failed).
//
// Only the traced search calls this: plain grouping never reaches it. It answers the same
// questions as rule_types.h over the record's texts, slowly and in words; whether a
// condition held is always the evaluator's own answer, never recomputed here.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "record/data_record.h"
#include "refdata/code_list.h"
#include "refdata/rule.h"

namespace velmar {

class RuleEvaluator;

// The name a reference set gives a list; empty when it has none (a list built in memory).
using ListNameOf = std::function<std::string_view(const CodeList*)>;

// The keyword of a condition type ("DataItemInList"), or "unknown".
std::string_view RuleTypeName(std::int32_t type);

// A condition's definition in one line, for example "DiagnosisCC 2..99 in APC_DIAG_CC" or
// "sum of Procedure 1..24 in PROC_POINTS >= 3".
std::string DefineCondition(const RuleCondition& condition, const ListNameOf& list_name);

// The conditions of `rule` as a JSON array, each
//   {"Type":"DataItemInList","Item":"DiagnosisCC","First":2,"Last":99,"List":"APC_DIAG_CC",
//    "Threshold":0,"Text":<DefineCondition>,"Held":true,"Because":"held by \"I10X\" at 2",
//    "Evidence":{...}}
// in rule order. Conditions are tried as RuleHolds tries them, up to the first that fails;
// those after it have "Held":null and neither "Because" nor "Evidence". "List" is null
// when the condition has no list. Evidence members (positions "At" count from 1, as First
// and Last do): "Item" the item read, "Values" [{"Value","At"} and "Number" for the sum and
// nested types] the values that decided, "Sum" for the sum types, "Skipped" the dominant
// procedure left out, "Trigger" {"Field","At"} for the types that start at the trigger.
// An empty array for a null rule. Reads `record` as evaluation does (which may add "DGVP",
// "GateTriggerField" and "GateTriggerPos" empty).
std::string DescribeRuleEvaluation(DataRecord& record, const Rule* rule,
                                   const RuleEvaluator& evaluator, bool dominant_procedure,
                                   const ListNameOf& list_name);

}  // namespace velmar
