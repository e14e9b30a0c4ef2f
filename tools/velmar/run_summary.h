// What `velmar group` tells at the end of a run: the rows (CSV rows, or JSON Lines lines) it
// read, the spells it sent and their episodes, how the plug-in judged them (by each
// response's top-level "Success"), the rows whose output holds an error, the time it took,
// the most frequent episode HRGs, how often each error came back (by field and message), and
// apart from those the requests whose answer was over the host's limit and those the library
// failed on.
#pragma once

#include <cstddef>
#include <map>
#include <ostream>
#include <string>
#include <string_view>

#include "host/parsed_json.h"

namespace velmar::cli {

// What a row of the input and output is: a CSV row (one per episode, the header aside) or a
// JSON Lines line (one per request). The summary and the progress line count in it.
enum class RowUnit { kCsvRows, kLines };

// "rows" or "lines".
const char* UnitName(RowUnit unit);

// A run's time on the clock: "2:03", or "1:02:03" from an hour on (whole seconds). The
// summary and the progress line write times alike.
std::string ClockText(double seconds);

class RunSummary {
 public:
  // Counts one response of the plug-in to a spell answered in `rows` output rows: valid
  // when its "Success" is true, invalid otherwise (also when it is not an object or has no
  // "Success", as the empty answer "{}"); every episode's "HRG" and every error object,
  // spell and episode, by its "Field" and "Message". With `row_per_episode` (CSV) each row is
  // an episode and has errors when its episode or the spell has any; otherwise (JSON Lines)
  // the one row has errors when the response holds any.
  void AddResponse(std::string_view response, std::size_t rows, bool row_per_episode);
  // The same, of an answer already parsed.
  void AddResponse(const host::ParsedJson& answer, std::size_t rows, bool row_per_episode);
  // Counts one row that velmar did not send, by the reason of its error row or line.
  void AddRejected(const std::string& reason);
  // Counts one spell of `rows` rows whose answer was at or over the host's limit (not fetched);
  // with `row_per_episode` its rows are its episodes (JSON Lines: unknown, not counted).
  void AddTooLarge(std::size_t rows, bool row_per_episode);
  // Counts one spell of `rows` rows the library failed on (no answer, or {} to a well-formed
  // request), by `reason`, its episodes as AddTooLarge does. A run with any is a failed run.
  void AddFailure(const std::string& reason, std::size_t rows, bool row_per_episode);
  std::size_t failures() const { return failed_; }
  // Counts the impact of one spell's codes (--impact): the regroupings made, whether it was
  // computed (false: over the limit, or an answer without its episodes) and how many of the
  // regroupings the library failed on. A run with any such failure is a failed run.
  void AddImpact(std::size_t regroupings, bool computed, std::size_t library_failures);
  std::size_t impact_failures() const { return impact_failed_; }
  std::size_t rows() const { return rows_; }

  // The counts as text, for a worker process to hand to the parent, and their addition to
  // these counts. Merge ignores text that Serialize did not make.
  std::string Serialize() const;
  void Merge(std::string_view text);

  // The summary as lines of text, rows counted in `unit`, with the run's `seconds`; lists are
  // ordered by count, most first, then by name. `top_hrgs` bounds the HRG list.
  void Write(std::ostream& out, RowUnit unit, double seconds, std::size_t top_hrgs = 10) const;

 private:
  std::size_t rows_ = 0;             // every output row
  std::size_t rows_with_errors_ = 0;  // of them, those not sent or whose output holds an error
  std::size_t episodes_ = 0;          // episodes of the spells sent
  std::size_t valid_ = 0;             // spells answered, by "Success"
  std::size_t invalid_ = 0;
  std::size_t rejected_ = 0;          // rows not sent
  std::size_t too_large_ = 0;         // spells
  std::size_t failed_ = 0;            // spells
  std::size_t impact_spells_ = 0;     // spells whose impact was asked for
  std::size_t impact_regroupings_ = 0;
  std::size_t impact_not_computed_ = 0;  // spells
  std::size_t impact_failed_ = 0;     // regroupings
  std::map<std::string, std::size_t> hrgs_;
  std::map<std::string, std::size_t> messages_;
  std::map<std::string, std::size_t> rejections_;
  std::map<std::string, std::size_t> failure_reasons_;
};

}  // namespace velmar::cli
