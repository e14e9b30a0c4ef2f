// Emergency medicine ("EM"): one emergency attendance per request, with its lists of
// investigation codes ("Invest") and treatment codes ("Treat"). Every pairing of one
// investigation with one treatment is looked up as the combination text "I <i>+T <t>"; the
// lowest HRG over all pairings wins, and the attendance's patient group ("AEPatGroup") may
// then override it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "items/episode_validator.h"
#include "record/mode_processor.h"
#include "refdata/trigger_map.h"
#include "rules/rule_evaluator.h"

namespace velmar {

class EMProcessor final : public IModeProcessor {
 public:
  EMProcessor() = default;
  EMProcessor(const EMProcessor&) = delete;
  EMProcessor& operator=(const EMProcessor&) = delete;

  const char* Code() const override { return "EM"; }
  const char* Description() const override { return "Emergency Medicine (EM)"; }

  // Binds the "EM" trigger fields "Combination" and "AEPatGroup" and the "Approach" and
  // "Site" lists, fills the field lists and builds a new validator. False, with the method
  // left not initialised and InitialiseError() naming what was missing, when any of them
  // is absent. `data` must outlive the method or its next Initialise/Reset.
  bool Initialise(const ReferenceData& data) override;

  // Validates and groups every episode: "HRG" on each, "PINV"/"PTRE" (the pairing that gave
  // the HRG) on the spell record. Always true. While not initialised, every record fails
  // validation ("UZ01Z", not valid) and nothing is grouped.
  bool Group(SpellData& spell) override;

  const FieldList& OutputSpellFields() const override { return output_spell_fields_; }
  const FieldList& OutputEpisodeFields() const override { return output_episode_fields_; }
  const FieldList& InputSpellFields() const override { return input_spell_fields_; }
  const FieldList& InputEpisodeFields() const override { return input_episode_fields_; }
  std::int32_t MaxEpisodes() const override { return 1; }
  bool HideSpellOutput() const override { return true; }

  // Drops the validator and every trigger reference. The field lists are plain names and
  // stay as the last Initialise filled them.
  void Reset() override;
  const std::string& InitialiseError() const override { return initialise_error_; }
  std::vector<UncheckedItem> UncheckedItems() const override {
    return CollectUnchecked({validator_.get()});
  }

  // True when `a` sorts before `b` comparing bytes as unsigned values; a proper beginning
  // of a text sorts before it.
  static bool ByteLess(std::string_view a, std::string_view b);

 private:
  // The override's rules are evaluated by the method's own evaluator; both pointers are
  // null until Initialise succeeds.
  struct PatientGroupBinding {
    const RuleEvaluator* evaluator = nullptr;
    const TriggerMap* map = nullptr;  // "EM" / "AEPatGroup", into the ReferenceData
  };

  bool Fail(std::string error);
  // The "24"/"99" fill-ins and the validator; false when the validator found an error.
  bool ValidateEpisode(DataRecord& episode) const;
  void ChoosePairing(DataRecord& episode, DataRecord& spell_record) const;
  void ApplyPatientGroup(DataRecord& episode) const;

  const TriggerMap* combination_ = nullptr;     // "EM" / "Combination", into the ReferenceData
  std::unique_ptr<EpisodeValidator> validator_;  // made last: its presence means initialised
  RuleEvaluator evaluator_;
  PatientGroupBinding patient_group_;
  FieldList output_spell_fields_;
  FieldList output_episode_fields_;
  FieldList input_episode_fields_;
  FieldList input_spell_fields_;
  std::string initialise_error_;
};

}  // namespace velmar
