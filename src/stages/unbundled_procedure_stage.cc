/*
 * Walks the record's procedure codes in order, turns those that match an unbundling entry into
 * unbundled HRGs and blanks the codes they used up. Initialise splits the stages into one or two
 * rounds by care setting and builds a table of which stages hold which code. Group runs the rounds
 * for each code, and Search ends a round at its first match. The code list and its resolved form
 * are shared between these calls and must be kept in step.
 */
#include "stages/unbundled_procedure_stage.h"

#include <array>

#include "record/grouping_error.h"
#include "record/trace.h"
#include "refdata/name_hash.h"
#include "stages/code_marks.h"
#include "stages/stage_support.h"
#include "stages/unbundled_hrg.h"

namespace velmar {
namespace {

// The unbundling stages in search order. The admitted method searches the first five and
// the last four in two rounds and reports errors only for the first five.
constexpr std::array<std::string_view, 9> kStages = {
    "Uassess", "UChem1", "UChem2", "UDrugs", "URad", "URadiot1", "URadiot2", "Urehab", "URenal"};
constexpr std::size_t kFirstRound = 5;

constexpr std::string_view kRehabilitation = "Urehab";
constexpr std::string_view kSpecialtyStage = "UNPCC";
constexpr std::string_view kErrorHrg = "UZ01Z";

}  // namespace

UnbundledProcedureStage::UnbundledProcedureStage(CareSetting setting) : setting_(setting) {}

bool UnbundledProcedureStage::Initialise(const RuleEvaluator& evaluator,
                                         const SupplementaryCodeLists& lists,
                                         const ReferenceData& data) {
  const bool admitted = setting_ == CareSetting::kAdmitted;
  // Everything is collected in locals and moved into the members after the last lookup, so a
  // missing map leaves the stage unbound.
  Stages first;
  Stages second;
  FlatIdMap<std::uint16_t> held_by;
  const SymbolTable* symbols = nullptr;
  bool held_by_usable = true;
  for (std::size_t i = 0; i < kStages.size(); ++i) {
    StageRef stage;
    stage.name = kStages[i];
    stage.map = BindTriggerMap(data, stage.name, "OPCS", &error_);
    if (stage.map == nullptr) return false;
    stage.day_count = stage.name == kRehabilitation;
    stage.report_errors = !admitted || i < kFirstRound;
    // One bit for each stage by its place in kStages: "UChem1" has 2 and "Urehab" 128, so a code
    // held by just these two gets 130. Nine stages fit in 16 bits; more than 16 would not.
    stage.bit = static_cast<std::uint16_t>(1u << i);
    if (i == 0) symbols = stage.map->symbols();
    // Ids from different symbol tables cannot be compared. One map that differs, or a first map
    // without a table, turns the shortcut off for good, and what was already inserted goes unused.
    if (stage.map->symbols() != symbols || symbols == nullptr) held_by_usable = false;
    if (held_by_usable) {
      for (const auto& [code, groups] : *stage.map) {
        // Codes with no groups are left out because Search passes over empty groups anyway.
        if (!groups.empty()) held_by.Insert(symbols->Find(code)) |= stage.bit;
      }
    }
    (admitted && i >= kFirstRound ? second : first).push_back(stage);
  }
  const TriggerMap* specialty = nullptr;
  if (admitted && data.triggers().find(kSpecialtyStage, NameHash(), NameEqual()) !=
                      data.triggers().end()) {
    specialty = BindTriggerMap(data, kSpecialtyStage, "TRETSPEF", &error_);
    if (specialty == nullptr) return false;
  }
  first_ = std::move(first);
  second_ = std::move(second);
  specialty_ = specialty;
  held_by_ = std::move(held_by);
  held_by_usable_ = held_by_usable;
  evaluator_ = &evaluator;
  lists_ = &lists;
  return true;
}

bool UnbundledProcedureStage::Group(DataRecord& record) const {
  if (!initialised()) return false;
  TraceStage stage(record, "UnbundledProcedureStage");
  bool result = true;
  std::vector<std::string>& codes = StageList(record, "Procedure");
  record.SetItem("GateTriggerField", "Procedure");
  const bool admitted = setting_ == CareSetting::kAdmitted;
  bool specialty_pending = admitted;
  ResolvedList resolved = record.Resolve(codes, first_.front().map->symbols());
  for (std::size_t i = 0; i < codes.size(); ++i) {
    // This also skips codes blanked by a match at an earlier position, so one procedure is not
    // counted again through its qualifying codes.
    if (codes[i].empty()) continue;
    SetPositionItem(record, "GateTriggerPos", i);
    if (!Search(record, codes, resolved, i, first_)) result = false;
    if (!admitted) continue;
    // The specialty entry comes between the two rounds of the first non-blank code. Its HRG
    // therefore lands after that code's first-round HRG and before any from the second round, and
    // its rules see that code's gate position.
    if (specialty_pending) {
      specialty_pending = false;
      if (!AddSpecialty(record)) result = false;
    }
    // After a match above the position is blank: only a stage keyed by a blank finds it.
    if (!Search(record, codes, resolved, i, second_)) result = false;
  }
  if (specialty_pending && !AddSpecialty(record)) result = false;
  return result;
}

bool UnbundledProcedureStage::Search(DataRecord& record, std::vector<std::string>& codes,
                                     ResolvedList& resolved, std::size_t position,
                                     const Stages& stages) const {
  // A traced search looks in every stage, so that the trace shows each lookup.
  std::uint32_t held = ~0u;
  // When the shortcut applies, a code missing from the table gets 0 and no stage is looked up.
  // Otherwise all bits stay set and each stage is tried until one matches.
  if (held_by_usable_ && record.trace == nullptr) {
    const std::uint16_t* bits = held_by_.Find(resolved.id(position));
    held = bits == nullptr ? 0 : *bits;
  }
  for (const StageRef& stage : stages) {
    if ((held & stage.bit) == 0) continue;
    const GateGroups* groups = resolved.Find(*stage.map, position);
    TraceLookup(record, stage.name, "OPCS", codes[position], static_cast<std::int64_t>(position),
                groups);
    if (groups == nullptr || groups->empty()) continue;
    RuleMatch match;
    if (!evaluator_->FindMatch(record, *groups, false, &match)) continue;

    bool ok = true;
    const TriggerEntry& entry = *match.entry;
    const std::string& code = codes[position];
    // An error entry is still a match: it appends its HRG, blanks its codes and ends the round
    // like the others. Only the return value and the optional error differ.
    if (entry.hrg == kErrorHrg) {
      ok = false;
      if (stage.report_errors) {
        if (entry.second_code == "UZ05") {
          record.errors.push_back(GroupingError::AtIndex("Procedure", code, position,
                                                         kMsgUZ05, kSectionEpisode));
        } else if (entry.second_code == "UZ06") {
          record.errors.push_back(GroupingError::AtIndex("Procedure", code, position,
                                                         kMsgUZ06, kSectionEpisode));
        }
      }
      AppendUnbundledHrg(record, kErrorHrg);
    } else if (stage.day_count) {
      AppendUnbundledHrgWithDays(record, entry.hrg, "REHABILITATIONDAYS");
    } else {
      AppendUnbundledHrg(record, entry.hrg);
    }
    // A combined code keeps its original form where the "Old" rules can still see it.
    if (code.find('+') != std::string::npos) StageList(record, "ProcedureOld").push_back(code);
    // This must follow the uses of code above, since code refers to the element of codes that is
    // blanked here.
    DeleteTriggerCodes(*lists_, position, *match.group, entry, codes);
    // The ids resolved earlier still describe the codes before blanking. Without this step the
    // second round and later positions would look up codes that are gone.
    resolved = record.Resolve(codes, stage.map->symbols());
    return ok;
  }
  // Finding no match is an ordinary outcome, not a failure.
  return true;
}

bool UnbundledProcedureStage::AddSpecialty(DataRecord& record) const {
  // Read before the null test, so "TRETSPEF" is created when absent even if no specialty map is
  // bound.
  const std::string& specialty = record.Item("TRETSPEF");
  if (specialty_ == nullptr) return true;
  const GateGroups* groups = FindGateGroups(*specialty_, specialty);
  TraceLookup(record, kSpecialtyStage, "TRETSPEF", specialty, -1, groups);
  if (groups == nullptr || groups->empty()) return true;
  RuleMatch match;
  if (!evaluator_->FindMatch(record, *groups, false, &match)) return true;
  AppendUnbundledHrg(record, match.entry->hrg);
  return match.entry->hrg != kErrorHrg;
}

}  // namespace velmar
