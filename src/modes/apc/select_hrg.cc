/*
 * Picks one HRG from a fixed, ranked table of candidate items and writes it with the flag of its
 * source. SelectHRG first lets Choose decide without changing the record, then has TraceChoice
 * explain the decision if a trace is attached, and only then writes. The Outcome passed between
 * them holds indexes into the table, with the table's size meaning none. A last step fills in an
 * error HRG when the record would otherwise end without one.
 */
#include "modes/apc/select_hrg.h"

#include <string>
#include <string_view>

#include "record/trace.h"
#include "refdata/item_name.h"

namespace velmar {
namespace {

struct Candidate {
  ItemName item;  // hashed where it is written
  std::string_view flag;
};

// In the order they outrank one another; "DiagHRG" last.
constexpr Candidate kCandidates[] = {
    {"TraumaHRG", "M"}, {"BurnHRG", "B"}, {"ProcHRG", "P"}, {"ExceptHRG", "G"}, {"DiagHRG", "D"}};
constexpr std::size_t kCandidateCount = std::size(kCandidates);

// The emptiness test must come first, because front() on an empty view is undefined.
bool IsErrorHrg(std::string_view hrg) { return !hrg.empty() && hrg.front() == 'U'; }

// Where the choice ended: the candidate that won, or why none did.
struct Outcome {
  std::size_t winner = kCandidateCount;  // kCandidateCount: none
  std::size_t blocker = kCandidateCount;  // the first error HRG, when one blocked the choice
};

Outcome Choose(const DataRecord& record) {
  std::string_view values[kCandidateCount];
  for (std::size_t i = 0; i < kCandidateCount; ++i) {
    const std::string* value = record.FindItem(kCandidates[i].item);
    // An absent item leaves its view empty, so absent and empty candidates are treated alike
    // below.
    if (value != nullptr) values[i] = *value;
  }
  // An error HRG among the ranked candidates blocks the choice, whichever comes first.
  for (std::size_t i = 0; i < kCandidateCount; ++i) {
    // This full pass has to finish before a winner is sought. With "TraumaHRG" holding "VA10A" and
    // "DiagHRG" holding "UZ01Z", the answer is winner 5 (none) and blocker 4, although the first
    // candidate is usable.
    if (IsErrorHrg(values[i])) return {kCandidateCount, i};
  }
  for (std::size_t i = 0; i < kCandidateCount; ++i) {
    if (!values[i].empty()) return {i, kCandidateCount};
  }
  return {};
}

std::string Quoted(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted.append(1, '"').append(text).append(1, '"');
  return quoted;
}

// Tells the trace which candidates there were and what decided among them.
void TraceChoice(DataRecord& record, bool had_errors, const Outcome& outcome) {
  Trace::Candidate candidates[kCandidateCount];
  std::string order;
  for (std::size_t i = 0; i < kCandidateCount; ++i) {
    // Keeps pointers to the record's own values, so the record's items must not change before the
    // Choice call below.
    candidates[i] = {kCandidates[i].item, record.FindItem(kCandidates[i].item),
                     kCandidates[i].flag};
    order += (i == 0 ? "" : ", ") + std::string(kCandidates[i].item);
  }
  const auto value = [&](std::size_t i) {
    return candidates[i].hrg == nullptr ? std::string_view() : std::string_view(*candidates[i].hrg);
  };
  std::string rule;
  std::string reason;
  std::string_view chosen;
  // The branches follow the order in which SelectHRG decides. Record errors come first because
  // Choose was then not run, and the outcome alone would look like "all-empty".
  if (had_errors) {
    rule = "record-has-errors";
    reason = "the record has " + std::to_string(record.errors.size()) +
             (record.errors.size() == 1 ? " error" : " errors") + ": no candidate is chosen";
  } else if (outcome.blocker < kCandidateCount) {
    rule = "error-hrg";
    reason = std::string(kCandidates[outcome.blocker].item) + " " + Quoted(value(outcome.blocker)) +
             " is an error HRG (it begins with U): no candidate is chosen";
  } else if (outcome.winner < kCandidateCount) {
    rule = "first-non-empty";
    chosen = kCandidates[outcome.winner].item;
    reason = std::string(chosen) + " " + Quoted(value(outcome.winner)) +
             " is the first candidate that is not empty, in the order " + order + "; flag " +
             std::string(kCandidates[outcome.winner].flag);
    // Names the higher-ranked candidates that were passed over. Winner 2 gives " (TraumaHRG,
    // BurnHRG are empty)", winner 1 uses "is", and winner 0 adds nothing.
    std::string empty;
    for (std::size_t i = 0; i < outcome.winner; ++i) {
      empty += (i == 0 ? "" : ", ") + std::string(kCandidates[i].item);
    }
    if (!empty.empty()) reason += " (" + empty + (outcome.winner == 1 ? " is" : " are") + " empty)";
  } else {
    rule = "all-empty";
    reason = "every candidate is empty: no candidate is chosen";
  }
  const std::string* hrg = record.FindItem("HRG");
  if (chosen.empty()) {
    reason += hrg == nullptr || hrg->empty() ? "; HRG is empty, so it becomes UZ01Z with flag U"
                                             : "; HRG " + Quoted(*hrg) + " stays";
  }
  record.trace->Choice(record, candidates, chosen, rule, reason);
}

}  // namespace

void SelectHRG(DataRecord& record) {
  TraceStage stage(record, "SelectHRG");
  const bool had_errors = !record.errors.empty();
  const Outcome outcome = had_errors ? Outcome{} : Choose(record);
  // Must run before the writes below, since the reason quotes the "HRG" the record arrived with.
  if (record.trace != nullptr) TraceChoice(record, had_errors, outcome);
  if (outcome.winner < kCandidateCount) {
    // The view stays valid while "HRG" is inserted: the map never moves its elements.
    const std::string_view hrg = *record.FindItem(kCandidates[outcome.winner].item);
    record.SetItem("HRG", hrg);
    record.SetItem("GroupingMethodFlag", kCandidates[outcome.winner].flag);
  }
  // Looked up again because the step above may have just set it. A winner is not empty, so this
  // fallback applies only when nothing was chosen; an older "HRG" that stays also keeps its
  // "GroupingMethodFlag" as it was.
  const std::string* hrg = record.FindItem("HRG");
  if (hrg == nullptr || hrg->empty()) {
    record.SetItem("HRG", "UZ01Z");
    record.SetItem("GroupingMethodFlag", "U");
  }
}

}  // namespace velmar
