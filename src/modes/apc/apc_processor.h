// Admitted patient care ("APC"): one hospital spell of up to 87 consultant episodes per
// request. Every episode is validated and grouped through the shared stages (code merging,
// unbundled and palliative care HRGs, trauma, burns, procedure, global exception and
// diagnosis candidates), its "HRG" chosen among the candidates; then the spell either takes
// its single episode as its result or is consolidated around a dominant episode and grouped
// again through the same stages, with best-practice markers added last.
#pragma once

#include <cstdint>
#include <memory>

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
#include "stages/code_prefetch.h"
#include "stages/diagnosis_core_logic.h"
#include "stages/exception_logic.h"
#include "stages/procedure_core_logic.h"
#include "stages/spc_stage.h"
#include "stages/supplementary_code_lists.h"
#include "stages/trauma_logic.h"
#include "stages/unbundled_procedure_stage.h"

namespace velmar {

class APCProcessor final : public ModeProcessor {
 public:
  APCProcessor();
  ~APCProcessor() override;

  // Builds both validators with their item registrations, prepares the rule evaluator,
  // binds the "Approach" and "Site" lists and initialises every stage, then fills the field
  // lists. False at the first failure (a missing list, stage or trigger field), with
  // InitialiseError() saying what was missing.
  bool Initialise(const ReferenceData& data) override;

  // Groups every episode, then the spell: a spell of one episode takes that episode as its
  // output record (the spell's "Success" follows the episode's); any other is consolidated
  // into the spell's own record. Always true.
  bool Group(SpellData& spell) const override;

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

  // All built or bound by Initialise, the stages into the ReferenceData it was given and
  // to the evaluator and code lists here, which are declared before them.
  std::unique_ptr<EpisodeValidator> episode_validator_;
  std::unique_ptr<SpellValidator> spell_validator_;
  RuleEvaluator evaluator_;
  SupplementaryCodeLists supplementary_lists_;
  CodeDeleteLogic code_delete_;
  UnbundledProcedureStage unbundled_;
  CodePrefetch code_prefetch_;  // bound to the ReferenceData the stages are
  SpcStage spc_;
  BurnsLogic burns_;
  TraumaLogic trauma_;
  ProcedureCoreLogic procedure_core_;
  ExceptionLogic exception_;
  DiagnosisCoreLogic diagnosis_core_;
  PBCLogic episode_pbc_;
  APCSpellLogic spell_logic_;
  BestPracticeLogic best_practice_;
  PBCLogic spell_pbc_;
};

}  // namespace velmar
