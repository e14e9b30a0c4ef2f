// Adult critical care ("ACC"): one critical-care period per request, grouped by its unit
// function through the "ACC1" / "ACC_CCUF" trigger entries, with the calendar days of the
// period counted and the record flagged when its day counts do not add up.
#pragma once

#include <cstdint>
#include <memory>

#include "items/episode_validator.h"
#include "record/mode_processor.h"
#include "refdata/reference_data.h"
#include "refdata/trigger_map.h"
#include "rules/rule_evaluator.h"

namespace velmar {

class ACCProcessor final : public ModeProcessor {
 public:
  ACCProcessor() : ModeProcessor(MethodNamed("ACC")) {}

  // Registers the item checks, binds the "Approach" and "Site" lists and the "ACC1" /
  // "ACC_CCUF" trigger map, and fills the field lists. False, with InitialiseError() saying
  // why, when a list, stage or trigger field is missing.
  bool Initialise(const ReferenceData& data) override;

  // Validates and groups every episode: "HRG" (from the trigger entries; "UZ01Z" when the
  // episode has errors), "Calc_CC_Days" and, when the dates or day counts are inconsistent,
  // "Flag" "F". Always true.
  bool Group(SpellData& spell) const override;

  std::vector<UncheckedItem> UncheckedItems() const override {
    return CollectUnchecked({validator_.get()});
  }

 private:
  void AssignHrg(DataRecord& episode) const;
  static void CountDaysAndFlag(DataRecord& episode);

  // All bound by Initialise into the ReferenceData it was given.
  std::unique_ptr<EpisodeValidator> validator_;
  RuleEvaluator evaluator_;
  const TriggerMap* unit_function_triggers_ = nullptr;  // "ACC1" / "ACC_CCUF"
};

}  // namespace velmar
