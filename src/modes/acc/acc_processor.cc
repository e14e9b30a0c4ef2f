/*
 * Validates and groups the episodes of a spell one at a time. Initialise must succeed first,
 * because Group uses the validator, trigger map and evaluator it prepares. For each episode the
 * item checks run, the day counts are gathered into the list "ACCDays", an HRG is looked up
 * through the unit function and the critical care days are counted. Errors on the episode decide
 * whether it keeps that HRG, and one invalid episode makes the spell invalid.
 */
#include "modes/acc/acc_processor.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "items/lenient_number.h"
#include "modes/critical_care_dates.h"
#include "record/trace.h"

namespace velmar {
namespace {

constexpr std::string_view kUnitFunction = "ACC_CCUF";

// The day counts in the order the rules read them from "ACCDays".
constexpr std::string_view kDayItems[] = {"BCSD", "ACSD", "BRSD", "ARSD", "RSD",
                                          "NSD",  "DSD",  "LSD",  "CCL2D", "CCL3D"};

// The four counts with the replacement "0" are those CountDaysAndFlag adds up, so an invalid one
// is reported and then counts as 0. The day counts may be blank; the unit function may not.
void RegisterItems(EpisodeValidator& validator) {
  // A list the reference data lacks leaves its item unchecked; that is not a failure.
  validator.AddItem(kUnitFunction, "ACC_CCUF", 0);
  validator.AddItem("BCSD", "ACCDays", 1);
  validator.AddItem("ACSD", "ACCDays", 1);
  validator.AddItem("BRSD", "ACCDays", 1, "0");
  validator.AddItem("ARSD", "ACCDays", 1, "0");
  validator.AddItem("RSD", "ACCDays", 1);
  validator.AddItem("NSD", "ACCDays", 1);
  validator.AddItem("DSD", "ACCDays", 1);
  validator.AddItem("LSD", "ACCDays", 1);
  validator.AddItem("CCL2D", "ACCDays", 1, "0");
  validator.AddItem("CCL3D", "ACCDays", 1, "0");
}

// Appends after whatever the list already holds.
void AppendDayList(DataRecord& episode) {
  TraceStage stage(episode, "AppendDayList");
  std::vector<std::string>& days = episode.lists["ACCDays"];
  for (std::string_view item : kDayItems) {
    const std::string* value = episode.FindItem(item);
    // A missing count still takes its place as empty text, so the order holds: "NSD" is the sixth
    // value appended.
    days.emplace_back(value ? *value : std::string());
  }
}

}  // namespace

std::unique_ptr<IModeProcessor> NewACCProcessor() { return std::make_unique<ACCProcessor>(); }

bool ACCProcessor::Initialise(const ReferenceData& data) {
  // The validator keeps a pointer to the lists of `data`, which must therefore outlive it.
  validator_ = std::make_unique<EpisodeValidator>(data.validation_lists());
  RegisterItems(*validator_);
  std::string why;
  if (!evaluator_.PrepareLists(data, &why)) return InitialiseFails(std::move(why));
  unit_function_triggers_ = data.FindTriggerMap("ACC1", kUnitFunction);
  if (unit_function_triggers_ == nullptr) {
    return InitialiseFails("stage \"ACC1\" trigger field \"ACC_CCUF\" not found");
  }
  FillFieldLists();
  return true;
}

bool ACCProcessor::Group(SpellData& spell) const {
  if (spell.episodes.empty()) {
    spell.spell.valid = true;
    return true;
  }
  bool any_invalid = false;
  for (DataRecord& episode : spell.episodes) {
    TraceRecord(episode);
    // The result is not needed, as the errors left on the episode are tested below. The checks
    // come before AppendDayList so that it copies the replaced values.
    validator_->Validate(episode);
    AppendDayList(episode);
    AssignHrg(episode);
    CountDaysAndFlag(episode);
    if (episode.errors.empty()) {
      episode.valid = true;
    } else {
      episode.SetItem("HRG", "UZ01Z");
      episode.valid = false;
      any_invalid = true;
    }
  }
  TraceRecord(spell.spell);
  spell.spell.valid = !any_invalid;
  return true;
}

void ACCProcessor::AssignHrg(DataRecord& episode) const {
  TraceStage stage(episode, "AssignHrg");
  // Without the validation list "ACC_CCUF" the item may still be missing; as the empty
  // value it finds no trigger entries.
  const std::string* found = episode.FindItem(kUnitFunction);
  const std::string_view unit_function = found ? std::string_view(*found) : "";
  const GateGroups* groups =
      ReferenceData::FindGateGroups(*unit_function_triggers_, unit_function);
  TraceLookup(episode, "ACC1", kUnitFunction, unit_function, -1, groups);
  if (groups == nullptr) return;
  RuleMatch match;
  if (!evaluator_.FindMatch(episode, *groups, /*dominant_procedure=*/true, &match)) return;
  episode.SetItem("HRG", match.entry->hrg);
  // The HRG set above does not last in this case: the error makes Group write "UZ01Z" over it.
  if (match.entry->second_code == "UZ13") {
    episode.errors.push_back(
        GroupingError::Make(kUnitFunction, unit_function, kMsgUZ13, kSectionEpisode));
  }
}

void ACCProcessor::CountDaysAndFlag(DataRecord& episode) {
  TraceStage stage(episode, "CountDaysAndFlag");
  std::int32_t days = -1;
  const std::string* start = episode.FindItem("CC_Start_Date");
  const std::string* discharge = episode.FindItem("CC_Discharge_Date");
  if (start && discharge && !start->empty() && !discharge->empty()) {
    const std::int32_t between = DaysBetweenCompactDates(*start, *discharge);
    // Both end days count: a difference of 0 gives 1 day and 3 gives 4. A negative difference
    // leaves -1.
    if (between >= 0) days = between + 1;
  }
  bool inconsistent = days == -1;
  // Item() inserts a missing count as the empty text, which reads as 0.
  // Summed in 64 bits: each count saturates at the 32-bit limit.
  const std::int64_t level_days = std::int64_t{ReadLenientInt(episode.Item("CCL2D"))} +
                                  ReadLenientInt(episode.Item("CCL3D"));
  const std::int64_t respiratory_days = std::int64_t{ReadLenientInt(episode.Item("ARSD"))} +
                                        ReadLenientInt(episode.Item("BRSD"));
  // With 4 days, level days 2 + 1 and respiratory days 1 + 3, the first two tests pass, but 4
  // exceeds 3 and the flag is raised.
  if (level_days > days) inconsistent = true;
  if (respiratory_days > days) inconsistent = true;
  if (respiratory_days > level_days) inconsistent = true;
  // Only the item is set and no error is added, so a flagged episode can still be valid.
  if (inconsistent) episode.SetItem("Flag", "F");
  episode.SetItem("Calc_CC_Days", std::to_string(days));
}

}  // namespace velmar
