/*
 * Turns the first diagnosis into a candidate HRG through one trigger map lookup and one rule
 * search. The result of Group tells whether there was a primary diagnosis to judge, not whether an
 * HRG was found: a code without groups or without a matching entry still gives true. Errors come
 * last and depend on the matched entry alone.
 */
#include "stages/diagnosis_core_logic.h"

#include <string_view>

#include "record/grouping_error.h"
#include "record/trace.h"
#include "stages/stage_support.h"

namespace velmar {
namespace {

// The error a second code of the primary diagnosis raises, or kMsgNone.
std::int32_t DiagnosisMessage(std::string_view second_code) {
  if (second_code == "UZ01") return kMsgUZ01;
  if (second_code == "UZ02") return kMsgUZ02;
  if (second_code == "UZ03") return kMsgUZ03;
  if (second_code == "UZ04") return kMsgUZ04;
  if (second_code == "UZ15") return kMsgUZ15;
  return kMsgNone;
}

}  // namespace

bool DiagnosisCoreLogic::Initialise(const RuleEvaluator& evaluator,
                                    const ReferenceData& data) {
  const TriggerMap* triggers = BindTriggerMap(data, "Core1", "ICD", &error_);
  if (triggers == nullptr) return false;
  evaluator_ = &evaluator;
  triggers_ = triggers;
  error_.clear();
  return true;
}

bool DiagnosisCoreLogic::Group(DataRecord& record) const {
  if (!initialised()) return false;
  TraceStage stage(record, "DiagnosisCoreLogic");
  const std::vector<std::string>& diagnoses = StageList(record, "Diagnosis");
  if (diagnoses.empty()) return false;
  // Rule evaluation below never touches "Diagnosis" but may add other lists, which leaves
  // this reference valid (std::map nodes stay put).
  const std::string& primary = diagnoses.front();

  const GateGroups* groups = record.Resolve(diagnoses, triggers_->symbols()).Find(*triggers_, 0);
  // Set before the search and even when the code has no groups, so the trigger items always name
  // the primary diagnosis from here on.
  SetGateTrigger(record, "Diagnosis", 0);
  TraceLookup(record, "Core1", "ICD", primary, 0, groups);
  if (groups == nullptr) return true;
  RuleMatch match;
  if (!evaluator_->FindMatch(record, *groups, false, &match)) return true;

  const TriggerEntry& entry = *match.entry;
  // If an earlier "DiagHRG" stays, the error check below still goes by this entry's HRG.
  record.InsertItem("DiagHRG", entry.hrg);
  if (!IsErrorHrg(entry.hrg)) return true;
  // Set for every error HRG, whether or not its second code has a message: "UZ05" would be stored
  // here, yet DiagnosisMessage gives kMsgNone and no error is appended.
  record.SetItem("HRG_ERROR", entry.second_code);
  std::int32_t message = DiagnosisMessage(entry.second_code);
  if (message != kMsgNone) {
    record.errors.push_back(
        GroupingError::AtIndex("Diagnosis", primary, 0, message, kSectionEpisode));
  }
  return true;
}

}  // namespace velmar
