#include "modes/renal/renal_processor.h"

#include <utility>

#include "items/ascii_upper.h"
#include "record/grouping_error.h"
#include "record/trace.h"

namespace velmar {
namespace {

constexpr char kStage[] = "Renal";
constexpr char kTriggerField[] = "RenalMod";

// Makes a missing status present (empty) and upper-cases a given one in place, one
// character at a time.
void NormaliseStatus(DataRecord& episode, ItemName name) { UpperCaseAscii(episode.Item(name)); }

}  // namespace

std::unique_ptr<IModeProcessor> NewRenalProcessor() {
  return std::make_unique<RenalProcessor>();
}

bool RenalProcessor::Initialise(const ReferenceData& data) {
  validator_ = std::make_unique<EpisodeValidator>(data.validation_lists());
  // A list the reference data lacks leaves its item unchecked; grouping still runs.
  validator_->AddItem("Age", "Age", 0);
  validator_->AddItem("RenalMod", "RenalMod", 0);
  validator_->AddItem("RenalSite", "RenalSite", 0);
  validator_->AddItem("RenalAccess", "RenalAccess", 1);
  validator_->AddItem("HCV", "RenalBBV", 1);
  validator_->AddItem("HBV", "RenalBBV", 1);
  validator_->AddItem("HIV", "RenalBBV", 1);

  std::string why;
  if (!evaluator_.PrepareLists(data, &why)) return InitialiseFails(std::move(why));

  const TriggerMap* map = data.FindTriggerMap(kStage, kTriggerField);
  if (map == nullptr) {
    return InitialiseFails(data.triggers().find(kStage) == data.triggers().end()
                    ? "stage \"Renal\" not found"
                    : "stage \"Renal\" trigger field \"RenalMod\" not found");
  }
  trigger_map_ = map;
  FillFieldLists();
  return true;
}

bool RenalProcessor::ValidateEpisode(DataRecord& episode) const {
  TraceStage stage(episode, "ValidateEpisode");
  episode.Item("RenalAccess");
  for (std::string_view status : {"HBV", "HCV", "HIV"}) NormaliseStatus(episode, status);
  return validator_->Validate(episode);
}

bool RenalProcessor::Group(SpellData& spell) const {
  spell.spell.valid = false;
  // Unlike the other methods, a request without a record is not valid.
  if (spell.episodes.empty()) return true;

  spell.spell.valid = true;
  for (DataRecord& episode : spell.episodes) {
    TraceRecord(episode);
    episode.valid = ValidateEpisode(episode);

    // The rules read the three statuses as one list, after normalisation.
    std::vector<std::string>& bbv = episode.lists["RenalBBV"];
    for (std::string_view status : {"HCV", "HBV", "HIV"}) bbv.emplace_back(episode.Item(status));
    TraceStage stage(episode, "GroupModality");

    const std::string modality = episode.Item("RenalMod");
    RuleMatch match;
    const GateGroups* groups = ReferenceData::FindGateGroups(*trigger_map_, modality);
    TraceLookup(episode, kStage, kTriggerField, modality, -1, groups);
    if (groups != nullptr &&
        evaluator_.FindMatch(episode, *groups, /*dominant_procedure=*/false, &match)) {
      const TriggerEntry& entry = *match.entry;
      if (!entry.hrg.empty() && entry.hrg.front() == 'U') {
        // An error HRG is never the result; only "UZ14" is the renal error itself.
        if (entry.second_code == "UZ14") {
          episode.valid = false;
          episode.errors.push_back(
              GroupingError::Make("RenalMod", modality, kMsgUZ14, kSectionEpisode));
        }
      } else if (episode.valid) {
        episode.SetItem("HRG", entry.hrg);
      }
    }

    if (!episode.valid) {
      episode.SetItem("HRG", "UZ01Z");
      spell.spell.valid = false;
    }
  }
  TraceRecord(spell.spell);
  return true;
}

}  // namespace velmar
