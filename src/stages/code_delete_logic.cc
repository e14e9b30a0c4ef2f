/*
 * Walks the procedure list once, front to back, and merges codes in place. For each code with
 * combination entries, the evaluator picks the first entry whose rule holds, MarkCodes turns that
 * rule into positions, and those are blanked before the replacement is written. The list never
 * changes length, so the index i stays good throughout, and a replacement is not itself looked up
 * again.
 */
#include "stages/code_delete_logic.h"

#include <cstddef>
#include <string_view>
#include <vector>

#include "record/trace.h"
#include "rules/rule_description.h"
#include "stages/code_marks.h"
#include "stages/stage_support.h"

namespace velmar {

bool CodeDeleteLogic::Initialise(const RuleEvaluator& evaluator,
                                 const SupplementaryCodeLists& lists,
                                 const ReferenceData& data) {
  // Only their presence matters here; the marking reads them through `lists`.
  if (BindList(data, "Approach", &error_) == nullptr) return false;
  if (BindList(data, "Site", &error_) == nullptr) return false;
  evaluator_ = &evaluator;
  lists_ = &lists;
  // This is the pointer initialised() tests, so it is set only after both lists were found.
  combinations_ = &data.combinations();
  return true;
}

bool CodeDeleteLogic::Apply(DataRecord& record) const {
  if (!initialised()) return false;
  TraceStage stage(record, "CodeDeleteLogic");
  std::vector<std::string>& codes = StageList(record, "Procedure");
  record.SetItem("GateTriggerField", "Procedure");
  CodeMarks marks;
  ResolvedList resolved = record.Resolve(codes, combinations_->symbols());
  for (std::size_t i = 0; i < codes.size(); ++i) {
    // A blank (also one left by an earlier merge) has no entries: blank codes are not
    // loaded into the table.
    const std::vector<TriggerEntry>* found = resolved.Find(*combinations_, i);
    if (found == nullptr || found->empty()) continue;
    SetPositionItem(record, "GateTriggerPos", i);
    TraceLookup(record, "Combination", "Procedure", codes[i], static_cast<std::int64_t>(i),
                found);
    const TriggerEntry* chosen = nullptr;
    for (const TriggerEntry& entry : *found) {
      // An entry without a rule never holds here.
      const bool holds = entry.rule != nullptr && evaluator_->RuleHolds(record, entry.rule, false);
      if (record.trace != nullptr) {
        Trace& trace = *record.trace;
        record.trace->Entry(entry, holds,
                            DescribeRuleEvaluation(record, entry.rule, *evaluator_, false,
                                                   [&trace](const CodeList* list) {
                                                     return trace.ListName(list);
                                                   }));
      }
      if (holds) {
        chosen = &entry;
        break;
      }
    }
    if (record.trace != nullptr) record.trace->Chosen(chosen);
    if (chosen == nullptr) continue;
    marks.resize(codes.size());
    // MarkCodes only adds bits, so those of an earlier merge must go first or they would blank
    // codes this rule does not point at.
    marks.reset();
    MarkCodes(*lists_, i, chosen->rule, codes, marks, false);
    for (std::size_t p = marks.find_first(); p != CodeMarks::npos; p = marks.find_next(p)) {
      codes[p].clear();
    }
    // Written after the blanking, since the rule may also point at position i.
    codes[i] = chosen->hrg;  // the replacement code
    // The ids must follow the changed values: if position 0 blanks position 1, the old ids would
    // still find entries for 1.
    resolved = record.Resolve(codes, combinations_->symbols());
  }
  return true;
}

}  // namespace velmar
