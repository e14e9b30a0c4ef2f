// The day-by-day steps the paediatric and neonatal critical-care methods share: the checks
// of a day's two dates, the choice of the day's dominant activity code ("CCAC") from a
// hierarchy, and the trigger search on that code. Each method calls them with its own
// hierarchy, minimum rank, trigger map and gate field, and judges the second code of the
// match itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "record/data_record.h"
#include "refdata/code_list.h"
#include "refdata/trigger_map.h"
#include "rules/rule_evaluator.h"

namespace velmar {

// Checks "CCDate" and then "DISDATE" of `episode`: a missing or empty date is reported as
// blank, one that IsValidCompactDate rejects as invalid (with its value); both are always
// checked, each error appended to episode.errors in section "episode". True when neither
// added an error. A missing date is not inserted.
bool ValidateCriticalCareDates(DataRecord& episode);

// Walks the episode's "CCAC" list in order and picks the value with the highest rank in
// `hierarchy` among those of rank at least `minimum_rank`; ties keep the earlier value and
// values the hierarchy lacks are skipped. Each new best value is written to "DomCC", so
// "DomCC" ends as the dominant code; when nothing qualifies (or there is no "CCAC") it is
// left as it was and the answer is empty. Answers the dominant code's position, from 0.
std::optional<std::size_t> FindDominantActivity(DataRecord& episode, const CodeList& hierarchy,
                                                std::int32_t minimum_rank);

// Writes "GateTriggerPos" (`position` as decimal text) and "GateTriggerField"
// (`gate_field`) for the positional rule types, then searches the gate groups that
// `triggers` holds for "DomCC", with the dominant-procedure option on. On a match "HRG" is
// set to the entry's hrg and the entry is answered (it points into `triggers`); otherwise
// nothing more changes and the answer is null. The entry's second code is the caller's.
// REQUIRES: `position` is what FindDominantActivity answered for this episode;
// `evaluator` is prepared. `stage_name` is the stage `triggers` belongs to, as the explain
// trace shows the lookup.
const TriggerEntry* GroupDominantActivity(DataRecord& episode, const RuleEvaluator& evaluator,
                                          const TriggerMap& triggers,
                                          std::string_view gate_field, std::size_t position,
                                          std::string_view stage_name = {});

}  // namespace velmar
