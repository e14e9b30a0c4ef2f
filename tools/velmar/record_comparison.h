// The comparison of one episode's or one spell's result under two reference sets, shared by
// the JSON Lines and CSV comparisons.
#pragma once

#include <string>
#include <string_view>

#include "compare_summary.h"
#include "migration_table.h"

namespace velmar::cli {

// One set's result for an episode or a spell.
struct GroupingResult {
  bool answered = false;  // false: the set gave an error line or row in place of an answer
  std::string hrg;
  std::string flag;  // GroupingMethodFlag; empty where the method has none
  bool valid = false;
};

// What differs between two results. When one was answered and the other not, only
// `answer` is set: the rest cannot be compared.
struct ResultChange {
  bool answer = false;
  bool hrg = false;
  bool flag = false;
  bool valid = false;
  bool any() const { return answer || hrg || flag || valid; }
};

ResultChange CompareResults(const GroupingResult& a, const GroupingResult& b);

// The name the migration table counts `result` under: its HRG, MigrationTable::kNoAnswer
// or MigrationTable::kNoHrg.
std::string_view TableLabel(const GroupingResult& result);

// Compares `a` and `b`, counts the pair in `table` at `level` and, when they differ, in
// `summary`; returns what differs.
ResultChange CountResults(MigrationTable::Level level, const GroupingResult& a, const GroupingResult& b,
                          MigrationTable& table, CompareSummary& summary);

}  // namespace velmar::cli
