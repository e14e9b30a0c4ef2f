// Non-admitted consultations ("NAC"): one outpatient attendance per request. The procedures
// are merged and unbundled as for admitted care, the core procedure stage looks for a
// procedure HRG, and the attendance HRG is then chosen by NACHRGLogic; the main specialty
// gives an alternative HRG. The procedures come back as they were received.
#pragma once

#include <cstdint>
#include <memory>

#include "items/episode_validator.h"
#include "modes/nac/alt_hrg_logic.h"
#include "modes/nac/nac_hrg_logic.h"
#include "record/mode_processor.h"
#include "refdata/reference_data.h"
#include "rules/rule_evaluator.h"
#include "stages/code_delete_logic.h"
#include "stages/procedure_core_logic.h"
#include "stages/spc_stage.h"
#include "stages/supplementary_code_lists.h"
#include "stages/unbundled_procedure_stage.h"

namespace velmar {

class NACProcessor final : public ModeProcessor {
 public:
  NACProcessor();
  ~NACProcessor() override;

  // Builds the validator, binds the "Approach" and "Site" lists, prepares the rule
  // evaluator and initialises every stage (outpatient forms), then fills the field lists.
  // False at the first failure (a missing list, stage or trigger field), with
  // InitialiseError() saying what was missing. A validation list `data` lacks only leaves
  // its item unchecked.
  bool Initialise(const ReferenceData& data) override;

  // Validates and groups every episode in order: "HRG" and "GroupingMethodFlag" ("P", "G",
  // "O", or "UZ01Z" and "U" for an episode with errors or an "UZ01Z" unbundled entry),
  // "ALT_HRG" (emptied for "UZ01Z"), "DGVP" and "UnbundledHRG"; "Procedure" ends as it was
  // received, upper-cased. The spell is valid when every episode is; a request without
  // episodes is not. Always true. (Not initialised, the method answers its own "PLUGIN"
  // error "NAC Processor has not been initalised" through NotInitialisedProcessor.)
  // MaxEpisodes is published only: a request of several attendances has each grouped on
  // its own.
  bool Group(SpellData& spell) const override;

  std::vector<UncheckedItem> UncheckedItems() const override {
    return CollectUnchecked({validator_.get()});
  }

 private:
  bool InitialiseStages(const ReferenceData& data);
  // "Diagnosis" and "DiagnosisCC" made present, "Procedure" upper-cased, then the
  // registered checks; false when they found an error.
  bool ValidateEpisode(DataRecord& episode) const;
  // The episode pass; false when the episode failed.
  bool GroupEpisode(DataRecord& episode) const;

  // All built or bound by Initialise, the stages into the ReferenceData it was given and
  // to the evaluator and code lists here.
  std::unique_ptr<EpisodeValidator> validator_;
  RuleEvaluator evaluator_;
  SupplementaryCodeLists supplementary_lists_;
  CodeDeleteLogic code_delete_;
  UnbundledProcedureStage unbundled_;
  SpcStage spc_;
  ProcedureCoreLogic procedure_core_;
  NACHRGLogic attendance_hrg_;
  AltHRGLogic alt_hrg_;
};

}  // namespace velmar
