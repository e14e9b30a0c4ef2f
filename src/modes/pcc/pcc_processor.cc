#include "modes/pcc/pcc_processor.h"

#include <string_view>
#include <utility>
#include <vector>

#include "items/ascii_upper.h"
#include "modes/critical_care_activity.h"
#include "record/trace.h"

namespace velmar {
namespace {

// Days of one request that may keep the code "13"; later days lose it.
constexpr std::int32_t kDaysKeepingThirteen = 7;
// A run of high-dependency days longer than this is recoded.
constexpr std::int32_t kLongestRun = 90;

void RegisterItems(EpisodeValidator& validator) {
  // A list the reference data lacks leaves its item unchecked; that is not a failure.
  validator.AddItem("PCC_CCUF", "PCC_CCUF", 0);
  validator.AddItem("CCAC", "CCAC", 1);
  validator.AddItem("DISMETH", "DISMETH", 0);
  validator.AddItem("Diagnosis", "ICD", 1);
  validator.AddItem("Procedure", "OPCS", 1);
}

void UpperCaseList(DataRecord& episode, ItemName name) {
  for (std::string& value : episode.lists[name]) UpperCaseAscii(value);
}

// Blanks "13" on every day after the first seven that kept it, and gives a day left with
// no code the "99" of no defined activity.
void CleanActivities(DataRecord& episode, std::int32_t& days_keeping_thirteen) {
  TraceStage stage(episode, "CleanActivities");
  std::vector<std::string>& codes = episode.lists["CCAC"];
  bool kept = false;
  bool any_code = false;
  for (std::string& code : codes) {
    if (code == "13") {
      if (days_keeping_thirteen < kDaysKeepingThirteen) {
        kept = true;
      } else {
        code.clear();
      }
    }
    if (!code.empty()) any_code = true;
  }
  if (kept) ++days_keeping_thirteen;
  if (!any_code) codes.emplace_back("99");
}

}  // namespace

std::unique_ptr<IModeProcessor> NewPCCProcessor() { return std::make_unique<PCCProcessor>(); }

bool PCCProcessor::Initialise(const ReferenceData& data) {
  validator_ = std::make_unique<EpisodeValidator>(data.validation_lists());
  RegisterItems(*validator_);
  std::string why;
  if (!evaluator_.PrepareLists(data, &why)) return InitialiseFails(std::move(why));
  hierarchy_ = data.FindList("PCCHier");
  if (hierarchy_ == nullptr) return InitialiseFails("list \"PCCHier\" not found");
  activity_triggers_ = data.FindTriggerMap("PCC1", "CCAC");
  if (activity_triggers_ == nullptr) {
    return InitialiseFails("stage \"PCC1\" trigger field \"CCAC\" not found");
  }
  refine_triggers_ = data.FindTriggerMap("PCC2", "HRG6");
  if (refine_triggers_ == nullptr) {
    return InitialiseFails("stage \"PCC2\" trigger field \"HRG6\" not found");
  }
  FillFieldLists();
  return true;
}

bool PCCProcessor::Group(SpellData& spell) const {
  bool spell_valid = true;
  std::int32_t days_keeping_thirteen = 0;
  Run run52{"52", "57"};
  Run run53{"53", "58"};
  for (DataRecord& episode : spell.episodes) {
    TraceRecord(episode);
    const bool valid = ValidateDay(episode);
    CleanActivities(episode, days_keeping_thirteen);
    // A death can only be recorded on the day of discharge.
    if (episode.Item("DISMETH") == "4" && episode.Item("CCDate") != episode.Item("DISDATE")) {
      episode.SetItem("DISMETH", "9");
    }
    if (valid) GroupDay(episode, run52, run53);
    if (episode.errors.empty()) {
      episode.valid = true;
    } else {
      episode.SetItem("HRG", "UZ01Z");
      episode.valid = false;
      spell_valid = false;
    }
  }
  TraceRecord(spell.spell);
  spell.spell.valid = spell_valid;
  return true;
}

bool PCCProcessor::ValidateDay(DataRecord& episode) const {
  const bool dates_ok = ValidateCriticalCareDates(episode);
  UpperCaseList(episode, "Diagnosis");
  UpperCaseList(episode, "Procedure");
  const bool items_ok = validator_->Validate(episode);
  return dates_ok && items_ok;
}

void PCCProcessor::GroupDay(DataRecord& episode, Run& run52, Run& run53) const {
  const std::optional<std::size_t> position = FindDominantActivity(episode, *hierarchy_, 1);
  // A day without a dominant code neither extends nor ends a run.
  if (!position) return;
  GroupActivity(episode, *position);
  ExtendRun(episode, run52);
  ExtendRun(episode, run53);
}

void PCCProcessor::GroupActivity(DataRecord& episode, std::size_t position) const {
  TraceStage stage(episode, "GroupActivity");
  const TriggerEntry* entry =
      GroupDominantActivity(episode, evaluator_, *activity_triggers_, "Procedure", position,
                            "PCC1");
  if (entry == nullptr) return;
  // An error code here is recorded for the reader of the record; the day keeps its HRG.
  if (entry->second_code.starts_with("UZ")) episode.SetItem("HRG_ERROR", entry->second_code);
  const std::string_view hrg = entry->hrg;
  const GateGroups* groups = FindGateGroups(*refine_triggers_, hrg.substr(0, 4));
  TraceLookup(episode, "PCC2", "HRG6", hrg.substr(0, 4), -1, groups);
  if (groups == nullptr) return;
  RuleMatch match;
  if (evaluator_.FindMatch(episode, *groups, /*dominant_procedure=*/true, &match)) {
    episode.SetItem("HRG", match.entry->hrg);
  }
}

void PCCProcessor::ExtendRun(DataRecord& episode, Run& run) const {
  TraceStage stage(episode, "ExtendRun");
  // Item() inserts an "HRG" that no entry set, so every grouped day answers one.
  if (episode.Item("HRG") == "XB06Z" && episode.Item("DomCC") == run.code) {
    ++run.days;
  } else {
    run.days = 0;
  }
  if (run.days <= kLongestRun) return;
  for (std::string& code : episode.lists["CCAC"]) {
    if (code == run.code) code = run.recoded;
  }
  const std::optional<std::size_t> position = FindDominantActivity(episode, *hierarchy_, 1);
  if (position) GroupActivity(episode, *position);
}

}  // namespace velmar
