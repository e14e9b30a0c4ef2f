// The diagnosis candidate of a record: the HRG that its primary diagnosis leads to under
// stage "Core1", trigger field "ICD", written as "DiagHRG", with the UZ errors of a poorly
// or wrongly coded primary diagnosis.
#pragma once

#include <string>

#include "record/data_record.h"
#include "refdata/reference_data.h"
#include "refdata/trigger_map.h"
#include "rules/rule_evaluator.h"

namespace velmar {

class DiagnosisCoreLogic {
 public:
  DiagnosisCoreLogic() = default;
  DiagnosisCoreLogic(const DiagnosisCoreLogic&) = delete;
  DiagnosisCoreLogic& operator=(const DiagnosisCoreLogic&) = delete;

  // Binds `evaluator` and the "Core1"/"ICD" trigger map of `data`. Both must outlive this
  // stage's use (they are not owned). On failure the
  // stage is left not initialised and error() says what was missing.
  // REQUIRES: called once, on a stage built empty.
  bool Initialise(const RuleEvaluator& evaluator, const ReferenceData& data);

  bool initialised() const { return evaluator_ != nullptr && triggers_ != nullptr; }
  // Why the last Initialise failed; empty after success.
  const std::string& error() const { return error_; }

  // Looks the first "Diagnosis" value up (the list is created empty when absent) and
  // writes "GateTriggerField" "Diagnosis", "GateTriggerPos" "0", inserts "DiagHRG" (an
  // existing value stays) and, for an HRG beginning with "U", sets "HRG_ERROR" to the
  // entry's second code and appends the error of UZ01, UZ02, UZ03, UZ04 or UZ15.
  // False, writing nothing, when not initialised or the list is empty; otherwise true.
  bool Group(DataRecord& record) const;

 private:
  const RuleEvaluator* evaluator_ = nullptr;  // the mode's; not owned
  const TriggerMap* triggers_ = nullptr;      // into the ReferenceData; not owned
  std::string error_;
};

}  // namespace velmar
