// Answers the question every grouping stage asks of the reference data: which is the first
// trigger entry whose gate rule and own rule both hold for this record?
//
// One per mode processor, prepared in its Initialise and shared by reference with its
// stages. It keeps only non-owning pointers to the supplementary-code lists of the
// ReferenceData, which must outlive it; every scan's state lives in the call, so one
// evaluator serves any number of records, from any number of threads once prepared.
#pragma once

#include <string>

#include "record/data_record.h"
#include "refdata/reference_data.h"
#include "refdata/trigger_map.h"
#include "rules/rule_types.h"

namespace velmar {

// The gate group and entry FindMatch settled on; both point into the GateGroups searched.
struct RuleMatch {
  const GateGroup* group = nullptr;
  const TriggerEntry* entry = nullptr;
};

class RuleEvaluator {
 public:
  RuleEvaluator() = default;
  RuleEvaluator(const RuleEvaluator&) = delete;
  RuleEvaluator& operator=(const RuleEvaluator&) = delete;

  // Binds the CodeLists "Approach" and "Site" of `reference_data` as the supplementary
  // codes, in that order. False, and nothing bound, when either is missing; `error` (when
  // given) then names the first missing list, as in `list "Approach" not found`.
  bool PrepareLists(const ReferenceData& reference_data, std::string* error = nullptr);
  // The same with the lists given directly (for callers that build lists in memory).
  // False, and nothing bound, when either is null. The lists must outlive their use here.
  bool PrepareLists(const CodeList* approach, const CodeList* site);

  // Takes the gate groups in order; within the first group whose gate holds, the first
  // entry whose rule holds is the match. A group whose gate holds but none of whose entries
  // hold lets the search go on. False, and `match` untouched, when nothing matched.
  // `dominant_procedure` is handed to every RuleHolds. Every gate and entry tried, and the
  // entry chosen, go to the record's trace when it has one.
  // REQUIRES: PrepareLists() has returned true; `match` is not null.
  bool FindMatch(DataRecord& record, const GateGroups& groups, bool dominant_procedure,
                 RuleMatch* match) const;

  // A rule holds when all its conditions hold (also when it has none); a null rule never
  // holds. Conditions are evaluated in order up to the first that fails.
  bool RuleHolds(DataRecord& record, const Rule* rule, bool dominant_procedure) const;

  // One condition, dispatched on its type; an unknown type never holds.
  bool ConditionHolds(DataRecord& record, const RuleCondition& condition,
                      bool dominant_procedure) const;

  const SupplementaryCodes& supplementary_codes() const { return supplementary_; }

 private:
  // FindMatch for a record with a trace: the same search, reported step by step.
  bool FindMatchTraced(DataRecord& record, const GateGroups& groups, bool dominant_procedure,
                       RuleMatch* match) const;
  // RuleHolds inside a read-only scope of the record that the caller holds open.
  bool HoldsInScope(DataRecord& record, const Rule* rule, bool dominant_procedure) const;

  SupplementaryCodes supplementary_;
};

}  // namespace velmar
