// Merging of procedure codes that together stand for one procedure: a code with an entry in
// the Combination table whose rule holds is replaced by the entry's replacement code, and
// the codes the rule points at are blanked (never removed).
#pragma once

#include <string>

#include "record/data_record.h"
#include "refdata/code_list.h"
#include "refdata/reference_data.h"
#include "rules/rule_evaluator.h"
#include "stages/supplementary_code_lists.h"

namespace velmar {

// Owned by its mode processor (admitted and outpatient), which runs Apply on each record
// before its other procedure stages.
class CodeDeleteLogic {
 public:
  CodeDeleteLogic() = default;
  CodeDeleteLogic(const CodeDeleteLogic&) = delete;
  CodeDeleteLogic& operator=(const CodeDeleteLogic&) = delete;

  // Binds `evaluator`, `lists` and the Combination table of `data`, and requires the
  // CodeLists "Approach" and "Site" of `data`. None is owned; all must outlive this stage's
  // use. On failure nothing stays bound and error() says what was missing.
  // The mode processor binds `lists` and prepares `evaluator` first (in either order).
  // REQUIRES: called once, on a stage built empty.
  bool Initialise(const RuleEvaluator& evaluator, const SupplementaryCodeLists& lists,
                  const ReferenceData& data);

  bool initialised() const { return combinations_ != nullptr; }
  // Why the last Initialise failed; empty after success.
  const std::string& error() const { return error_; }

  // Takes "Procedure" (created empty when absent), sets "GateTriggerField" to "Procedure"
  // and, position by position from 0, merges every code that has Combination entries: sets
  // "GateTriggerPos" to the position, takes the first entry whose rule holds (dominant
  // procedure option off), blanks the codes that rule's "Procedure" conditions point at and
  // writes the entry's replacement code at the position. Later positions see the result of
  // earlier merges. Adds no errors.
  // False, and the record untouched, when not initialised; true otherwise.
  bool Apply(DataRecord& record) const;

 private:
  const RuleEvaluator* evaluator_ = nullptr;       // the mode's; not owned
  const SupplementaryCodeLists* lists_ = nullptr;  // the mode's; not owned
  const CombinationTable* combinations_ = nullptr; // into the ReferenceData
  std::string error_;
};

}  // namespace velmar
