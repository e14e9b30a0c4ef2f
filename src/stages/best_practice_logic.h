// Best-practice markers: the final "HRG" of a record, under stage "ABP1", trigger field
// "HRG7", may add a marker to the list "BP".
#pragma once

#include <string>

#include "record/data_record.h"
#include "refdata/reference_data.h"
#include "refdata/trigger_map.h"
#include "rules/rule_evaluator.h"

namespace velmar {

class BestPracticeLogic {
 public:
  BestPracticeLogic() = default;
  BestPracticeLogic(const BestPracticeLogic&) = delete;
  BestPracticeLogic& operator=(const BestPracticeLogic&) = delete;

  // Binds `evaluator` and the "ABP1"/"HRG7" trigger map of `data`; neither is owned and
  // both must outlive this stage's use. On failure nothing stays bound and error() says
  // what was missing.
  // REQUIRES: called once, on a stage built empty.
  bool Initialise(const RuleEvaluator& evaluator, const ReferenceData& data);

  bool initialised() const { return evaluator_ != nullptr; }
  // Why the last Initialise failed; empty after success.
  const std::string& error() const { return error_; }

  // Reads "HRG" (created empty when absent); when it is not empty sets "GateTriggerField"
  // "HRG7" and "GateTriggerPos" "0" and appends the first matching entry's HRG to the list
  // "BP" (created when absent; values already there stay). The caller decides which
  // records get markers and which procedures they are judged on.
  // False when not initialised; true otherwise.
  bool Group(DataRecord& record) const;

 private:
  const RuleEvaluator* evaluator_ = nullptr;  // the mode's; not owned
  const TriggerMap* triggers_ = nullptr;      // "ABP1"/"HRG7"; into the ReferenceData
  std::string error_;
};

}  // namespace velmar
