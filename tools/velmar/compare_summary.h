// What `velmar compare` tells on stderr at the end: the records (JSON Lines lines, CSV rows)
// compared, changed and unchanged, overall and per method; the episodes and spells whose
// HRG moved or whose flag or validity changed; and per set how its answers were judged.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>

#include "migration_table.h"

namespace velmar::cli {

class CompareSummary {
 public:
  enum class Outcome {
    kUnchanged,  // both sets answered alike
    kChanged,    // an HRG, a flag or a validity differs, or one set gave no answer
    kNeither,    // neither set answered (an error line or row in both): not a change
  };
  // How one set judged a record: by the line's "Success" or the row's "Valid".
  enum class Judgement { kValid, kInvalid, kNoAnswer };

  // Counts one record of `method`; one that neither set answered counts under no method.
  void AddRecord(const std::string& method, Outcome outcome);
  void AddJudgement(int side, Judgement judgement);
  // Counts an episode or spell whose HRG, flag or validity differs, or that one set did not
  // answer; the table counts those whose HRG moved, so the rest changed flag or validity only.
  void AddChanged(MigrationTable::Level level);

  std::uint64_t changed() const { return changed_; }

  // `names` are the sets' descriptions ("A build/reference/"); `table` gives the episodes
  // and spells counted and moved.
  void Write(std::ostream& out, const MigrationTable& table, const std::string names[2]) const;

 private:
  struct Counts {
    std::uint64_t records = 0;
    std::uint64_t changed = 0;
    std::uint64_t unchanged = 0;
  };
  std::map<std::string, Counts> methods_;
  std::uint64_t records_ = 0;
  std::uint64_t changed_ = 0;
  std::uint64_t unchanged_ = 0;
  std::uint64_t neither_ = 0;
  std::uint64_t judgements_[2][3] = {{0, 0, 0}, {0, 0, 0}};
  std::uint64_t changed_results_[2] = {0, 0};
};

}  // namespace velmar::cli
