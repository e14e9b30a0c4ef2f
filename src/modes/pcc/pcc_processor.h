// Paediatric critical care ("PCC"): one stay per request, one episode per calendar day in
// date order. Each day's activity codes ("CCAC") are cleaned, the dominant code is chosen
// from the "PCCHier" ranks and grouped through the "PCC1" / "CCAC" trigger entries, the
// result is refined by the "PCC2" / "HRG6" entries of its first four characters, and long
// runs of the same high-dependency day are recoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "items/episode_validator.h"
#include "record/mode_processor.h"
#include "refdata/code_list.h"
#include "refdata/reference_data.h"
#include "refdata/trigger_map.h"
#include "rules/rule_evaluator.h"

namespace velmar {

class PCCProcessor final : public IModeProcessor {
 public:
  PCCProcessor() = default;
  PCCProcessor(const PCCProcessor&) = delete;
  PCCProcessor& operator=(const PCCProcessor&) = delete;
  ~PCCProcessor() override = default;

  const char* Code() const override { return "PCC"; }
  const char* Description() const override { return "Paediatric Critical Care (PCC)"; }

  // Registers the item checks, binds the "Approach", "Site" and "PCCHier" lists and the
  // "PCC1" / "CCAC" and "PCC2" / "HRG6" trigger maps, and fills the field lists. On
  // failure the method is left not initialised and InitialiseError() names what was
  // missing. `data` must outlive this method or its next Initialise/Reset.
  bool Initialise(const ReferenceData& data) override;

  // Validates, cleans and groups every day in order: "HRG" on each ("UZ01Z" when the day
  // has errors), "CCAC" cleaned, "DISMETH" "4" recoded to "9" off the discharge day. The
  // counters of kept "13" days and of "52" / "53" runs belong to this call only. Always
  // true. While not initialised every record fails ("UZ01Z", not valid) and nothing else
  // runs.
  bool Group(SpellData& spell) override;

  const FieldList& OutputSpellFields() const override { return output_spell_fields_; }
  const FieldList& OutputEpisodeFields() const override { return output_episode_fields_; }
  const FieldList& InputSpellFields() const override { return input_spell_fields_; }
  const FieldList& InputEpisodeFields() const override { return input_episode_fields_; }
  // Published only; Group handles every day it is given.
  std::int32_t MaxEpisodes() const override { return 87; }
  bool HideSpellOutput() const override { return true; }

  // Drops the validator, the evaluator and every pointer into the reference data. The
  // field lists are plain names and stay as the last Initialise filled them.
  void Reset() override;
  const std::string& InitialiseError() const override { return initialise_error_; }
  std::vector<UncheckedItem> UncheckedItems() const override {
    return CollectUnchecked({validator_.get()});
  }

 private:
  // The run of consecutive days grouped "XB06Z" on one high-dependency code; past 90 days
  // the code is recoded to its step-down code.
  struct Run {
    const char* code;
    const char* recoded;
    std::int32_t days = 0;
  };

  bool Fail(std::string why);
  bool ValidateDay(DataRecord& episode) const;
  void GroupDay(DataRecord& episode, Run& run52, Run& run53) const;
  // The first trigger stage on the dominant code at `position`, then the second stage.
  void GroupActivity(DataRecord& episode, std::size_t position) const;
  void ExtendRun(DataRecord& episode, Run& run) const;

  // Built by Initialise; null while not initialised.
  std::unique_ptr<EpisodeValidator> validator_;
  const ReferenceData* reference_data_ = nullptr;  // not owned
  // Engaged by Initialise; emptied by Reset so that no list pointer outlives the data.
  std::optional<RuleEvaluator> evaluator_;
  // Into *reference_data_; all null while not initialised.
  const CodeList* hierarchy_ = nullptr;           // "PCCHier"
  const TriggerMap* activity_triggers_ = nullptr;  // "PCC1" / "CCAC"
  const TriggerMap* refine_triggers_ = nullptr;    // "PCC2" / "HRG6"
  FieldList output_episode_fields_;
  FieldList output_spell_fields_;
  FieldList input_episode_fields_;
  FieldList input_spell_fields_;
  std::string initialise_error_;
};

}  // namespace velmar
