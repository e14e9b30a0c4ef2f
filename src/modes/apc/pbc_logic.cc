/*
 * Looks one diagnosis code up in a bound trigger map, tests the rules of the groups found and
 * stores the matching entry's HRG behind a fixed prefix. Initialise supplies the map and evaluator
 * that Group reads. A missing key, group or match falls through to one default at the end of
 * Group.
 */
#include "modes/apc/pbc_logic.h"

#include <string>
#include <string_view>
#include <vector>

#include "record/trace.h"
#include "stages/stage_support.h"

namespace velmar {

bool PBCLogic::Initialise(const RuleEvaluator& evaluator, const ReferenceData& data) {
  // Held in a local until it is known to be non-null, so initialised() cannot turn true while
  // evaluator_ is still unset.
  const TriggerMap* triggers = BindTriggerMap(data, "PBC1", "ICD", &error_);
  if (triggers == nullptr) return false;
  evaluator_ = &evaluator;
  triggers_ = triggers;
  return true;
}

void PBCLogic::Group(DataRecord& record) const {
  TraceStage stage(record, "PBCLogic");
  // An empty first diagnosis is looked up like any other code; an empty "PDiag" is not.
  std::string_view code;
  bool has_key = false;
  const std::vector<std::string>* first_of = nullptr;  // the list `code` is the first of
  if (key_ == Key::kFirstDiagnosis) {
    const std::vector<std::string>& diagnoses = StageList(record, "Diagnosis");
    if (!diagnoses.empty()) {
      code = diagnoses.front();
      has_key = true;
      first_of = &diagnoses;
    }
  } else {
    code = record.Item("PDiag");
    has_key = !code.empty();
  }
  // Tested only after the key item was fetched, so that item is created even when "PBC" is already
  // present.
  if (record.FindItem("PBC") != nullptr) return;
  if (has_key && initialised()) {
    const GateGroups* groups =
        first_of != nullptr ? record.Resolve(*first_of, triggers_->symbols()).Find(*triggers_, 0)
                            : ReferenceData::FindGateGroups(*triggers_, code);
    TraceLookup(record, "PBC1", "ICD", code, key_ == Key::kFirstDiagnosis ? 0 : -1, groups);
    RuleMatch match;
    if (groups != nullptr &&
        evaluator_->FindMatch(record, *groups, /*dominant_procedure=*/false, &match)) {
      std::string& pbc = record.Item("PBC");
      pbc.reserve(3 + match.entry->hrg.size());
      pbc.assign("PBC").append(match.entry->hrg);
      return;
    }
  }
  record.SetItem("PBC", "PBC02U1");
}

}  // namespace velmar
