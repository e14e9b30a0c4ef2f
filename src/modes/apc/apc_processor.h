// Admitted patient care ("APC"): one hospital spell of up to 87 consultant episodes per
// request. Every episode is validated and grouped through the shared stages (code merging,
// unbundled and palliative care HRGs, trauma, burns, procedure, global exception and
// diagnosis candidates), its "HRG" chosen among the candidates; then the spell either takes
// its single episode as its result or is consolidated around a dominant episode and grouped
// again through the same stages, with best-practice markers added last.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "items/episode_validator.h"
#include "items/spell_validator.h"
#include "modes/apc/apc_spell_logic.h"
#include "modes/apc/pbc_logic.h"
#include "record/mode_processor.h"
#include "refdata/reference_data.h"
#include "rules/rule_evaluator.h"
#include "stages/best_practice_logic.h"
#include "stages/burns_logic.h"
#include "stages/code_delete_logic.h"
#include "stages/diagnosis_core_logic.h"
#include "stages/exception_logic.h"
#include "stages/procedure_core_logic.h"
#include "stages/spc_stage.h"
#include "stages/supplementary_code_lists.h"
#include "stages/trauma_logic.h"
#include "stages/unbundled_procedure_stage.h"

namespace velmar {

class APCProcessor final : public IModeProcessor {
 public:
  APCProcessor();
  APCProcessor(const APCProcessor&) = delete;
  APCProcessor& operator=(const APCProcessor&) = delete;
  ~APCProcessor() override;

  const char* Code() const override { return "APC"; }
  const char* Description() const override { return "Admitted Patient Care (APC)"; }

  // Builds both validators with their item registrations, prepares the rule evaluator,
  // binds the "Approach" and "Site" lists and initialises every stage, then fills the field
  // lists. On the first failure (a missing list, stage or trigger field) the method is left
  // not initialised and InitialiseError() says what was missing. `data` must outlive this
  // method or its next Initialise/Reset.
  bool Initialise(const ReferenceData& data) override;

  // Groups every episode, then the spell: a spell of one episode takes that episode as its
  // output record (the spell's "Success" follows the episode's); any other is consolidated
  // into the spell's own record. Always true. While not initialised every record fails
  // ("UZ01Z", flag "U", not valid) and nothing else runs.
  bool Group(SpellData& spell) override;

  const FieldList& OutputSpellFields() const override { return output_spell_fields_; }
  const FieldList& OutputEpisodeFields() const override { return output_episode_fields_; }
  const FieldList& InputSpellFields() const override { return input_spell_fields_; }
  const FieldList& InputEpisodeFields() const override { return input_episode_fields_; }
  std::int32_t MaxEpisodes() const override { return 87; }
  bool HideSpellOutput() const override { return false; }

  void Reset() override;
  const std::string& InitialiseError() const override { return initialise_error_; }
  std::vector<UncheckedItem> UncheckedItems() const override {
    return CollectUnchecked({episode_validator_.get(), spell_validator_.get()});
  }

 private:
  bool InitialiseStages(const ReferenceData& data);

  // The episode pass; leaves the episode's valid flag set.
  void GroupEpisode(DataRecord& episode) const;
  // The method's own checks around the registered ones: "Id" and a primary diagnosis must
  // be present; diagnoses and procedures are upper-cased.
  bool ValidateEpisode(DataRecord& episode) const;
  static void DeriveDurations(DataRecord& episode);

  void GroupSingleEpisodeSpell(SpellData& spell) const;
  void GroupConsolidatedSpell(SpellData& spell, bool all_episodes_valid) const;
  // Best-practice markers, judged on the procedures as they stood before code merging.
  void AddBestPractice(DataRecord& record) const;

  // Built by Initialise; null while not initialised.
  std::unique_ptr<EpisodeValidator> episode_validator_;
  std::unique_ptr<SpellValidator> spell_validator_;
  SupplementaryCodeLists supplementary_lists_;
  CodeDeleteLogic code_delete_;
  UnbundledProcedureStage unbundled_;
  SpcStage spc_;
  ProcedureCoreLogic procedure_core_;
  // Engaged by Initialise before any stage binds it; every stage refers to it.
  std::optional<RuleEvaluator> evaluator_;
  TraumaLogic trauma_;
  BurnsLogic burns_;
  ExceptionLogic exception_;
  DiagnosisCoreLogic diagnosis_core_;
  PBCLogic episode_pbc_;
  PBCLogic spell_pbc_;
  APCSpellLogic spell_logic_;
  const ReferenceData* reference_data_ = nullptr;  // not owned; null while not initialised
  BestPracticeLogic best_practice_;
  FieldList output_episode_fields_;
  FieldList output_spell_fields_;
  FieldList input_episode_fields_;
  FieldList input_spell_fields_;
  std::string initialise_error_;
};

}  // namespace velmar
