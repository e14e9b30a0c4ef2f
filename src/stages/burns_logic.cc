/*
 * Settles the burn HRG in two searches that share one RuleMatch. The first match in the
 * code-independent groups gives a provisional "BurnHRG", and its second code becomes the key for
 * the second search, whose match overwrites it. Initialise looks up both tables before it stores a
 * pointer, so a stage is bound whole or not at all.
 */
#include "stages/burns_logic.h"

#include "record/grouping_error.h"
#include "record/trace.h"
#include "stages/stage_support.h"

namespace velmar {

bool BurnsLogic::Initialise(const RuleEvaluator& evaluator, const ReferenceData& data) {
  const GateGroups* burns = BindDefaultGateGroups(data, "Core7", &error_);
  if (burns == nullptr) return false;
  const TriggerMap* refinements = BindTriggerMap(data, "Core3", "HRG6", &error_);
  if (refinements == nullptr) return false;
  evaluator_ = &evaluator;
  burn_groups_ = burns;
  refinements_ = refinements;
  error_.clear();
  return true;
}

void BurnsLogic::Group(DataRecord& record) const {
  if (!initialised()) return;
  TraceStage stage(record, "BurnsLogic");
  TraceLookup(record, "Core7", "Default", "0", -1, burn_groups_);
  RuleMatch match;
  if (!evaluator_->FindMatch(record, *burn_groups_, false, &match)) return;
  const TriggerEntry& burn = *match.entry;
  record.SetItem("BurnHRG", burn.hrg);
  if (IsErrorHrg(burn.hrg)) {
    // An error HRG with another second code keeps "BurnHRG" but adds no error here.
    if (burn.second_code == "UZ15") {
      record.errors.push_back(GroupingError::Make("Diagnosis", "", kMsgUZ15, kSectionEpisode));
    }
    return;
  }
  // The second code of an ordinary burn entry names the HRG whose entries may refine it.
  const GateGroups* groups = FindGateGroups(*refinements_, burn.second_code);
  TraceLookup(record, "Core3", "HRG6", burn.second_code, -1, groups);
  // Without groups or a match, the provisional HRG stands.
  if (groups != nullptr && evaluator_->FindMatch(record, *groups, false, &match)) {
    record.SetItem("BurnHRG", match.entry->hrg);
  }
}

}  // namespace velmar
