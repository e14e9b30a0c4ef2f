// The explain trace of one request: the road each record took through its method, written
// as JSON while the method groups. Nothing of it exists unless VelmarExplain asks for it:
// records carry a null Trace* and every hook below is one test of that pointer.
//
// The trace is an array with one entry per record, in the order the method handled them:
//   {"Record":"episode","Index":0,"Id":"E1","Events":[...]}   or   {"Record":"spell",...}
// Events, in the order they happened:
//   {"Event":"Stage","Name":"TraumaLogic","Events":[...]}
//   {"Event":"Lookup","Stage":"Core1","Field":"ICD","Value":"A01","Position":0,
//    "Found":true,"Groups":[{"Gate":"G","Held":true,"GateConditions":[...],
//    "Entries":[{"Rule":"R","HRG":"X","Held":false,"Conditions":[...]},...]},...],
//    "Chosen":{"HRG":"X","SecondCode":""} or null}
//      (each condition of the rule with its definition and what it found on the record:
//      rules/rule_description.h)
//   {"Event":"Choice","Candidates":[{"Item":"TraumaHRG","HRG":"..." or null,"Flag":"M"},...],
//    "Chosen":"ProcHRG" or null,"Rule":"first-non-empty","Reason":"..."}
//      (a choice among the HRGs the stages left; "Rule" is one of "record-has-errors",
//      "error-hrg", "first-non-empty", "all-empty")
//   {"Event":"Write","Item":"HRG","Op":"set","Old":"A" or null,"New":"B"}
//      (lists carry arrays; "Op" is "set" or "insert" as the code wrote the item)
//   {"Event":"Error","Field":..,"Value":..,"Index":..,"Message":..,"Section":..,
//    "Step":"EpisodeValidator","List":"ICD"}   ("List" only when a validation list failed)
//   {"Event":"ErrorRemoved",...the error's members}
// Beside the trace, Descriptions() gives {"<HRG>":"<description>",...} for every HRG the trace
// or the records name that the reference set describes.
// An event about another record than the one being handled carries "Target", for example
// "episode 0" when the spell of one episode writes its result into that episode.
//
// Single-valued items report their writes where the code writes them (SetItem, InsertItem);
// everything else (list items, items written through the maps, errors pushed directly) is
// found by comparing each record with what the trace last saw of it, at every stage
// boundary, and reported as "set" writes and errors of the innermost stage running.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "record/data_record.h"

namespace velmar {

class CodeList;
class ReferenceData;
struct Rule;
struct TriggerEntry;

class Trace {
 public:
  // `data`, when given, names the lists of rule conditions and describes HRGs; it must
  // outlive the trace. Without it, lists go unnamed and Descriptions() is empty.
  explicit Trace(const ReferenceData* data = nullptr);
  ~Trace();
  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;

  // Points every record of `spell` at this trace and remembers their request state. The
  // records must stay where they are until Finish().
  void Attach(SpellData& spell);
  // Reports what changed since the last stage boundary and drops every record pointer.
  // After it only Text() is meaningful.
  void Finish();
  // The trace array as JSON text; complete after Finish().
  std::string_view Text() const;

  // A new trace entry: the method starts handling `record`.
  void BeginRecord(DataRecord& record);
  void BeginStage(DataRecord& record, std::string_view name);
  void EndStage(DataRecord& record);

  // A trigger value about to be looked up; `position` is the value's position in its list
  // item (from 0) or -1 for a single value. `found`: the value has gate groups.
  void Lookup(const DataRecord& record, std::string_view stage, std::string_view field,
              std::string_view value, std::int64_t position, bool found);
  // The rule evaluator's steps through the lookup announced last; BeginMatch opens one
  // without its trigger when nothing was announced.
  void BeginMatch(const DataRecord& record);
  // `conditions`, when not empty, is the JSON array of the rule's conditions
  // (DescribeRuleEvaluation).
  void Gate(const Rule* gate, bool held, std::string_view conditions = {});
  void Entry(const TriggerEntry& entry, bool held, std::string_view conditions = {});
  // Closes the lookup: `entry` is the one chosen, or null.
  void Chosen(const TriggerEntry* entry);

  // One HRG a choice weighed: the item it is read from, its value (null when absent) and
  // the flag it would give.
  struct Candidate {
    std::string_view item;
    const std::string* hrg;
    std::string_view flag;
  };
  // A choice among `candidates` made on `record`: `chosen` names the item that won (empty
  // when none did), `rule` what decided it, `reason` the same in words.
  void Choice(const DataRecord& record, std::span<const Candidate> candidates,
              std::string_view chosen, std::string_view rule, std::string_view reason);

  // The name the reference set gives `list`; empty when unknown.
  std::string_view ListName(const CodeList* list);
  // The descriptions object; complete after Finish(), "{}" without reference data.
  std::string_view Descriptions() const;

  enum class WriteOp { kSet, kInsert };
  // A single-valued item written by the code; `old` is null when the item was absent.
  void Write(const DataRecord& record, std::string_view item, WriteOp op, const std::string* old,
             std::string_view value);
  // An error that `record` just received from a validation step; `list` names the validation
  // list the value failed, or is empty.
  void Error(const DataRecord& record, const GroupingError& error, std::string_view list);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The hooks the grouping code calls. Each is a test of the record's trace pointer when no
// trace is asked for.

// Opens a trace entry for `record`.
inline void TraceRecord(DataRecord& record) {
  if (record.trace != nullptr) record.trace->BeginRecord(record);
}

// One stage of a method, from construction to destruction.
class TraceStage {
 public:
  TraceStage(DataRecord& record, std::string_view name)
      : record_(record.trace != nullptr ? &record : nullptr) {
    if (record_ != nullptr) record_->trace->BeginStage(*record_, name);
  }
  ~TraceStage() {
    if (record_ != nullptr) record_->trace->EndStage(*record_);
  }
  TraceStage(const TraceStage&) = delete;
  TraceStage& operator=(const TraceStage&) = delete;

 private:
  DataRecord* record_;  // null when not tracing
};

// Announces the lookup of `value` under `stage` and trigger `field`; `groups` is what the
// trigger map gave (null when the value is not a trigger).
template <typename Groups>
inline void TraceLookup(const DataRecord& record, std::string_view stage, std::string_view field,
                        std::string_view value, std::int64_t position, const Groups* groups) {
  if (record.trace != nullptr) {
    record.trace->Lookup(record, stage, field, value, position,
                         groups != nullptr && !groups->empty());
  }
}

}  // namespace velmar
