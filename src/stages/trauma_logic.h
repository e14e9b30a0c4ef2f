// Major trauma: the primary diagnosis triggers under stage "Core4", trigger field "ICD";
// the dominant trauma procedure by the rank list "MTPH" may then refine the HRG under
// "Core4"/"OPCS". Writes "TraumaHRG" and "DomTraumaProcedure".
#pragma once

#include <string>

#include "record/data_record.h"
#include "refdata/code_list.h"
#include "refdata/reference_data.h"
#include "refdata/trigger_map.h"
#include "rules/rule_evaluator.h"

namespace velmar {

class TraumaLogic {
 public:
  TraumaLogic() = default;
  TraumaLogic(const TraumaLogic&) = delete;
  TraumaLogic& operator=(const TraumaLogic&) = delete;

  // Binds `evaluator`, the "Core4"/"ICD" and "Core4"/"OPCS" trigger maps and the CodeList
  // "MTPH" of `data`; none is owned and all must outlive this stage's use. On failure
  // nothing stays bound and error() says what was missing.
  // REQUIRES: called once, on a stage built empty.
  bool Initialise(const RuleEvaluator& evaluator, const ReferenceData& data);

  bool initialised() const { return evaluator_ != nullptr; }
  // Why the last Initialise failed; empty after success.
  const std::string& error() const { return error_; }

  // Does nothing when not initialised or "Diagnosis" is absent or empty. Otherwise sets
  // "GateTriggerField" "Diagnosis" and "GateTriggerPos" "0"; when the first diagnosis
  // matches, sets "TraumaHRG", then "DomTraumaProcedure" (first of the highest "MTPH"
  // rank), moves the gate items to it and, when it matches too, sets "TraumaHRG" anew.
  void Group(DataRecord& record) const;

 private:
  const RuleEvaluator* evaluator_ = nullptr;       // the mode's; not owned
  const TriggerMap* diagnosis_triggers_ = nullptr;  // "Core4"/"ICD"; into the ReferenceData
  const TriggerMap* procedure_triggers_ = nullptr;  // "Core4"/"OPCS"
  const CodeList* hierarchy_ = nullptr;             // "MTPH"
  std::string error_;
};

}  // namespace velmar
