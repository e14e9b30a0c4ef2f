// Global exceptions: the gate groups of stage "Core5" that hang on no code give
// "ExceptHRG"; an exception HRG beginning with "U" is reported.
#pragma once

#include <string>

#include "record/data_record.h"
#include "refdata/reference_data.h"
#include "refdata/trigger_map.h"
#include "rules/rule_evaluator.h"

namespace velmar {

class ExceptionLogic {
 public:
  ExceptionLogic() = default;
  ExceptionLogic(const ExceptionLogic&) = delete;
  ExceptionLogic& operator=(const ExceptionLogic&) = delete;

  // Binds `evaluator` and the "Core5"/"Default"/"0" gate groups of `data`; neither is
  // owned and both must outlive this stage's use. On failure nothing stays bound and
  // error() says what was missing.
  // REQUIRES: called once, on a stage built empty.
  bool Initialise(const RuleEvaluator& evaluator, const ReferenceData& data);

  bool initialised() const { return evaluator_ != nullptr; }
  // Why the last Initialise failed; empty after success.
  const std::string& error() const { return error_; }

  // Sets "ExceptHRG" to the first matching entry's HRG (empty included); one beginning
  // with "U" also appends the error "Global exception grouped to chaper U" on "EPISODE".
  // False when not initialised; true otherwise, also when nothing matched.
  bool Group(DataRecord& record) const;

 private:
  const RuleEvaluator* evaluator_ = nullptr;     // the mode's; not owned
  const GateGroups* exception_groups_ = nullptr;  // "Core5"/"Default"/"0"; into the ReferenceData
  std::string error_;
};

}  // namespace velmar
