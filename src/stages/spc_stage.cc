/*
 * Finds at most one palliative care HRG for a record and appends it, with its day count, to the
 * unbundled HRGs. The Initialise that was called fixes which tables are bound. Group then tries
 * the entries of the record's own specialty first and the fixed fallback value second, if a
 * fallback map is bound.
 */
#include "stages/spc_stage.h"

#include "record/trace.h"
#include "stages/stage_support.h"
#include "stages/unbundled_hrg.h"

namespace velmar {
namespace {

// An entry that stands for "no palliative care HRG": it adds nothing and ends the search.
constexpr std::string_view kNoHrg = "UZ99";

}  // namespace

bool SpcStage::Initialise(const RuleEvaluator& evaluator,
                          const SupplementaryCodeLists& /*lists*/,
                          const ReferenceData& data) {
  // Both maps stay in locals until the last lookup has succeeded, so a failure leaves the members
  // unbound.
  const TriggerMap* specialty = BindTriggerMap(data, "USPC1", "TRETSPEF", &error_);
  if (specialty == nullptr) return false;
  const TriggerMap* fallback = BindTriggerMap(data, "USPC3", "SPC", &error_);
  if (fallback == nullptr) return false;
  evaluator_ = &evaluator;
  specialty_ = specialty;
  fallback_ = fallback;
  setting_ = CareSetting::kAdmitted;
  return true;
}

// fallback_ stays null in this form, and that alone keeps Group from trying "SPC3" for
// outpatients.
bool SpcStage::Initialise(const RuleEvaluator& evaluator, const ReferenceData& data) {
  const TriggerMap* specialty = BindTriggerMap(data, "USPC2", "TRETSPEF", &error_);
  if (specialty == nullptr) return false;
  evaluator_ = &evaluator;
  specialty_ = specialty;
  setting_ = CareSetting::kOutpatient;
  return true;
}

bool SpcStage::Group(DataRecord& record) const {
  if (!initialised()) return false;
  TraceStage stage(record, "SpcStage");
  const std::string& specialty = record.Item("TRETSPEF");
  RuleMatch match;
  const GateGroups* groups = FindGateGroups(*specialty_, specialty);
  TraceLookup(record, setting_ == CareSetting::kAdmitted ? "USPC1" : "USPC2", "TRETSPEF",
              specialty, -1, groups);
  bool found = groups != nullptr && !groups->empty() &&
               evaluator_->FindMatch(record, *groups, false, &match);
  // A matched "UZ99" counts as found and so blocks the fallback. A specialty without groups, or
  // whose groups all fail to match, reaches it.
  if (!found && fallback_ != nullptr) {
    groups = FindGateGroups(*fallback_, "SPC3");
    TraceLookup(record, "USPC3", "SPC", "SPC3", -1, groups);
    found = groups != nullptr && !groups->empty() &&
            evaluator_->FindMatch(record, *groups, false, &match);
  }
  if (found && match.entry->hrg != kNoHrg) {
    AppendUnbundledHrgWithDays(record, match.entry->hrg, "SPCDAYS");
  }
  return true;
}

}  // namespace velmar
