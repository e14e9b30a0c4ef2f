/*
 * Keeps the running counts of a grouping run and prints them as its closing report. The Add
 * methods raise the counters as results come in; Serialize writes them as tagged text that Merge
 * adds to another summary, so counts gathered apart can be summed before Write. Rows and spells
 * are counted separately, because one response can cover several rows. Whether a row stands for an
 * episode or is just part of a spell is passed in by the caller, and decides how episodes and rows
 * with errors are counted.
 */
#include "run_summary.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <utility>
#include <vector>

namespace velmar::cli {
namespace {

// Counts the errors of `record` by "Field: Message"; true when it has any.
bool CountErrors(const rapidjson::Value& record, std::map<std::string, std::size_t>& messages) {
  // A missing or non-array "Errors" counts as no errors, and entries that are not objects are
  // skipped without making the result true.
  const auto errors = record.FindMember("Errors");
  if (errors == record.MemberEnd() || !errors->value.IsArray()) return false;
  bool any = false;
  for (const auto& error : errors->value.GetArray()) {
    if (!error.IsObject()) continue;
    any = true;
    // Gives an empty string for a missing or non-string member. The length is passed along so that
    // a zero byte inside the text does not cut it short.
    auto text = [&](const char* name) {
      const auto member = error.FindMember(name);
      return member != error.MemberEnd() && member->value.IsString()
                 ? std::string(member->value.GetString(), member->value.GetStringLength())
                 : std::string();
    };
    const std::string field = text("Field");
    // Field "Age" with message "missing" is counted as "Age: missing"; without a field the key is
    // just "missing".
    ++messages[field.empty() ? text("Message") : field + ": " + text("Message")];
  }
  return any;
}

void WriteCounts(std::ostream& out, const std::string& title,
                 const std::map<std::string, std::size_t>& counts, std::size_t limit) {
  out << title << ":";
  if (counts.empty()) {
    out << " none\n";
    return;
  }
  out << "\n";
  // A map cannot be ordered by its values, so the pairs are copied out. They arrive in name order,
  // which the stable sort keeps among equal counts.
  std::vector<std::pair<std::string, std::size_t>> sorted(counts.begin(), counts.end());
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  if (sorted.size() > limit) sorted.resize(limit);
  for (const auto& [name, count] : sorted) {
    std::string figure = std::to_string(count);
    // Right-aligns to eight places: 42 gets six spaces in front, and a figure of eight digits or
    // more is printed whole.
    if (figure.size() < 8) figure.insert(0, 8 - figure.size(), ' ');
    out << figure << "  " << name << "\n";
  }
}

// Counts as lines "<tag> <count> <length>:<name>"; names may hold any byte.
void PutCounts(std::string& out, char tag, const std::map<std::string, std::size_t>& counts) {
  // The length tells Merge where a name ends, even if it holds a colon or a newline. Tag h, count
  // 12 and name abc give "h 12 3:abc".
  for (const auto& [name, count] : counts) {
    out += tag;
    out += " " + std::to_string(count) + " " + std::to_string(name.size()) + ":" + name + "\n";
  }
}

// Uses the same shape as a named count, with an empty name, so that Merge needs a single parser.
void PutCount(std::string& out, char tag, std::size_t count) {
  out += tag;
  out += " " + std::to_string(count) + " 0:\n";
}

std::string Plural(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// "0.42 s" under a minute, else the clock's "2:03" or "1:02:03".
std::string Elapsed(double seconds) {
  if (seconds >= 60) return ClockText(seconds);
  char text[32];
  std::snprintf(text, sizeof(text), "%.2f s", seconds);
  return text;
}

}  // namespace

std::string ClockText(double seconds) {
  // Drops the fraction, so 123.9 gives 2:03, while 3723 gives 1:02:03. Hours are not wrapped into
  // days. REQUIRES: seconds not negative, as the conversion to unsigned is undefined for -1 and
  // below.
  const auto total = static_cast<std::uint64_t>(seconds);
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof(text), "%" PRIu64 ":%02" PRIu64 ":%02" PRIu64, total / 3600, total / 60 % 60,
                  total % 60);
  } else {
    std::snprintf(text, sizeof(text), "%" PRIu64 ":%02" PRIu64, total / 60, total % 60);
  }
  return text;
}

const char* UnitName(RowUnit unit) { return unit == RowUnit::kCsvRows ? "rows" : "lines"; }

// The tags must match the cases in Merge, which stops at a tag it does not know and ignores
// everything after it. A new counter therefore needs a line here and a case there. The order of
// the lines does not matter, since all are added by tag.
std::string RunSummary::Serialize() const {
  std::string out;
  PutCount(out, 'n', rows_);
  PutCount(out, 'w', rows_with_errors_);
  PutCount(out, 'e', episodes_);
  PutCount(out, 'v', valid_);
  PutCount(out, 'i', invalid_);
  PutCount(out, 'r', rejected_);
  PutCount(out, 't', too_large_);
  PutCount(out, 'f', failed_);
  PutCount(out, 'I', impact_spells_);
  PutCount(out, 'g', impact_regroupings_);
  PutCount(out, 'u', impact_not_computed_);
  PutCount(out, 'F', impact_failed_);
  PutCounts(out, 'h', hrgs_);
  PutCounts(out, 'm', messages_);
  PutCounts(out, 'x', rejections_);
  PutCounts(out, 'y', failure_reasons_);
  return out;
}

// Adds to the counts already held and takes one line off the front per pass. Lines read before a
// stop stay counted.
void RunSummary::Merge(std::string_view text) {
  while (text.size() > 2) {
    const char tag = text[0];
    const auto space = text.find(' ', 2);
    // A missing space makes this search start at npos and fail too, so both can be checked
    // together. For "h 12 3:abc" the space is at 4 and the colon at 6.
    const auto colon = text.find(':', space);
    if (space == std::string_view::npos || colon == std::string_view::npos) return;
    const std::size_t count = std::stoull(std::string(text.substr(2, space - 2)));
    const std::size_t length = std::stoull(std::string(text.substr(space + 1, colon - space - 1)));
    if (text.size() < colon + 1 + length + 1) return;
    const std::string name(text.substr(colon + 1, length));
    // Removes the line with its newline: 6 + 1 + 3 + 1 = 11 characters for the example above.
    text.remove_prefix(colon + 1 + length + 1);
    switch (tag) {
      case 'n': rows_ += count; break;
      case 'w': rows_with_errors_ += count; break;
      case 'e': episodes_ += count; break;
      case 'v': valid_ += count; break;
      case 'i': invalid_ += count; break;
      case 'r': rejected_ += count; break;
      case 't': too_large_ += count; break;
      case 'f': failed_ += count; break;
      case 'I': impact_spells_ += count; break;
      case 'g': impact_regroupings_ += count; break;
      case 'u': impact_not_computed_ += count; break;
      case 'F': impact_failed_ += count; break;
      case 'y': failure_reasons_[name] += count; break;
      case 'h': hrgs_[name] += count; break;
      case 'm': messages_[name] += count; break;
      case 'x': rejections_[name] += count; break;
      default: return;
    }
  }
}

void RunSummary::AddResponse(std::string_view response, std::size_t rows, bool row_per_episode) {
  const host::ParsedJson answer(response);
  AddResponse(answer, rows, row_per_episode);
}

void RunSummary::AddResponse(const host::ParsedJson& answer, std::size_t rows, bool row_per_episode) {
  // Counted before the answer is looked at, so that the rows of an unreadable one are in the total
  // too.
  rows_ += rows;
  const rapidjson::Document& document = answer.document();
  if (!answer.object()) {
    ++invalid_;
    rows_with_errors_ += rows;  // its rows say that the answer could not be read
    return;
  }
  const auto success = document.FindMember("Success");
  // Anything but a boolean true, a missing member included, makes the spell invalid.
  const bool valid = success != document.MemberEnd() && success->value.IsBool() && success->value.GetBool();
  ++(valid ? valid_ : invalid_);
  // Called for its tally as well as its result: messages of the spell and of its episodes go into
  // the same map.
  const bool spell_errors = CountErrors(document, messages_);
  const auto episodes = document.FindMember("Episodes");
  const bool listed = episodes != document.MemberEnd() && episodes->value.IsArray();
  std::size_t answered = 0;
  std::size_t episodes_with_errors = 0;
  if (listed) {
    for (const auto& episode : episodes->value.GetArray()) {
      // Counts entries that are not objects too, so that the comparison with `rows` below uses the
      // full length of the list.
      ++answered;
      if (!episode.IsObject()) {
        ++episodes_with_errors;
        continue;
      }
      if (CountErrors(episode, messages_)) ++episodes_with_errors;
      const auto hrg = episode.FindMember("HRG");
      if (hrg != episode.MemberEnd() && hrg->value.IsString()) {
        ++hrgs_[std::string(hrg->value.GetString(), hrg->value.GetStringLength())];
      }
    }
  }
  // Here the rows together describe one spell, so they are all marked when anything in it has an
  // error: three rows with one bad episode add 3.
  if (!row_per_episode) {
    episodes_ += answered;
    if (spell_errors || episodes_with_errors > 0) rows_with_errors_ += rows;
    return;
  }
  episodes_ += rows;
  // Rows the answer does not match one for one all tell that it could not be used.
  if (spell_errors || answered != rows) {
    rows_with_errors_ += rows;
  } else {
    rows_with_errors_ += episodes_with_errors;
  }
}

// For a single row that was not sent. None of the four spell outcomes is raised, which keeps it
// out of the "sent" figure in Write.
void RunSummary::AddRejected(const std::string& reason) {
  ++rows_;
  ++rows_with_errors_;
  ++rejected_;
  ++rejections_[reason];
}

// No episode list is at hand here, so episodes are counted only when every row stands for one.
void RunSummary::AddTooLarge(std::size_t rows, bool row_per_episode) {
  rows_ += rows;
  if (row_per_episode) episodes_ += rows;
  rows_with_errors_ += rows;
  ++too_large_;
}

// Counts like AddTooLarge, and also keeps the reason for a list of its own in the report.
void RunSummary::AddFailure(const std::string& reason, std::size_t rows, bool row_per_episode) {
  rows_ += rows;
  if (row_per_episode) episodes_ += rows;
  rows_with_errors_ += rows;
  ++failed_;
  ++failure_reasons_[reason];
}

// Called once per spell. One that was not computed still counts in impact_spells_, so the "not
// computed" figure in the report is a part of the spell figure, not an addition to it.
void RunSummary::AddImpact(std::size_t regroupings, bool computed, std::size_t library_failures) {
  ++impact_spells_;
  impact_regroupings_ += regroupings;
  if (!computed) ++impact_not_computed_;
  impact_failed_ += library_failures;
}

void RunSummary::Write(std::ostream& out, RowUnit unit, double seconds, std::size_t top_hrgs) const {
  const bool csv = unit == RowUnit::kCsvRows;
  const char* rows = UnitName(unit);
  const std::string Rows = csv ? "Rows" : "Lines";
  out << Rows << " read: " << rows_ << (csv ? " (CSV rows, the header aside)" : " (JSON Lines)") << "\n";
  // The four outcomes exclude one another, as a call to AddResponse, AddTooLarge or AddFailure
  // raises exactly one of them; their sum is the number of spells.
  out << "Spells: " << (valid_ + invalid_ + too_large_ + failed_) << " sent, " << Plural(episodes_, "episode", "episodes")
      << " (valid " << valid_ << ", invalid " << invalid_;
  if (too_large_ > 0) out << ", response too large " << too_large_;
  if (failed_ > 0) out << ", failed in the library " << failed_;
  out << ")\n";
  out << Rows << " with errors: " << rows_with_errors_;
  if (rejected_ > 0) out << " (" << rejected_ << " not sent)";
  out << "\n";
  char rate[64];
  // A run of zero seconds shows a rate of 0 instead of dividing by zero.
  std::snprintf(rate, sizeof(rate), "%.0f", seconds > 0 ? static_cast<double>(rows_) / seconds : 0.0);
  out << "Time: " << Elapsed(seconds) << ", " << rate << " " << rows << " per second\n";
  if (impact_spells_ > 0) {
    out << "Impact: " << Plural(impact_regroupings_, "regrouping", "regroupings") << " for "
        << Plural(impact_spells_, "spell", "spells");
    if (impact_not_computed_ > 0) out << "; not computed for " << Plural(impact_not_computed_, "spell", "spells");
    if (impact_failed_ > 0) out << "; " << impact_failed_ << " failed in the library";
    out << "\n";
  }
  WriteCounts(out, "Most frequent HRGs", hrgs_, top_hrgs);
  // The map's own size as the limit prints every message, whereas the HRGs above stop at
  // `top_hrgs`.
  WriteCounts(out, "Errors by message", messages_, messages_.size());
  // This list and the next are left out when empty, while the two above print "none".
  if (!rejections_.empty()) WriteCounts(out, Rows + " not sent, by reason", rejections_, rejections_.size());
  if (!failure_reasons_.empty()) {
    WriteCounts(out, "Failed in the library, by reason", failure_reasons_, failure_reasons_.size());
  }
}

}  // namespace velmar::cli
