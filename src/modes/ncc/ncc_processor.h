// Neonatal critical care ("NCC"): one stay per request, one episode per day of care. Each
// day gets a birth-weight band ("PerWtBand") and activity codes of its own from the baby's
// age, gestation, weight band and the discharge; then its dominant code, chosen from the
// "NCCHier" ranks, is grouped through the "NCC1" / "CCAC" trigger entries. Each day is
// judged alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "items/episode_validator.h"
#include "record/mode_processor.h"
#include "refdata/code_list.h"
#include "refdata/reference_data.h"
#include "refdata/trigger_map.h"
#include "rules/rule_evaluator.h"

namespace velmar {

class NCCProcessor final : public ModeProcessor {
 public:
  NCCProcessor() : ModeProcessor(MethodNamed("NCC")) {}

  // Registers the item checks, binds the "Approach", "Site" and "NCCHier" lists and the
  // "NCC1" / "CCAC" trigger map, and fills the field lists. False, with InitialiseError()
  // naming what was missing, when any of them is absent.
  bool Initialise(const ReferenceData& data) override;

  // Derives the weight band of every day (also of days that then fail validation), adds
  // the codes "99", "09" and "01" where they apply and groups each valid day: "HRG" on
  // each, "UZ01Z" with "GroupingMethodFlag" "U" when the day has errors. The spell is valid
  // unless the spell record itself holds errors; the days' errors do not count. Always
  // true. MaxEpisodes is published only: Group handles every day it is given.
  bool Group(SpellData& spell) const override;

  std::vector<UncheckedItem> UncheckedItems() const override {
    return CollectUnchecked({validator_.get()});
  }

  // The band of a weight text in kilograms: "0001_2000" up to 2 kg, "2001_9999" above 2
  // and below 10 kg, otherwise (no weight, 10 kg or more, or a text that is not a number
  // of at most three digits either side of an optional point) the text itself.
  static std::string WeightBand(std::string_view weight);

 private:
  bool ValidateDay(DataRecord& episode) const;
  static void AddDerivedActivities(DataRecord& episode);
  void GroupDay(DataRecord& episode) const;

  // All bound by Initialise into the ReferenceData it was given.
  std::unique_ptr<EpisodeValidator> validator_;
  RuleEvaluator evaluator_;
  const CodeList* hierarchy_ = nullptr;            // "NCCHier"
  const TriggerMap* activity_triggers_ = nullptr;  // "NCC1" / "CCAC"
};

}  // namespace velmar
