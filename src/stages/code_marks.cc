#include "stages/code_marks.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace velmar {
namespace {

using Codes = std::vector<std::string>;

bool Listed(const RuleCondition& condition, std::string_view code) {
  return condition.list != nullptr && Contains(*condition.list, code);
}

// The number `condition`'s list gives `code`, or nullptr.
const std::int32_t* NumberOf(const RuleCondition& condition, std::string_view code) {
  return condition.list == nullptr ? nullptr : FindNumber(*condition.list, code);
}

bool HasNumber(const RuleCondition& condition, std::string_view code, std::int32_t number) {
  const std::int32_t* found = NumberOf(condition, code);
  return found != nullptr && *found == number;
}

// Index range [begin, end) of positions first..last (1-based, inclusive), clipped to the
// codes present.
struct Window {
  std::size_t begin = 0;
  std::size_t end = 0;
};

Window WindowOf(const RuleCondition& condition, std::size_t size) {
  const std::int64_t first = std::max<std::int64_t>(condition.first, 1);
  const std::int64_t last =
      std::min<std::int64_t>(condition.last, static_cast<std::int64_t>(size));
  if (last < first) return {};
  return {static_cast<std::size_t>(first - 1), static_cast<std::size_t>(last)};
}

// Listed codes within the window. With `follow_all`, the first listed main code takes the
// approach and site codes after it along (past the window's end), and the scan ends at the
// first other code after them.
void MarkInList(const SupplementaryCodeLists& lists, const RuleCondition& condition,
                const Codes& codes, CodeMarks& marks, bool follow_all) {
  const Window window = WindowOf(condition, codes.size());
  std::size_t i = window.begin;
  for (; i < window.end; ++i) {
    if (!Listed(condition, codes[i])) continue;
    marks.set(i);
    if (follow_all && !lists.IsApproachOrSite(codes[i])) break;
  }
  if (i >= window.end) return;
  for (++i; i < codes.size() && lists.IsApproachOrSite(codes[i]); ++i) marks.set(i);
}

// A main code (number 1) and the approach and site codes after it that qualify it (number
// 2, or any with `follow_all`), as long as no other code inside the window follows them.
void MarkNested(const SupplementaryCodeLists& lists, const RuleCondition& condition,
                const Codes& codes, CodeMarks& marks, bool follow_all) {
  const Window window = WindowOf(condition, codes.size());
  CodeMarks own(codes.size());
  std::int32_t expected = 1;
  for (std::size_t i = window.begin; i < window.end; ++i) {
    const std::string& code = codes[i];
    if (expected == 2) {
      if (!lists.IsApproachOrSite(code)) {
        own.reset();
        expected = 1;
      } else if (follow_all || HasNumber(condition, code, 2)) {
        own.set(i);
      }
    }
    if (expected == 1 && HasNumber(condition, code, 1)) {
      own.set(i);
      expected = 2;
    }
    if (expected > condition.threshold) break;
  }
  marks |= own;
}

// The first listed approach or site code right after the trigger (any, with `follow_all`).
void MarkRelative(const SupplementaryCodeLists& lists, const RuleCondition& condition,
                  std::size_t trigger_index, const Codes& codes, CodeMarks& marks,
                  bool follow_all) {
  for (std::size_t i = trigger_index + 1; i < codes.size(); ++i) {
    if (!lists.IsApproachOrSite(codes[i])) return;
    if (follow_all || Listed(condition, codes[i])) {
      marks.set(i);
      return;
    }
  }
}

void MarkNext(const RuleCondition& condition, std::size_t trigger_index, const Codes& codes,
              CodeMarks& marks, bool follow_all) {
  const std::size_t next = trigger_index + 1;
  if (next < codes.size() && (follow_all || Listed(condition, codes[next]))) marks.set(next);
}

}  // namespace

void MarkCodes(const SupplementaryCodeLists& lists, std::size_t trigger_index,
               const Rule* rule, const Codes& codes, CodeMarks& marks, bool follow_all) {
  if (!lists.bound() || rule == nullptr) return;
  for (const RuleCondition& condition : rule->conditions) {
    if (condition.item() != "Procedure") continue;
    switch (condition.type) {
      case kDataItemInList:
        MarkInList(lists, condition, codes, marks, follow_all);
        break;
      case kNestedDataItemInList:
        MarkNested(lists, condition, codes, marks, follow_all);
        break;
      case kRelDataItemInList:
        MarkRelative(lists, condition, trigger_index, codes, marks, follow_all);
        break;
      case kNextDataItemInList:
        MarkNext(condition, trigger_index, codes, marks, follow_all);
        break;
      default:
        // The other types test the record as a whole and point at no position.
        break;
    }
  }
}

void DeleteTriggerCodes(const SupplementaryCodeLists& lists, std::size_t trigger_index,
                        const GateGroup& gate_group, const TriggerEntry& entry, Codes& codes) {
  if (!lists.bound() || trigger_index >= codes.size()) return;
  CodeMarks marks(codes.size());
  MarkCodes(lists, trigger_index, gate_group.gate, codes, marks, true);
  MarkCodes(lists, trigger_index, entry.rule, codes, marks, true);
  marks.set(trigger_index);
  for (std::size_t i = trigger_index + 1; i < codes.size(); ++i) {
    if (codes[i].empty()) continue;
    if (!lists.IsApproachOrSite(codes[i])) break;
    marks.set(i);
  }
  for (std::size_t i = marks.find_first(); i != CodeMarks::npos; i = marks.find_next(i)) {
    codes[i].clear();
  }
}

}  // namespace velmar
