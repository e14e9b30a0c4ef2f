// Neonatal critical care ("NCC"): one stay per request, one episode per day of care. Each
// day gets a birth-weight band ("PerWtBand") and activity codes of its own from the baby's
// age, gestation, weight band and the discharge; then its dominant code, chosen from the
// "NCCHier" ranks, is grouped through the "NCC1" / "CCAC" trigger entries. Each day is
// judged alone.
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

class NCCProcessor final : public IModeProcessor {
 public:
  NCCProcessor() = default;
  NCCProcessor(const NCCProcessor&) = delete;
  NCCProcessor& operator=(const NCCProcessor&) = delete;
  ~NCCProcessor() override = default;

  const char* Code() const override { return "NCC"; }
  const char* Description() const override { return "Neonatal Critical Care (NCC)"; }

  // Registers the item checks, binds the "Approach", "Site" and "NCCHier" lists and the
  // "NCC1" / "CCAC" trigger map, and fills the field lists. On failure the method is left
  // not initialised and InitialiseError() names what was missing. `data` must outlive this
  // method or its next Initialise/Reset.
  bool Initialise(const ReferenceData& data) override;

  // Derives the weight band of every day (also of days that then fail validation), adds
  // the codes "99", "09" and "01" where they apply and groups each valid day: "HRG" on
  // each, "UZ01Z" with "GroupingMethodFlag" "U" when the day has errors. The spell is valid
  // unless the spell record itself holds errors; the days' errors do not count. Always
  // true. While not initialised every record fails ("UZ01Z", "U", not valid) and nothing
  // else runs.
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

  // The band of a weight text in kilograms: "0001_2000" up to 2 kg, "2001_9999" above 2
  // and below 10 kg, otherwise (no weight, 10 kg or more, or a text that is not a number
  // of at most three digits either side of an optional point) the text itself.
  static std::string WeightBand(std::string_view weight);

 private:
  bool Fail(std::string why);
  bool ValidateDay(DataRecord& episode) const;
  static void AddDerivedActivities(DataRecord& episode);
  void GroupDay(DataRecord& episode) const;

  // Built by Initialise; null while not initialised.
  std::unique_ptr<EpisodeValidator> validator_;
  const ReferenceData* reference_data_ = nullptr;  // not owned
  // Engaged by Initialise; emptied by Reset so that no list pointer outlives the data.
  std::optional<RuleEvaluator> evaluator_;
  // Into *reference_data_; both null while not initialised.
  const CodeList* hierarchy_ = nullptr;           // "NCCHier"
  const TriggerMap* activity_triggers_ = nullptr;  // "NCC1" / "CCAC"
  FieldList output_episode_fields_;
  FieldList output_spell_fields_;
  FieldList input_episode_fields_;
  FieldList input_spell_fields_;
  std::string initialise_error_;
};

}  // namespace velmar
