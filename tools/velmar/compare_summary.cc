/*
 * Tallies a comparison of two answer sets in plain counters and prints them as text. The Add calls
 * only increment, so their order does not matter, and Write resets nothing. Totals and moved
 * counts come from the table given to Write, which must have counted the same results as
 * AddChanged.
 */
#include "compare_summary.h"

#include <algorithm>
#include <iomanip>

namespace velmar::cli {

void CompareSummary::AddRecord(const std::string& method, Outcome outcome) {
  ++records_;
  if (outcome == Outcome::kNeither) {
    // Unchanged, and of no method: what it is may be unknown (a line that is not JSON).
    ++unchanged_;
    ++neither_;
    return;
  }
  // The first record of a method creates its zeroed entry, so a method that neither set ever
  // answered gets no row.
  Counts& counts = methods_[method];
  ++counts.records;
  ++(outcome == Outcome::kChanged ? counts.changed : counts.unchanged);
  ++(outcome == Outcome::kChanged ? changed_ : unchanged_);
}

// The enum's order is the column order Write prints; `side` must be 0 or 1.
void CompareSummary::AddJudgement(int side, Judgement judgement) { ++judgements_[side][static_cast<int>(judgement)]; }

// Slot 0 is episodes and 1 spells, matching `levels` in Write.
void CompareSummary::AddChanged(MigrationTable::Level level) {
  ++changed_results_[level == MigrationTable::Level::kEpisode ? 0 : 1];
}

void CompareSummary::Write(std::ostream& out, const MigrationTable& table, const std::string names[2]) const {
  out << "Records: " << records_ << " (changed " << changed_ << ", unchanged " << unchanged_;
  if (neither_ > 0) out << ", of which answered by neither set " << neither_;
  out << ")\n";

  // Starts at the length of the heading "method".
  std::size_t width = 6;
  for (const auto& [method, counts] : methods_) width = std::max(width, method.size());
  out << "By method (records answered by at least one set):\n  " << std::left << std::setw(static_cast<int>(width))
      << "method" << std::right << "  records  changed  unchanged\n";
  for (const auto& [method, counts] : methods_) {
    out << "  " << std::left << std::setw(static_cast<int>(width)) << method << std::right << "  " << std::setw(7)
        << counts.records << "  " << std::setw(7) << counts.changed << "  " << std::setw(9) << counts.unchanged
        << "\n";
  }

  using Level = MigrationTable::Level;
  const Level levels[2] = {Level::kEpisode, Level::kSpell};
  for (int i = 0; i < 2; ++i) {
    if (i == 1 && table.total(Level::kSpell) == 0) continue;
    const std::uint64_t moved = table.moved(levels[i]);
    // The min keeps the unsigned subtraction from wrapping: 5 changed with 3 moved gives 2, with 7
    // moved 0.
    out << (i == 0 ? "Episodes: " : "Spells: ") << table.total(levels[i]) << " (HRG moved " << moved
        << ", flag or validity changed only " << changed_results_[i] - std::min(changed_results_[i], moved) << ")\n";
  }
  for (int side = 0; side < 2; ++side) {
    out << "Set " << names[side] << ": valid " << judgements_[side][0] << ", invalid " << judgements_[side][1]
        << ", no answer " << judgements_[side][2] << "\n";
  }
}

}  // namespace velmar::cli
