// Paediatric critical care ("PCC"): one stay per request, one episode per calendar day in
// date order. Each day's activity codes ("CCAC") are cleaned, the dominant code is chosen
// from the "PCCHier" ranks and grouped through the "PCC1" / "CCAC" trigger entries, the
// result is refined by the "PCC2" / "HRG6" entries of its first four characters, and long
// runs of the same high-dependency day are recoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "items/episode_validator.h"
#include "record/mode_processor.h"
#include "refdata/code_list.h"
#include "refdata/reference_data.h"
#include "refdata/trigger_map.h"
#include "rules/rule_evaluator.h"

namespace velmar {

class PCCProcessor final : public ModeProcessor {
 public:
  PCCProcessor() : ModeProcessor(MethodNamed("PCC")) {}

  // Registers the item checks, binds the "Approach", "Site" and "PCCHier" lists and the
  // "PCC1" / "CCAC" and "PCC2" / "HRG6" trigger maps, and fills the field lists. False,
  // with InitialiseError() naming what was missing, when any of them is absent.
  bool Initialise(const ReferenceData& data) override;

  // Validates, cleans and groups every day in order: "HRG" on each ("UZ01Z" when the day
  // has errors), "CCAC" cleaned, "DISMETH" "4" recoded to "9" off the discharge day. The
  // counters of kept "13" days and of "52" / "53" runs belong to this call only. Always
  // true. MaxEpisodes is published only: Group handles every day it is given.
  bool Group(SpellData& spell) const override;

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

  bool ValidateDay(DataRecord& episode) const;
  void GroupDay(DataRecord& episode, Run& run52, Run& run53) const;
  // The first trigger stage on the dominant code at `position`, then the second stage.
  void GroupActivity(DataRecord& episode, std::size_t position) const;
  void ExtendRun(DataRecord& episode, Run& run) const;

  // All bound by Initialise into the ReferenceData it was given.
  std::unique_ptr<EpisodeValidator> validator_;
  RuleEvaluator evaluator_;
  const CodeList* hierarchy_ = nullptr;            // "PCCHier"
  const TriggerMap* activity_triggers_ = nullptr;  // "PCC1" / "CCAC"
  const TriggerMap* refine_triggers_ = nullptr;    // "PCC2" / "HRG6"
};

}  // namespace velmar
