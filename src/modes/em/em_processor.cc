#include "modes/em/em_processor.h"

#include <utility>
#include <vector>

#include "record/trace.h"
#include "refdata/reference_data.h"
#include "stages/stage_support.h"

namespace velmar {
namespace {

constexpr char kStage[] = "EM";
constexpr char kErrorHrg[] = "UZ01Z";

// Why a trigger field of the stage could not be bound.
std::string MissingTriggerField(const ReferenceData& data, std::string_view field) {
  if (data.triggers().find(std::string(kStage)) == data.triggers().end()) {
    return std::string("stage \"") + kStage + "\" not found";
  }
  return std::string("stage \"") + kStage + "\" trigger field \"" + std::string(field) +
         "\" not found";
}

}  // namespace

bool EMProcessor::ByteLess(std::string_view a, std::string_view b) {
  // std::char_traits<char> compares as unsigned char, like memcmp, and a proper prefix
  // compares less.
  return a.compare(b) < 0;
}

std::unique_ptr<IModeProcessor> NewEMProcessor() { return std::make_unique<EMProcessor>(); }

bool EMProcessor::Initialise(const ReferenceData& data) {
  combination_ = data.FindTriggerMap(kStage, "Combination");
  if (combination_ == nullptr) return InitialiseFails(MissingTriggerField(data, "Combination"));
  std::string why;
  if (!evaluator_.PrepareLists(data, &why)) return InitialiseFails(std::move(why));
  patient_group_ = data.FindTriggerMap(kStage, "AEPatGroup");
  if (patient_group_ == nullptr) return InitialiseFails(MissingTriggerField(data, "AEPatGroup"));
  FillFieldLists();

  // A registration naming a list the reference data lacks is simply never checked.
  validator_ = std::make_unique<EpisodeValidator>(data.validation_lists());
  validator_->AddItem("Invest", "Invest", 1);
  validator_->AddItem("Treat", "Treat", 1);
  validator_->AddItem("Age", "Age", 0);
  validator_->AddItem("AEPatGroup", "AEPatGroup", 1);
  return true;
}

bool EMProcessor::Group(SpellData& spell) const {
  if (spell.episodes.empty()) {
    spell.spell.valid = true;
    return true;
  }
  bool spell_valid = true;
  for (DataRecord& episode : spell.episodes) {
    TraceRecord(episode);
    if (ValidateEpisode(episode)) {
      ChoosePairing(episode, spell.spell);
      ApplyPatientGroup(episode);
    }
    const std::string* hrg = episode.FindItem("HRG");
    if (hrg == nullptr || hrg->empty() || !episode.errors.empty()) {
      episode.SetItem("HRG", kErrorHrg);
      spell_valid = false;
    } else {
      episode.valid = true;
    }
  }
  TraceRecord(spell.spell);
  spell.spell.valid = spell_valid;
  return true;
}

bool EMProcessor::ValidateEpisode(DataRecord& episode) const {
  TraceStage stage(episode, "ValidateEpisode");
  std::vector<std::string>& invest = StageList(episode, "Invest");
  std::vector<std::string>& treat = StageList(episode, "Treat");
  if (invest.empty() && treat.empty()) {
    // Reported, but left to the HRG step: without pairings the attendance gets "UZ01Z".
    episode.errors.push_back(
        GroupingError::AtIndex("Invest", "", 0, kMsgBlank, kSectionEpisode));
    episode.errors.push_back(
        GroupingError::AtIndex("Treat", "", 0, kMsgBlank, kSectionEpisode));
  } else if (invest.empty()) {
    invest.push_back("24");  // no investigation recorded
  } else if (treat.empty()) {
    treat.push_back("99");  // no treatment recorded
  }
  return validator_->Validate(episode);
}

void EMProcessor::ChoosePairing(DataRecord& episode, DataRecord& spell_record) const {
  TraceStage stage(episode, "ChoosePairing");
  std::string hrg = episode.Item("HRG");
  // Rules add only single-valued items, and map nodes never move, so these stay valid.
  const std::vector<std::string>& invest = StageList(episode, "Invest");
  const std::vector<std::string>& treat = StageList(episode, "Treat");
  // The pairing chosen so far. Without a trace the spell's items are written once, at the
  // end, with the same values; a trace shows each improvement as it is made.
  const std::string* chosen_invest = nullptr;
  const std::string* chosen_treat = nullptr;
  const bool trace_spell = spell_record.trace != nullptr;
  std::string combination;
  for (const std::string& i : invest) {
    combination.assign("I ").append(i).append("+T ");
    const std::size_t prefix = combination.size();
    for (const std::string& t : treat) {
      combination.resize(prefix);
      combination.append(t);
      const GateGroups* groups = FindGateGroups(*combination_, combination);
      TraceLookup(episode, kStage, "Combination", combination, -1, groups);
      if (groups == nullptr) continue;
      RuleMatch match;
      if (!evaluator_.FindMatch(episode, *groups, false, &match)) continue;
      const std::string_view matched = match.entry->hrg;
      if (hrg.empty() || ByteLess(matched, hrg)) {
        hrg = matched;
        chosen_invest = &i;
        chosen_treat = &t;
        if (trace_spell) {
          spell_record.SetItem("PINV", i);
          spell_record.SetItem("PTRE", t);
        }
      }
    }
  }
  if (!trace_spell && chosen_invest != nullptr) {
    spell_record.SetItem("PINV", *chosen_invest);
    spell_record.SetItem("PTRE", *chosen_treat);
  }
  episode.SetItem("HRG", hrg);
}

void EMProcessor::ApplyPatientGroup(DataRecord& episode) const {
  if (!episode.errors.empty()) return;
  TraceStage stage(episode, "ApplyPatientGroup");
  const std::string* hrg = episode.FindItem("HRG");
  if (hrg == nullptr || hrg->empty()) return;
  const std::string group = episode.Item("AEPatGroup");
  const GateGroups* groups = FindGateGroups(*patient_group_, group);
  TraceLookup(episode, kStage, "AEPatGroup", group, -1, groups);
  if (groups == nullptr) return;
  RuleMatch match;
  if (!evaluator_.FindMatch(episode, *groups, false, &match)) return;
  // "UZ01Z" in the patient-group table means "no override", never an error result.
  if (match.entry->hrg == kErrorHrg) return;
  episode.SetItem("HRG", match.entry->hrg);
}

}  // namespace velmar
