/*
 * Looks up the record's HRG in the trigger map bound by Initialise and appends the first matching
 * entry's code to the "BP" list. Finding no HRG or no match still counts as success; Group returns
 * false only before initialisation.
 */
#include "stages/best_practice_logic.h"

#include "record/trace.h"
#include "stages/stage_support.h"

namespace velmar {

bool BestPracticeLogic::Initialise(const RuleEvaluator& evaluator,
                                   const ReferenceData& data) {
  const TriggerMap* triggers = BindTriggerMap(data, "ABP1", "HRG7", &error_);
  if (triggers == nullptr) return false;
  // Reached only once the map is bound, so a failed call leaves both pointers unchanged.
  evaluator_ = &evaluator;
  triggers_ = triggers;
  error_.clear();
  return true;
}

bool BestPracticeLogic::Group(DataRecord& record) const {
  if (!initialised()) return false;
  TraceStage stage(record, "BestPracticeLogic");
  // A reference into the item map stays valid while rule evaluation adds other items.
  const std::string& hrg = record.Item("HRG");
  if (hrg.empty()) return true;
  // Must precede FindMatch, because conditions of types 7 and 9 start from the gate trigger.
  SetGateTrigger(record, "HRG7", 0);
  const GateGroups* groups = FindGateGroups(*triggers_, hrg);
  TraceLookup(record, "ABP1", "HRG7", hrg, 0, groups);
  RuleMatch match;
  if (groups == nullptr || !evaluator_->FindMatch(record, *groups, false, &match)) {
    return true;
  }
  StageList(record, "BP").emplace_back(match.entry->hrg);
  return true;
}

}  // namespace velmar
