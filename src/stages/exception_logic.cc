/*
 * Runs a single rule search over groups bound once by Initialise, using no code of the record as a
 * key. The matched entry supplies the HRG, and an error HRG is both reported and stored.
 */
#include "stages/exception_logic.h"

#include "record/grouping_error.h"
#include "record/trace.h"
#include "stages/stage_support.h"

namespace velmar {

bool ExceptionLogic::Initialise(const RuleEvaluator& evaluator, const ReferenceData& data) {
  const GateGroups* exceptions = BindDefaultGateGroups(data, "Core5", &error_);
  if (exceptions == nullptr) return false;
  evaluator_ = &evaluator;
  exception_groups_ = exceptions;
  error_.clear();
  return true;
}

bool ExceptionLogic::Group(DataRecord& record) const {
  if (!initialised()) return false;
  TraceStage stage(record, "ExceptionLogic");
  TraceLookup(record, "Core5", "Default", "0", -1, exception_groups_);
  RuleMatch match;
  // Without a match, an "ExceptHRG" already in the record stays; true only says that the stage
  // ran.
  if (!evaluator_->FindMatch(record, *exception_groups_, false, &match)) return true;
  const TriggerEntry& entry = *match.entry;
  if (IsErrorHrg(entry.hrg)) {
    // The text is the one hosts have always received, misspelling included.
    record.errors.push_back(
        GroupingError::Plugin("EPISODE", "Global exception grouped to chaper U"));
  }
  record.SetItem("ExceptHRG", entry.hrg);
  return true;
}

}  // namespace velmar
