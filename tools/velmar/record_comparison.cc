/*
 * Finds how two results for one item differ and feeds the table and the summary. CountResults puts
 * every pair in the table under its TableLabel names, but tells the summary only of pairs
 * CompareResults finds different.
 */
#include "record_comparison.h"

namespace velmar::cli {

ResultChange CompareResults(const GroupingResult& a, const GroupingResult& b) {
  ResultChange change;
  if (a.answered != b.answered) {
    change.answer = true;
    return change;
  }
  change.hrg = a.hrg != b.hrg;
  change.flag = a.flag != b.flag;
  change.valid = a.valid != b.valid;
  return change;
}

std::string_view TableLabel(const GroupingResult& result) {
  if (!result.answered) return MigrationTable::kNoAnswer;
  if (result.hrg.empty()) return MigrationTable::kNoHrg;
  return result.hrg;
}

ResultChange CountResults(MigrationTable::Level level, const GroupingResult& a, const GroupingResult& b,
                          MigrationTable& table, CompareSummary& summary) {
  table.Add(level, TableLabel(a), TableLabel(b));
  const ResultChange change = CompareResults(a, b);
  // A change of flag or validity alone counts here, though the table shows that pair as stayed.
  if (change.any()) summary.AddChanged(level);
  return change;
}

}  // namespace velmar::cli
