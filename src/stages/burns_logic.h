// Burns: the gate groups of stage "Core7" that hang on no code decide whether a record is
// a burn and with which HRG; the entry's second code, as an HRG under "Core3"/"HRG6", may
// refine it. Writes "BurnHRG" and raises UZ15.
#pragma once

#include <string>

#include "record/data_record.h"
#include "refdata/reference_data.h"
#include "refdata/trigger_map.h"
#include "rules/rule_evaluator.h"

namespace velmar {

class BurnsLogic {
 public:
  BurnsLogic() = default;
  BurnsLogic(const BurnsLogic&) = delete;
  BurnsLogic& operator=(const BurnsLogic&) = delete;

  // Binds `evaluator`, the "Core7"/"Default"/"0" gate groups and the "Core3"/"HRG6"
  // trigger map of `data`; none is owned and all must outlive this stage's use. On failure
  // nothing stays bound and error() says what was missing.
  // REQUIRES: called once, on a stage built empty.
  bool Initialise(const RuleEvaluator& evaluator, const ReferenceData& data);

  bool initialised() const { return evaluator_ != nullptr; }
  // Why the last Initialise failed; empty after success.
  const std::string& error() const { return error_; }

  // Does nothing when not initialised or no burn entry matches. An entry whose HRG begins
  // with "U" sets "BurnHRG" and, with second code "UZ15", appends the UZ15 error; any
  // other sets "BurnHRG" and replaces it with the refining entry's HRG when there is one.
  void Group(DataRecord& record) const;

 private:
  const RuleEvaluator* evaluator_ = nullptr;  // the mode's; not owned
  const GateGroups* burn_groups_ = nullptr;   // "Core7"/"Default"/"0"; into the ReferenceData
  const TriggerMap* refinements_ = nullptr;   // "Core3"/"HRG6"
  std::string error_;
};

}  // namespace velmar
