// The renal dialysis method ("NRD"): one dialysis record per request, grouped on its
// modality ("RenalMod") through the trigger entries of stage "Renal".
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "items/episode_validator.h"
#include "record/mode_processor.h"
#include "refdata/reference_data.h"
#include "refdata/trigger_map.h"
#include "rules/rule_evaluator.h"

namespace velmar {

class RenalProcessor : public IModeProcessor {
 public:
  RenalProcessor() = default;
  RenalProcessor(const RenalProcessor&) = delete;
  RenalProcessor& operator=(const RenalProcessor&) = delete;

  const char* Code() const override { return "NRD"; }
  const char* Description() const override { return "National Renal Dataset (NRD)"; }

  // Builds the validator, binds the rule evaluator's lists and the "Renal" / "RenalMod"
  // trigger map, and fills the field lists. False when "Approach", "Site", stage "Renal"
  // or its trigger field "RenalMod" is missing; the method is then not initialised (see
  // InitialiseError()). A validation list that `data` lacks only leaves its item unchecked.
  // `data` is not owned and must outlive the method or its next Initialise/Reset.
  bool Initialise(const ReferenceData& data) override;

  // Validates each episode, derives "RenalBBV" (the virus statuses "HCV", "HBV", "HIV"),
  // and sets "HRG" from the first matching trigger entry of the episode's "RenalMod"; an
  // invalid episode, or one whose entry carries second code "UZ14", gets "UZ01Z" and makes
  // the spell not valid. A request without episodes is not valid.
  // Not initialised: the records fail, the spell gets the "PLUGIN" error "Renal Processor
  // has not been initalised" and the result is false. Otherwise true.
  bool Group(SpellData& spell) override;

  const FieldList& OutputSpellFields() const override { return output_spell_fields_; }
  const FieldList& OutputEpisodeFields() const override { return output_episode_fields_; }
  const FieldList& InputSpellFields() const override { return input_spell_fields_; }
  const FieldList& InputEpisodeFields() const override { return input_episode_fields_; }
  std::int32_t MaxEpisodes() const override { return 1; }
  bool HideSpellOutput() const override { return true; }

  void Reset() override;
  const std::string& InitialiseError() const override { return initialise_error_; }
  std::vector<UncheckedItem> UncheckedItems() const override {
    return CollectUnchecked({validator_.get()});
  }

 private:
  // Makes "RenalAccess" and the virus statuses present, upper-cases the statuses, and runs
  // the validator. Only the validator's result counts, not the record's error list.
  bool ValidateEpisode(DataRecord& episode) const;
  // Marks the method not initialised and records why; always false.
  bool Fail(std::string why);

  const ReferenceData* reference_data_ = nullptr;   // not owned
  const TriggerMap* trigger_map_ = nullptr;         // "Renal" / "RenalMod"; into *reference_data_
  std::unique_ptr<EpisodeValidator> validator_;     // holds pointers into *reference_data_
  std::optional<RuleEvaluator> evaluator_;        // engaged while initialised
  FieldList output_episode_fields_;
  FieldList output_spell_fields_;
  FieldList input_episode_fields_;
  FieldList input_spell_fields_;
  std::string initialise_error_;
};

}  // namespace velmar
