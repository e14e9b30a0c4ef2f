// Unbundled HRGs from procedure codes: each code of "Procedure" is looked up under the
// unbundling stages (trigger field "OPCS"); the first stage whose entry matches adds its HRG
// to "UnbundledHRG", and the codes behind that entry are blanked in "Procedure" so that the
// procedure stages after this one no longer see them. The admitted form also adds the HRG
// of the treatment specialty under "UNPCC", once per record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "record/data_record.h"
#include "refdata/flat_id_map.h"
#include "refdata/reference_data.h"
#include "refdata/trigger_map.h"
#include "rules/rule_evaluator.h"
#include "stages/care_setting.h"
#include "stages/supplementary_code_lists.h"

namespace velmar {

// Owned by its mode processor, built for the processor's care setting:
// - kAdmitted: the codes are searched under "Uassess", "UChem1", "UChem2", "UDrugs", "URad"
//   and then again under "URadiot1", "URadiot2", "Urehab", "URenal"; only matches of the
//   first five report the "UZ05" and "UZ06" errors; the "UNPCC"/"TRETSPEF" specialty entry
//   is added after the first non-blank code is searched (or at the end when there is none).
// - kOutpatient: one search under all nine stages in that order, every one reporting the
//   errors; no specialty entry.
class UnbundledProcedureStage {
 public:
  explicit UnbundledProcedureStage(CareSetting setting);
  UnbundledProcedureStage(const UnbundledProcedureStage&) = delete;
  UnbundledProcedureStage& operator=(const UnbundledProcedureStage&) = delete;

  // Binds `evaluator`, `lists` and, for every stage searched, its "OPCS" trigger map in
  // `data`; admitted only: the "UNPCC"/"TRETSPEF" map when the stage "UNPCC" exists (a
  // "UNPCC" without "TRETSPEF" fails; no "UNPCC" means no specialty entry). None is owned;
  // all must outlive this stage's use. Fails at the first missing map, with nothing bound
  // and error() naming it.
  // REQUIRES: called once, on a stage built empty.
  bool Initialise(const RuleEvaluator& evaluator, const SupplementaryCodeLists& lists,
                  const ReferenceData& data);

  CareSetting setting() const { return setting_; }
  bool initialised() const { return evaluator_ != nullptr; }
  // Why the last Initialise failed; empty after success.
  const std::string& error() const { return error_; }

  // Takes "Procedure" (created empty when absent), sets "GateTriggerField" to "Procedure"
  // and, for each non-blank code, "GateTriggerPos" to its position before searching it
  // (dominant procedure option off). A match appends to "UnbundledHRG": the HRG, or for
  // "Urehab" the HRG, "*" and "REHABILITATIONDAYS" (1 when absent, blank or "0"); a code
  // containing "+" is appended to "ProcedureOld"; the code, the approach and site codes
  // after it and those its rules point at are blanked. A match with HRG "UZ01Z" appends
  // "UZ01Z", makes the result false and, where the setting reports it, adds the error of
  // its second code "UZ05" (code 11) or "UZ06" (code 12) at the code's position.
  // The admitted specialty entry ("TRETSPEF", created empty when absent) appends its HRG
  // only; "UZ01Z" makes the result false.
  // False when not initialised (record untouched) or an "UZ01Z" entry matched.
  bool Group(DataRecord& record) const;

 private:
  // One unbundling stage and its "OPCS" trigger map (into the ReferenceData).
  struct StageRef {
    std::string_view name;  // a string literal
    const TriggerMap* map = nullptr;
    bool day_count = false;      // "Urehab": the HRG carries "REHABILITATIONDAYS"
    bool report_errors = false;  // matches add the "UZ05"/"UZ06" errors
    std::uint16_t bit = 0;       // the stage's bit in held_by_
  };
  using Stages = std::vector<StageRef>;

  // Searches the code at `position` under `stages` in order and records the first match.
  // False when it recorded an "UZ01Z" entry. `resolved` is `codes` resolved in the maps'
  // SymbolTable; resolved again when a match blanked codes.
  bool Search(DataRecord& record, std::vector<std::string>& codes, ResolvedList& resolved,
              std::size_t position, const Stages& stages) const;
  // The "UNPCC" entry of "TRETSPEF"; false when it was "UZ01Z".
  bool AddSpecialty(DataRecord& record) const;

  CareSetting setting_;
  const RuleEvaluator* evaluator_ = nullptr;       // the mode's; not owned
  const SupplementaryCodeLists* lists_ = nullptr;  // the mode's; not owned
  Stages first_;                                   // every stage when outpatient
  Stages second_;                                  // admitted only
  const TriggerMap* specialty_ = nullptr;          // "UNPCC"/"TRETSPEF"; may be null
  // Code id to the bits of the stages whose maps hold it: most codes are in none, and a
  // lookup per stage is a cache miss each. Keyed by the ids of the first stage's map; used
  // only when every stage's map has the same SymbolTable (held_by_usable_).
  FlatIdMap<std::uint16_t> held_by_;
  bool held_by_usable_ = false;
  std::string error_;
};

}  // namespace velmar
