// The migration table of `velmar compare`: how many episodes (and spells) went from each HRG
// under set A to each HRG under set B. A record without an answer in one set counts under
// "(error)" on that side; an answer without an HRG under "(none)".
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>

namespace velmar::cli {

class MigrationTable {
 public:
  // Episodes are counted for every method; spells only for methods that show their spell
  // output (for the others the spell has no HRG of its own to move).
  enum class Level { kEpisode, kSpell };
  enum class Format { kText, kCsv };

  static constexpr char kNoAnswer[] = "(error)";
  static constexpr char kNoHrg[] = "(none)";

  // Counts one episode or spell that is `from` under A and `to` under B (HRGs or the labels
  // above).
  void Add(Level level, std::string_view from, std::string_view to);

  // Episodes or spells counted, and those whose HRG moved.
  std::uint64_t total(Level level) const { return totals_[Index(level)]; }
  std::uint64_t moved(Level level) const { return moved_[Index(level)]; }

  // Writes the table: one line per (level, from, to) whose HRG moved (with `all_pairs`,
  // also those that stayed), episodes before spells, each level by count, most first, then
  // by from and to. Columns: level, from, to, count, share (of the level's episodes or
  // spells) and of_from (of the level's episodes or spells that were `from` under A). The
  // text form is aligned for a terminal, headed by `title` and ended by a line per level
  // with its totals; the CSV form is a header row and the rows, shares as fractions.
  void Write(std::ostream& out, Format format, bool all_pairs, const std::string& title) const;

 private:
  static std::size_t Index(Level level) { return level == Level::kEpisode ? 0 : 1; }

  std::map<std::tuple<std::size_t, std::string, std::string>, std::uint64_t> pairs_;
  std::map<std::pair<std::size_t, std::string>, std::uint64_t> from_totals_;
  std::uint64_t totals_[2] = {0, 0};
  std::uint64_t moved_[2] = {0, 0};
};

}  // namespace velmar::cli
