#include "rules/rule_evaluator.h"

#include "record/trace.h"
#include "rules/rule_description.h"

namespace velmar {

bool RuleEvaluator::PrepareLists(const ReferenceData& reference_data, std::string* error) {
  const CodeList* approach = reference_data.FindList("Approach");
  if (PrepareLists(approach, reference_data.FindList("Site"))) return true;
  if (error != nullptr) {
    *error = approach == nullptr ? "list \"Approach\" not found" : "list \"Site\" not found";
  }
  return false;
}

bool RuleEvaluator::PrepareLists(const CodeList* approach, const CodeList* site) {
  if (approach == nullptr || site == nullptr) return false;
  supplementary_.lists = {approach, site};
  return true;
}

bool RuleEvaluator::FindMatch(DataRecord& record, const GateGroups& groups,
                              bool dominant_procedure, RuleMatch* match) const {
  // Rules only read the record's lists: each is checked against its resolved ids once.
  const ResolvedCodes::ReadOnlyScope read_only(record.resolved);
  if (record.trace != nullptr) return FindMatchTraced(record, groups, dominant_procedure, match);
  for (const GateGroup& group : groups) {
    if (!RuleHolds(record, group.gate, dominant_procedure)) continue;
    for (const TriggerEntry& entry : group.entries) {
      if (RuleHolds(record, entry.rule, dominant_procedure)) {
        match->group = &group;
        match->entry = &entry;
        return true;
      }
    }
  }
  return false;
}

bool RuleEvaluator::FindMatchTraced(DataRecord& record, const GateGroups& groups,
                                    bool dominant_procedure, RuleMatch* match) const {
  Trace& trace = *record.trace;
  const ListNameOf list_name = [&trace](const CodeList* list) { return trace.ListName(list); };
  trace.BeginMatch(record);
  for (const GateGroup& group : groups) {
    const bool gate_holds = RuleHolds(record, group.gate, dominant_procedure);
    trace.Gate(group.gate, gate_holds,
               DescribeRuleEvaluation(record, group.gate, *this, dominant_procedure, list_name));
    if (!gate_holds) continue;
    for (const TriggerEntry& entry : group.entries) {
      const bool holds = RuleHolds(record, entry.rule, dominant_procedure);
      trace.Entry(entry, holds,
                  DescribeRuleEvaluation(record, entry.rule, *this, dominant_procedure, list_name));
      if (holds) {
        match->group = &group;
        match->entry = &entry;
        trace.Chosen(&entry);
        return true;
      }
    }
  }
  trace.Chosen(nullptr);
  return false;
}

bool RuleEvaluator::RuleHolds(DataRecord& record, const Rule* rule,
                              bool dominant_procedure) const {
  if (rule == nullptr) return false;
  const ResolvedCodes::ReadOnlyScope read_only(record.resolved);
  for (const RuleCondition& condition : rule->conditions) {
    if (!ConditionHolds(record, condition, dominant_procedure)) return false;
  }
  return true;
}

bool RuleEvaluator::ConditionHolds(DataRecord& record, const RuleCondition& condition,
                                   bool dominant_procedure) const {
  switch (condition.type) {
    case kDataItemInList:
      return DataItemInList(record, condition, dominant_procedure);
    case kNestedDataItemInList:
      return NestedDataItemInList(record, condition, supplementary_, dominant_procedure);
    case kDGVPInList:
      return DGVPInList(record, condition);
    case kNestedDGVPInList:
      return NestedDGVPInList(record, condition);
    case kTrue:
      return AlwaysTrue(record, condition);
    case kSumListValues:
      return SumListValues(record, condition);
    case kSumDistinctValues:
      return SumDistinctValues(record, condition);
    case kRelDataItemInList:
      return RelDataItemInList(record, condition, supplementary_);
    case kAllDataItemInList:
      return AllDataItemInList(record, condition, dominant_procedure);
    case kNextDataItemInList:
      return NextDataItemInList(record, condition);
    default:
      return false;
  }
}

}  // namespace velmar
