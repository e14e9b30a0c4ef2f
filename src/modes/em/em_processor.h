// Emergency medicine ("EM"): one emergency attendance per request, with its lists of
// investigation codes ("Invest") and treatment codes ("Treat"). Every pairing of one
// investigation with one treatment is looked up as the combination text "I <i>+T <t>"; the
// lowest HRG over all pairings wins, and the attendance's patient group ("AEPatGroup") may
// then override it.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "items/episode_validator.h"
#include "record/mode_processor.h"
#include "refdata/trigger_map.h"
#include "rules/rule_evaluator.h"

namespace velmar {

class EMProcessor final : public ModeProcessor {
 public:
  EMProcessor() : ModeProcessor(MethodNamed("EM")) {}

  // Binds the "EM" trigger fields "Combination" and "AEPatGroup" and the "Approach" and
  // "Site" lists, fills the field lists and builds the validator. False, with
  // InitialiseError() naming what was missing, when any of them is absent.
  bool Initialise(const ReferenceData& data) override;

  // Validates and groups every episode: "HRG" on each, "PINV"/"PTRE" (the pairing that gave
  // the HRG) on the spell record. Always true.
  bool Group(SpellData& spell) const override;

  std::vector<UncheckedItem> UncheckedItems() const override {
    return CollectUnchecked({validator_.get()});
  }

  // True when `a` sorts before `b` comparing bytes as unsigned values; a proper beginning
  // of a text sorts before it.
  static bool ByteLess(std::string_view a, std::string_view b);

 private:
  // The "24"/"99" fill-ins and the validator; false when the validator found an error.
  bool ValidateEpisode(DataRecord& episode) const;
  void ChoosePairing(DataRecord& episode, DataRecord& spell_record) const;
  void ApplyPatientGroup(DataRecord& episode) const;

  // All bound by Initialise into the ReferenceData it was given.
  const TriggerMap* combination_ = nullptr;    // "EM" / "Combination"
  const TriggerMap* patient_group_ = nullptr;  // "EM" / "AEPatGroup"
  RuleEvaluator evaluator_;
  std::unique_ptr<EpisodeValidator> validator_;
};

}  // namespace velmar
