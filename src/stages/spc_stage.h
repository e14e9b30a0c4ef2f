// Specialist palliative care: the treatment specialty ("TRETSPEF") may add an unbundled HRG
// that carries the number of palliative care days ("SPCDAYS").
#pragma once

#include <string>

#include "record/data_record.h"
#include "refdata/reference_data.h"
#include "refdata/trigger_map.h"
#include "rules/rule_evaluator.h"
#include "stages/care_setting.h"
#include "stages/supplementary_code_lists.h"

namespace velmar {

// Owned by its mode processor. Which Initialise is called decides the care setting:
// - admitted: "TRETSPEF" under "USPC1"/"TRETSPEF", and when that gives no entry, the fixed
//   value "SPC3" under "USPC3"/"SPC";
// - outpatient: "TRETSPEF" under "USPC2"/"TRETSPEF" only.
class SpcStage {
 public:
  SpcStage() = default;
  SpcStage(const SpcStage&) = delete;
  SpcStage& operator=(const SpcStage&) = delete;

  // The admitted form: binds `evaluator` and the "USPC1"/"TRETSPEF" and "USPC3"/"SPC"
  // trigger maps of `data`. `lists` is required by the admitted method's wiring but not
  // read. None is owned; all must outlive this stage's use. On failure nothing stays bound
  // and error() says what was missing.
  // REQUIRES: called once (in one of its two forms), on a stage built empty.
  bool Initialise(const RuleEvaluator& evaluator, const SupplementaryCodeLists& lists,
                  const ReferenceData& data);
  // The outpatient form: binds `evaluator` and the "USPC2"/"TRETSPEF" trigger map.
  bool Initialise(const RuleEvaluator& evaluator, const ReferenceData& data);

  bool initialised() const { return evaluator_ != nullptr; }
  // The form the last successful Initialise bound; meaningful only while initialised.
  CareSetting setting() const { return setting_; }
  // Why the last Initialise failed; empty after success.
  const std::string& error() const { return error_; }

  // Looks "TRETSPEF" (created empty when absent) up (dominant procedure option off); the
  // first matching entry appends HRG + "*" + "SPCDAYS" to "UnbundledHRG" ("SPCDAYS" taken
  // as "1" when absent, blank or "0"), except that an entry "UZ99" appends nothing and also
  // stops the admitted fallback to "SPC3". Leaves "GateTriggerField" and "GateTriggerPos"
  // as the stages before left them. Adds no errors.
  // False only when not initialised (record untouched).
  bool Group(DataRecord& record) const;

 private:
  const RuleEvaluator* evaluator_ = nullptr;  // the mode's; not owned
  const TriggerMap* specialty_ = nullptr;     // "USPC1" or "USPC2"/"TRETSPEF"
  const TriggerMap* fallback_ = nullptr;      // admitted: "USPC3"/"SPC"; else null
  CareSetting setting_ = CareSetting::kAdmitted;
  std::string error_;
};

}  // namespace velmar
