/*
 * Covers one critical-care day in three steps: checking its dates, choosing its dominant activity
 * code and searching triggers for that code. FindDominantActivity leaves its choice in "DomCC",
 * and GroupDominantActivity reads it from there, so the two must run in that order on the same
 * episode. The position answered by the first is passed to the second by the caller.
 */
#include "modes/critical_care_activity.h"

#include <string>

#include "modes/critical_care_dates.h"
#include "record/trace.h"

namespace velmar {
namespace {

// Appends the error of one date; true when the date is present, non-empty and valid.
bool CheckDate(DataRecord& episode, std::string_view name) {
  const std::string* value = episode.FindItem(name);
  if (value == nullptr || value->empty()) {
    episode.errors.push_back(GroupingError::Make(name, "", kMsgBlank, kSectionEpisode));
    return false;
  }
  if (!IsValidCompactDate(*value)) {
    episode.errors.push_back(GroupingError::Make(name, *value, kMsgInvalid, kSectionEpisode));
    return false;
  }
  return true;
}

}  // namespace

bool ValidateCriticalCareDates(DataRecord& episode) {
  TraceStage stage(episode, "ValidateCriticalCareDates");
  // Both results are stored before they are combined; joining the calls with && would skip the
  // "DISDATE" check, and its error, after a bad "CCDate".
  const bool day_ok = CheckDate(episode, "CCDate");
  const bool discharge_ok = CheckDate(episode, "DISDATE");
  return day_ok && discharge_ok;
}

std::optional<std::size_t> FindDominantActivity(DataRecord& episode, const CodeList& hierarchy,
                                                std::int32_t minimum_rank) {
  TraceStage stage(episode, "FindDominantActivity");
  const std::vector<std::string>* codes = episode.FindList("CCAC");
  if (codes == nullptr) return std::nullopt;
  const ResolvedList resolved = episode.Resolve(*codes, hierarchy.symbols());
  std::optional<std::size_t> best;
  std::int32_t best_rank = 0;
  for (std::size_t i = 0; i < codes->size(); ++i) {
    const std::int32_t* rank = resolved.Find(hierarchy, i);
    if (rank == nullptr || *rank < minimum_rank) continue;
    // Testing `best` first lets the first qualifying code win whatever its rank. With a minimum of
    // 2, ranks 1, 3, 5, 5 answer position 2: the first is too low and the last only ties.
    if (best && *rank <= best_rank) continue;
    best = i;
    best_rank = *rank;
  }
  if (best) episode.SetItem("DomCC", (*codes)[*best]);
  return best;
}

const TriggerEntry* GroupDominantActivity(DataRecord& episode, const RuleEvaluator& evaluator,
                                          const TriggerMap& triggers,
                                          std::string_view gate_field, std::size_t position,
                                          std::string_view stage_name) {
  TraceStage stage(episode, "GroupDominantActivity");
  const std::string& dominant = episode.Item("DomCC");
  const GateGroups* groups = FindGateGroups(triggers, dominant);
  // Both gate items are set before FindMatch so that positional rules can read them, and they
  // remain on the record when no group or entry is found.
  episode.SetItem("GateTriggerPos", std::to_string(position));
  episode.SetItem("GateTriggerField", gate_field);
  TraceLookup(episode, stage_name, "CCAC", dominant, static_cast<std::int64_t>(position), groups);
  if (groups == nullptr) return nullptr;
  RuleMatch match;
  if (!evaluator.FindMatch(episode, *groups, /*dominant_procedure=*/true, &match)) {
    return nullptr;
  }
  episode.SetItem("HRG", match.entry->hrg);
  return match.entry;
}

}  // namespace velmar
