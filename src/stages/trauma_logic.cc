/*
 * Groups in two passes: the first diagnosis must match before any procedure is considered, and the
 * highest-ranked procedure may then replace the HRG the diagnosis gave. Each pass sets the gate
 * trigger items before its rules are evaluated, because positional rules read them. Results go
 * into the record, while the tables bound by Initialise are only read.
 */
#include "stages/trauma_logic.h"

#include <cstddef>
#include <cstdint>

#include "record/trace.h"
#include "stages/stage_support.h"

namespace velmar {

bool TraumaLogic::Initialise(const RuleEvaluator& evaluator, const ReferenceData& data) {
  const TriggerMap* diagnosis = BindTriggerMap(data, "Core4", "ICD", &error_);
  if (diagnosis == nullptr) return false;
  const TriggerMap* procedure = BindTriggerMap(data, "Core4", "OPCS", &error_);
  if (procedure == nullptr) return false;
  const CodeList* hierarchy = BindList(data, "MTPH", &error_);
  if (hierarchy == nullptr) return false;
  evaluator_ = &evaluator;
  diagnosis_triggers_ = diagnosis;
  procedure_triggers_ = procedure;
  hierarchy_ = hierarchy;
  error_.clear();
  return true;
}

void TraumaLogic::Group(DataRecord& record) const {
  if (!initialised()) return;
  TraceStage stage(record, "TraumaLogic");
  const std::vector<std::string>* diagnoses = record.FindList("Diagnosis");
  if (diagnoses == nullptr || diagnoses->empty()) return;

  const GateGroups* groups =
      record.Resolve(*diagnoses, diagnosis_triggers_->symbols()).Find(*diagnosis_triggers_, 0);
  SetGateTrigger(record, "Diagnosis", 0);
  TraceLookup(record, "Core4", "ICD", diagnoses->front(), 0, groups);
  RuleMatch match;
  // Without a diagnosis match no procedure is looked at, and neither trauma item is written.
  if (groups == nullptr || !evaluator_->FindMatch(record, *groups, false, &match)) return;
  record.SetItem("TraumaHRG", match.entry->hrg);

  const std::vector<std::string>& procedures = StageList(record, "Procedure");
  const ResolvedList codes = record.Resolve(procedures, hierarchy_->symbols());
  // Starting at -1 with a strict comparison passes over rank -1 and keeps the first of equals:
  // ranks 3, 7, 7 choose position 1.
  std::int32_t best_rank = -1;
  std::size_t best = procedures.size();
  for (std::size_t i = 0; i < procedures.size(); ++i) {
    const std::int32_t* rank = codes.Find(*hierarchy_, i);
    if (rank != nullptr && *rank > best_rank) {
      best_rank = *rank;
      best = i;
    }
  }
  // The size still standing here means that no procedure had a usable rank, an empty list
  // included; the HRG from the diagnosis then stays.
  if (best == procedures.size()) return;
  const std::string& dominant = procedures[best];
  record.SetItem("DomTraumaProcedure", dominant);
  SetGateTrigger(record, "Procedure", best);

  groups = codes.Find(*procedure_triggers_, best);
  TraceLookup(record, "Core4", "OPCS", dominant, static_cast<std::int64_t>(best), groups);
  if (groups != nullptr && evaluator_->FindMatch(record, *groups, false, &match)) {
    record.SetItem("TraumaHRG", match.entry->hrg);
  }
}

}  // namespace velmar
