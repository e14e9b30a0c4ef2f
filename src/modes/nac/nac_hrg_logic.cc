/*
 * Settles the attendance HRG by falling through a chain: Group stops at the first step that yields
 * an HRG, and GroupConsultation closes the chain because it has an answer for any record. The step
 * that succeeds writes "HRG" and "GroupingMethodFlag" together. The core procedure stage has to
 * run first, since its "ProcHRG" is read before "Procedure" is looked at, and "Procedure" is read
 * as the earlier stages left it.
 */
#include "modes/nac/nac_hrg_logic.h"

#include <cstdint>
#include <string_view>
#include <vector>

#include "record/trace.h"
#include "stages/stage_support.h"

namespace velmar {
namespace {

constexpr std::string_view kAssessmentPrefix = "X62";

// The consultation HRGs by "FIRSTATT": without and with a multi-professional code.
struct Consultation {
  std::string_view first_attendance;
  const char* single;
  const char* multi;
};
constexpr Consultation kConsultations[] = {
    {"3", "WF01D", "WF02D"},
    {"4", "WF01C", "WF02C"},
    {"1", "WF01B", "WF02B"},
};
// The fallback when no row above matches, so an empty or unlisted "FIRSTATT" ends here; its own
// empty key is never compared.
constexpr Consultation kOtherAttendance = {{}, "WF01A", "WF02A"};

}  // namespace

bool NACHRGLogic::Initialise(const RuleEvaluator& evaluator, const ReferenceData& data) {
  const CodeList* hierarchy = BindList(data, "ProcHier", &error_);
  if (hierarchy == nullptr) return false;
  const TriggerMap* procedures = BindTriggerMap(data, "Core1", "OPCS", &error_);
  if (procedures == nullptr) return false;
  const TriggerMap* exceptions = BindTriggerMap(data, "Core5", "Default", &error_);
  if (exceptions == nullptr) return false;
  // Members are set only after all three lookups succeeded. A non-null evaluator_, the one thing
  // initialised() tests, therefore implies that the other pointers are set too.
  evaluator_ = &evaluator;
  hierarchy_ = hierarchy;
  procedure_triggers_ = procedures;
  exception_triggers_ = exceptions;
  error_.clear();
  return true;
}

void NACHRGLogic::Group(DataRecord& record) const {
  if (!initialised()) return;
  TraceStage stage(record, "NACHRGLogic");
  if (!record.errors.empty()) {
    record.SetItem("HRG", "UZ01Z");
    record.SetItem("GroupingMethodFlag", "U");
    return;
  }
  const std::string procedure_hrg = record.Item("ProcHRG");
  if (!procedure_hrg.empty()) {
    record.SetItem("HRG", procedure_hrg);
    record.SetItem("GroupingMethodFlag", "P");
    return;
  }
  if (GroupAssessment(record)) return;
  if (GroupException(record)) return;
  GroupConsultation(record);
}

bool NACHRGLogic::GroupAssessment(DataRecord& record) const {
  const std::vector<std::string>& procedures = StageList(record, "Procedure");
  const ResolvedList codes = record.Resolve(procedures, hierarchy_->symbols());
  // Starting at -1 lets a code of rank 0 win, and the strict comparison below keeps the earlier of
  // equals: ranks 5, 7, 7 choose the second code.
  std::int32_t best_rank = -1;
  const std::string* best = nullptr;
  std::size_t best_position = 0;
  for (std::size_t i = 0; i < procedures.size(); ++i) {
    const std::string& code = procedures[i];
    if (!code.starts_with(kAssessmentPrefix)) continue;
    const std::int32_t* rank = codes.Find(*hierarchy_, i);
    if (rank != nullptr && *rank > best_rank) {
      best_rank = *rank;
      best = &code;
      best_position = i;
    }
  }
  if (best == nullptr) return false;
  // Rule evaluation never changes "Procedure", and map nodes do not move.
  const GateGroups* groups = codes.Find(*procedure_triggers_, best_position);
  TraceLookup(record, "Core1", "OPCS", *best,
              static_cast<std::int64_t>(best - procedures.data()), groups);
  // Only the best-ranked code is tried. When it has no entry, or no entry matches, lower-ranked
  // "X62" codes get no turn and Group moves on to the exceptions.
  if (groups == nullptr) return false;
  RuleMatch match;
  if (!evaluator_->FindMatch(record, *groups, false, &match)) return false;
  const TriggerEntry& entry = *match.entry;
  // This sets an item and leaves record.errors alone, so the entry's HRG still stands.
  if (entry.second_code.starts_with("UZ")) record.SetItem("HRG_ERROR", entry.second_code);
  record.SetItem("HRG", entry.hrg);
  record.SetItem("GroupingMethodFlag", "P");
  return true;
}

bool NACHRGLogic::GroupException(DataRecord& record) const {
  // The key is fixed; the record's own values count only in FindMatch.
  const GateGroups* groups = FindGateGroups(*exception_triggers_, "0");
  TraceLookup(record, "Core5", "Default", "0", -1, groups);
  if (groups == nullptr) return false;
  RuleMatch match;
  if (!evaluator_->FindMatch(record, *groups, false, &match)) return false;
  record.SetItem("HRG", match.entry->hrg);
  record.SetItem("GroupingMethodFlag", "G");
  return true;
}

void NACHRGLogic::GroupConsultation(DataRecord& record) {
  bool multi_professional = false;
  for (const std::string& code : StageList(record, "Procedure")) {
    if (code == "X622" || code == "X623") multi_professional = true;
  }
  const std::string& first_attendance = record.Item("FIRSTATT");
  // For example, "FIRSTATT" "3" with "X622" among the procedures gives "WF02D", and without a
  // multi-professional code "WF01D".
  const Consultation* consultation = &kOtherAttendance;
  for (const Consultation& c : kConsultations) {
    if (first_attendance == c.first_attendance) consultation = &c;
  }
  record.SetItem("HRG", multi_professional ? consultation->multi : consultation->single);
  record.SetItem("GroupingMethodFlag", "O");
}

}  // namespace velmar
