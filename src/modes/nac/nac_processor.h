// Non-admitted consultations ("NAC"): one outpatient attendance per request. The procedures
// are merged and unbundled as for admitted care, the core procedure stage looks for a
// procedure HRG, and the attendance HRG is then chosen by NACHRGLogic; the main specialty
// gives an alternative HRG. The procedures come back as they were received.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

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

class NACProcessor final : public IModeProcessor {
 public:
  NACProcessor();
  NACProcessor(const NACProcessor&) = delete;
  NACProcessor& operator=(const NACProcessor&) = delete;
  ~NACProcessor() override;

  const char* Code() const override { return "NAC"; }
  const char* Description() const override { return "Non-Admitted Consultations (NAC)"; }

  // Builds the validator, binds the "Approach" and "Site" lists, prepares the rule
  // evaluator and initialises every stage (outpatient forms), then fills the field lists.
  // On the first failure (a missing list, stage or trigger field) the method is left not
  // initialised and InitialiseError() says what was missing. A validation list `data`
  // lacks only leaves its item unchecked. `data` must outlive this method or its next
  // Initialise/Reset.
  bool Initialise(const ReferenceData& data) override;

  // Validates and groups every episode in order: "HRG" and "GroupingMethodFlag" ("P", "G",
  // "O", or "UZ01Z" and "U" for an episode with errors or an "UZ01Z" unbundled entry),
  // "ALT_HRG" (emptied for "UZ01Z"), "DGVP" and "UnbundledHRG"; "Procedure" ends as it was
  // received, upper-cased. The spell is valid when every episode is; a request without
  // episodes is not. Not initialised: every record fails ("UZ01Z", "U"), the spell gets the
  // "PLUGIN" error "NAC Processor has not been initalised" and the result is false.
  // Otherwise true.
  bool Group(SpellData& spell) override;

  const FieldList& OutputSpellFields() const override { return output_spell_fields_; }
  const FieldList& OutputEpisodeFields() const override { return output_episode_fields_; }
  const FieldList& InputSpellFields() const override { return input_spell_fields_; }
  const FieldList& InputEpisodeFields() const override { return input_episode_fields_; }
  // Published only; a request of several attendances has each grouped on its own.
  std::int32_t MaxEpisodes() const override { return 1; }
  bool HideSpellOutput() const override { return true; }

  // Drops the validator and every reference into the reference data. The field lists are
  // plain names and stay as the last Initialise filled them.
  void Reset() override;
  const std::string& InitialiseError() const override { return initialise_error_; }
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

  // Built by Initialise; null while not initialised.
  std::unique_ptr<EpisodeValidator> validator_;
  RuleEvaluator evaluator_;
  SupplementaryCodeLists supplementary_lists_;
  FieldList output_episode_fields_;
  FieldList output_spell_fields_;
  FieldList input_episode_fields_;
  FieldList input_spell_fields_;
  const ReferenceData* reference_data_ = nullptr;  // not owned; null while not initialised
  CodeDeleteLogic code_delete_;
  UnbundledProcedureStage unbundled_;
  SpcStage spc_;
  ProcedureCoreLogic procedure_core_;
  NACHRGLogic attendance_hrg_;
  AltHRGLogic alt_hrg_;
  std::string initialise_error_;
};

}  // namespace velmar
