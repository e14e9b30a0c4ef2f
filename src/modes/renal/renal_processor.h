// The renal dialysis method ("NRD"): one dialysis record per request, grouped on its
// modality ("RenalMod") through the trigger entries of stage "Renal".
#pragma once

#include <cstdint>
#include <memory>

#include "items/episode_validator.h"
#include "record/mode_processor.h"
#include "refdata/reference_data.h"
#include "refdata/trigger_map.h"
#include "rules/rule_evaluator.h"

namespace velmar {

class RenalProcessor final : public ModeProcessor {
 public:
  RenalProcessor() : ModeProcessor(MethodNamed("NRD")) {}

  // Builds the validator, binds the rule evaluator's lists and the "Renal" / "RenalMod"
  // trigger map, and fills the field lists. False when "Approach", "Site", stage "Renal"
  // or its trigger field "RenalMod" is missing (InitialiseError() says which). A
  // validation list that `data` lacks only leaves its item unchecked.
  bool Initialise(const ReferenceData& data) override;

  // Validates each episode, derives "RenalBBV" (the virus statuses "HCV", "HBV", "HIV"),
  // and sets "HRG" from the first matching trigger entry of the episode's "RenalMod"; an
  // invalid episode, or one whose entry carries second code "UZ14", gets "UZ01Z" and makes
  // the spell not valid. A request without episodes is not valid. Always true. (Not
  // initialised, the method answers its own "PLUGIN" error "Renal Processor has not been
  // initalised" through NotInitialisedProcessor.)
  bool Group(SpellData& spell) const override;

  std::vector<UncheckedItem> UncheckedItems() const override {
    return CollectUnchecked({validator_.get()});
  }

 private:
  // Makes "RenalAccess" and the virus statuses present, upper-cases the statuses, and runs
  // the validator. Only the validator's result counts, not the record's error list.
  bool ValidateEpisode(DataRecord& episode) const;

  // All bound by Initialise into the ReferenceData it was given.
  const TriggerMap* trigger_map_ = nullptr;       // "Renal" / "RenalMod"
  std::unique_ptr<EpisodeValidator> validator_;  // holds pointers into the validation lists
  RuleEvaluator evaluator_;
};

}  // namespace velmar
