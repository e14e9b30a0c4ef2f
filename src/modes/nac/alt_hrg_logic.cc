/*
 * Restores the record's procedures from "ProcedureOld" and then seeks an alternative HRG through
 * its specialty code. Once initialised, Group sets "ALT_HRG" on either outcome and returns true
 * only for a usable match; before that it leaves the record untouched.
 */
#include "modes/nac/alt_hrg_logic.h"

#include <vector>

#include "record/trace.h"
#include "stages/stage_support.h"

namespace velmar {

bool AltHRGLogic::Initialise(const RuleEvaluator& evaluator, const ReferenceData& data) {
  const TriggerMap* specialties = BindTriggerMap(data, "Core6", "MAINSPEF", &error_);
  if (specialties == nullptr) return false;
  evaluator_ = &evaluator;
  specialties_ = specialties;
  error_.clear();
  return true;
}

bool AltHRGLogic::Group(DataRecord& record) const {
  if (!initialised()) return false;
  TraceStage stage(record, "AltHRGLogic");
  const std::vector<std::string> received = StageList(record, "ProcedureOld");
  // Done ahead of the error test, so the list is replaced even when no search follows.
  StageList(record, "Procedure") = received;

  if (record.errors.empty()) {
    const std::string specialty = record.Item("MAINSPEF");
    const GateGroups* groups = FindGateGroups(*specialties_, specialty);
    TraceLookup(record, "Core6", "MAINSPEF", specialty, -1, groups);
    RuleMatch match;
    if (groups != nullptr && evaluator_->FindMatch(record, *groups, false, &match) &&
        match.entry->hrg != "UZ01Z") {
      record.SetItem("ALT_HRG", match.entry->hrg);
      return true;
    }
  }
  // Record errors, no match and a matched "UZ01Z" all end here, clearing any earlier value.
  record.SetItem("ALT_HRG", "");
  return false;
}

}  // namespace velmar
