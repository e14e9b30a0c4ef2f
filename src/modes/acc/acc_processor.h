// Adult critical care ("ACC"): one critical-care period per request, grouped by its unit
// function through the "ACC1" / "ACC_CCUF" trigger entries, with the calendar days of the
// period counted and the record flagged when its day counts do not add up.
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

class ACCProcessor : public IModeProcessor {
 public:
  ACCProcessor() = default;
  ACCProcessor(const ACCProcessor&) = delete;
  ACCProcessor& operator=(const ACCProcessor&) = delete;
  ~ACCProcessor() override = default;

  const char* Code() const override { return "ACC"; }
  const char* Description() const override { return "Adult Critical Care (ACC)"; }

  // Registers the item checks, binds the "Approach" and "Site" lists and the "ACC1" /
  // "ACC_CCUF" trigger map, and fills the field lists. On failure (a missing list, stage or
  // trigger field) the method is left not initialised and InitialiseError() says why.
  // `data` must outlive this method or its next Initialise.
  bool Initialise(const ReferenceData& data) override;

  // Validates and groups every episode: "HRG" (from the trigger entries; "UZ01Z" when the
  // episode has errors), "Calc_CC_Days" and, when the dates or day counts are inconsistent,
  // "Flag" "F". Always true. While not initialised every episode fails ("UZ01Z", not valid)
  // and nothing else runs.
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
  void AssignHrg(DataRecord& episode) const;
  static void CountDaysAndFlag(DataRecord& episode);

  // Built by Initialise; null while not initialised.
  std::unique_ptr<EpisodeValidator> validator_;
  // Engaged by Initialise; emptied by Reset so that no list pointer outlives the data.
  std::optional<RuleEvaluator> evaluator_;
  // Into *reference_data_; null while not initialised.
  const TriggerMap* unit_function_triggers_ = nullptr;
  const ReferenceData* reference_data_ = nullptr;  // not owned
  FieldList output_episode_fields_;
  FieldList output_spell_fields_;
  FieldList input_episode_fields_;
  FieldList input_spell_fields_;
  std::string initialise_error_;
};

}  // namespace velmar
