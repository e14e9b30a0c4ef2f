// The procedure candidate of a record: the dominant procedure by the rank list "ProcHier",
// written as "DGVP", and the HRG it leads to under stage "Core1", trigger field "OPCS",
// written as "ProcHRG", with the UZ05 and UZ06 errors.
#pragma once

#include <string>

#include "record/data_record.h"
#include "refdata/code_list.h"
#include "refdata/reference_data.h"
#include "refdata/trigger_map.h"
#include "rules/rule_evaluator.h"

namespace velmar {

class ProcedureCoreLogic {
 public:
  ProcedureCoreLogic() = default;
  ProcedureCoreLogic(const ProcedureCoreLogic&) = delete;
  ProcedureCoreLogic& operator=(const ProcedureCoreLogic&) = delete;

  // Binds `evaluator`, the "Core1"/"OPCS" trigger map and the CodeList "ProcHier" of
  // `data`; none is owned and all must outlive this stage's use. On failure nothing stays
  // bound and error() says what was missing.
  // REQUIRES: called once, on a stage built empty.
  bool Initialise(const RuleEvaluator& evaluator, const ReferenceData& data);

  bool initialised() const { return evaluator_ != nullptr; }
  // Why the last Initialise failed; empty after success.
  const std::string& error() const { return error_; }

  // Chooses the dominant "Procedure" value (the list is created empty when absent): the
  // first of the highest "ProcHier" rank, values not in the list or of rank -1 never
  // chosen. Writes "DGVP", "GateTriggerField" "Procedure" and "GateTriggerPos" (its
  // zero-based position), then "ProcHRG" from the first matching entry, evaluated with the
  // dominant procedure left out once, and appends the error of UZ05 or UZ06.
  // False when not initialised, no value was chosen (nothing written), the code has no
  // trigger value or nothing matched; true once "ProcHRG" is written.
  bool Group(DataRecord& record) const;

 private:
  const RuleEvaluator* evaluator_ = nullptr;  // the mode's; not owned
  const CodeList* hierarchy_ = nullptr;       // "ProcHier"; into the ReferenceData
  const TriggerMap* triggers_ = nullptr;      // "Core1"/"OPCS"; into the ReferenceData
  std::string error_;
};

}  // namespace velmar
