#include "stages/procedure_core_logic.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "record/grouping_error.h"
#include "record/trace.h"
#include "stages/stage_support.h"

namespace velmar {

bool ProcedureCoreLogic::Initialise(const RuleEvaluator& evaluator,
                                    const ReferenceData& data) {
  const TriggerMap* triggers = BindTriggerMap(data, "Core1", "OPCS", &error_);
  if (triggers == nullptr) return false;
  const CodeList* hierarchy = BindList(data, "ProcHier", &error_);
  if (hierarchy == nullptr) return false;
  evaluator_ = &evaluator;
  triggers_ = triggers;
  hierarchy_ = hierarchy;
  error_.clear();
  return true;
}

bool ProcedureCoreLogic::Group(DataRecord& record) const {
  if (!initialised()) return false;
  TraceStage stage(record, "ProcedureCoreLogic");
  const std::vector<std::string>& procedures = StageList(record, "Procedure");

  // Strictly greater keeps the earlier of equal ranks; starting at -1 never chooses a
  // code ranked -1 (a blank or invalid number in the list).
  const ResolvedList codes = record.Resolve(procedures, hierarchy_->symbols());
  std::int32_t best_rank = -1;
  std::size_t best = procedures.size();
  for (std::size_t i = 0; i < procedures.size(); ++i) {
    const std::int32_t* rank = codes.Find(*hierarchy_, i);
    if (rank != nullptr && *rank > best_rank) {
      best_rank = *rank;
      best = i;
    }
  }
  if (best == procedures.size()) return false;
  // Rule evaluation may add lists but never changes "Procedure", so the value stays put.
  const std::string& dominant = procedures[best];

  const GateGroups* groups = codes.Find(*triggers_, best);
  record.SetItem("DGVP", dominant);
  SetGateTrigger(record, "Procedure", best);
  TraceLookup(record, "Core1", "OPCS", dominant, static_cast<std::int64_t>(best), groups);
  if (groups == nullptr) return false;
  RuleMatch match;
  if (!evaluator_->FindMatch(record, *groups, true, &match)) return false;

  const TriggerEntry& entry = *match.entry;
  record.SetItem("ProcHRG", entry.hrg);
  // UZ05 and UZ06 both begin with "UZ", so the second code alone decides.
  std::int32_t message = kMsgNone;
  if (entry.second_code == "UZ05") message = kMsgUZ05;
  if (entry.second_code == "UZ06") message = kMsgUZ06;
  if (message != kMsgNone) {
    record.errors.push_back(GroupingError::AtIndex(
        "Procedure", dominant, static_cast<std::int64_t>(best), message, kSectionEpisode));
  }
  return true;
}

}  // namespace velmar
