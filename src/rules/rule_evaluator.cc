/*
 * Searches gate groups in order by running each rule's conditions through the tests of rule_types.
 * FindMatch opens one read-only scope on the record's resolved codes, then either searches
 * directly with prefetching or, when the record carries a trace, hands over to FindMatchTraced.
 * Both loops must visit gates and entries in the same order, or tracing a record could change its
 * result. The supplementary lists bound by PrepareLists are the only state kept between calls.
 */
#include "rules/rule_evaluator.h"

#include <algorithm>

#include "record/trace.h"
#include "refdata/prefetch.h"
#include "rules/rule_description.h"

namespace velmar {
namespace {

// Caps each batch of prefetches, not the search: of 40 entries the first 16 are requested early
// and the other 24 are simply read when the loop reaches them.
constexpr std::size_t kPrefetchedRules = 16;

// The rule's first condition lies within its first line.
void PrefetchRule(const Rule* rule) { VELMAR_PREFETCH(rule); }

// The first groups' gate rules, and the first line of each one's entries, which are read
// as soon as its gate holds.
void PrefetchGroups(const GateGroups& groups) {
  const std::size_t count = std::min(groups.size(), kPrefetchedRules);
  for (std::size_t i = 0; i < count; ++i) {
    VELMAR_PREFETCH(groups[i].entries.data());
    PrefetchRule(groups[i].gate);
  }
}

// Runs only once a gate holds, because the entries of a group whose gate fails are not read.
void PrefetchEntryRules(const GateGroup& group) {
  const std::size_t count = std::min(group.entries.size(), kPrefetchedRules);
  for (std::size_t i = 0; i < count; ++i) PrefetchRule(group.entries[i].rule);
}

}  // namespace

// The pointer overload decides; the null test is repeated only to word the error, so with both
// lists missing it names "Approach".
bool RuleEvaluator::PrepareLists(const ReferenceData& reference_data, std::string* error) {
  const CodeList* approach = reference_data.FindList("Approach");
  if (PrepareLists(approach, reference_data.FindList("Site"))) return true;
  if (error != nullptr) {
    *error = approach == nullptr ? "list \"Approach\" not found" : "list \"Site\" not found";
  }
  return false;
}

bool RuleEvaluator::PrepareLists(const CodeList* approach, const CodeList* site) {
  // Tested before the assignment, so a failed call leaves an earlier binding in place.
  if (approach == nullptr || site == nullptr) return false;
  supplementary_.lists = {approach, site};
  return true;
}

bool RuleEvaluator::FindMatch(DataRecord& record, const GateGroups& groups,
                              bool dominant_procedure, RuleMatch* match) const {
  // Rules only read the record's lists: each is checked against its resolved ids once.
  const ResolvedCodes::ReadOnlyScope read_only(record.resolved);
  // The scope opened above stays open during the traced search, where RuleHolds opens another for
  // each rule, so scopes nest on this path.
  if (record.trace != nullptr) return FindMatchTraced(record, groups, dominant_procedure, match);
  // The rules lie far apart in memory: ask for the next few at once, so that their cache
  // misses overlap instead of following one another.
  PrefetchGroups(groups);
  for (const GateGroup& group : groups) {
    if (!HoldsInScope(record, group.gate, dominant_procedure)) continue;
    PrefetchEntryRules(group);
    for (const TriggerEntry& entry : group.entries) {
      if (HoldsInScope(record, entry.rule, dominant_procedure)) {
        match->group = &group;
        match->entry = &entry;
        return true;
      }
    }
  }
  return false;
}

bool RuleEvaluator::FindMatchTraced(DataRecord& record, const GateGroups& groups,
                                    bool dominant_procedure, RuleMatch* match) const {
  Trace& trace = *record.trace;
  // Borrows the trace by reference, so it must not be kept beyond this call.
  const ListNameOf list_name = [&trace](const CodeList* list) { return trace.ListName(list); };
  trace.BeginMatch(record);
  for (const GateGroup& group : groups) {
    // The verdict is taken before the description is built, and the search branches on it alone.
    const bool gate_holds = RuleHolds(record, group.gate, dominant_procedure);
    trace.Gate(group.gate, gate_holds,
               DescribeRuleEvaluation(record, group.gate, *this, dominant_procedure, list_name));
    if (!gate_holds) continue;
    for (const TriggerEntry& entry : group.entries) {
      const bool holds = RuleHolds(record, entry.rule, dominant_procedure);
      trace.Entry(entry, holds,
                  DescribeRuleEvaluation(record, entry.rule, *this, dominant_procedure, list_name));
      if (holds) {
        match->group = &group;
        match->entry = &entry;
        trace.Chosen(&entry);
        return true;
      }
    }
  }
  // Null reports a search without a match, so both ways out of the search tell the trace their
  // outcome.
  trace.Chosen(nullptr);
  return false;
}

bool RuleEvaluator::RuleHolds(DataRecord& record, const Rule* rule,
                              bool dominant_procedure) const {
  // Callers outside FindMatch hold no scope, and HoldsInScope relies on one being open.
  const ResolvedCodes::ReadOnlyScope read_only(record.resolved);
  return HoldsInScope(record, rule, dominant_procedure);
}

bool RuleEvaluator::HoldsInScope(DataRecord& record, const Rule* rule,
                                 bool dominant_procedure) const {
  if (rule == nullptr) return false;
  for (const RuleCondition& condition : rule->conditions) {
    if (!ConditionHolds(record, condition, dominant_procedure)) return false;
  }
  return true;
}

bool RuleEvaluator::ConditionHolds(DataRecord& record, const RuleCondition& condition,
                                   bool dominant_procedure) const {
  // Only types 0, 1 and 8 receive the dominant procedure flag, and only types 1 and 7 the
  // supplementary lists.
  switch (condition.type) {
    case kDataItemInList:
      return DataItemInList(record, condition, dominant_procedure);
    case kNestedDataItemInList:
      return NestedDataItemInList(record, condition, supplementary_, dominant_procedure);
    case kDGVPInList:
      return DGVPInList(record, condition);
    case kNestedDGVPInList:
      return NestedDGVPInList(record, condition);
    case kTrue:
      return AlwaysTrue(record, condition);
    case kSumListValues:
      return SumListValues(record, condition);
    case kSumDistinctValues:
      return SumDistinctValues(record, condition);
    case kRelDataItemInList:
      return RelDataItemInList(record, condition, supplementary_);
    case kAllDataItemInList:
      return AllDataItemInList(record, condition, dominant_procedure);
    case kNextDataItemInList:
      return NextDataItemInList(record, condition);
    default:
      // Since a rule needs all its conditions, one unknown type makes the whole rule fail.
      return false;
  }
}

}  // namespace velmar
