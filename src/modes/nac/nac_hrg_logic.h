// The attendance HRG of an outpatient consultation, chosen in this order: the procedure
// HRG ("ProcHRG") when the core procedure stage found one; else the HRG of an assessment
// procedure (a code beginning "X62"); else a global exception; else the consultation HRG,
// by whether it was a first attendance and whether a multi-professional team was recorded.
#pragma once

#include <string>

#include "record/data_record.h"
#include "refdata/code_list.h"
#include "refdata/reference_data.h"
#include "refdata/trigger_map.h"
#include "rules/rule_evaluator.h"

namespace velmar {

class NACHRGLogic {
 public:
  NACHRGLogic() = default;
  NACHRGLogic(const NACHRGLogic&) = delete;
  NACHRGLogic& operator=(const NACHRGLogic&) = delete;

  // Binds `evaluator`, the CodeList "ProcHier" and the "Core1"/"OPCS" and "Core5"/"Default"
  // trigger maps of `data` (a "Core5"/"Default" without the value "0" is fine: no
  // exception then matches). None is owned; all must outlive this stage's use. On failure
  // nothing stays bound and error() says what was missing.
  // REQUIRES: called once, on a stage built empty.
  bool Initialise(const RuleEvaluator& evaluator, const ReferenceData& data);

  bool initialised() const { return evaluator_ != nullptr; }
  // Why the last Initialise failed; empty after success.
  const std::string& error() const { return error_; }

  // Sets "HRG" and "GroupingMethodFlag":
  // - a record that already has errors: "UZ01Z", "U";
  // - a non-empty "ProcHRG": that, "P";
  // - else the "X62" value of "Procedure" with the highest "ProcHier" rank (the earlier of
  //   equal ranks; unranked values never) whose "Core1"/"OPCS" entry matches (dominant
  //   procedure option off): the entry's HRG, "P", and "HRG_ERROR" set to a second code
  //   beginning "UZ";
  // - else the first matching global exception ("Core5"/"Default"/"0"): its HRG, "G";
  // - else the consultation HRG by "FIRSTATT" ("3" WF01D, "4" WF01C, "1" WF01B, anything
  //   else WF01A), the "WF02" form when a value of "Procedure" is exactly "X622" or "X623";
  //   flag "O".
  // Does nothing when not initialised. Adds no errors.
  void Group(DataRecord& record) const;

 private:
  // The assessment procedure's entry; false when there is none or nothing matches.
  bool GroupAssessment(DataRecord& record) const;
  bool GroupException(DataRecord& record) const;
  static void GroupConsultation(DataRecord& record);

  const RuleEvaluator* evaluator_ = nullptr;       // the mode's; not owned
  const CodeList* hierarchy_ = nullptr;            // "ProcHier"; into the ReferenceData
  const TriggerMap* procedure_triggers_ = nullptr;  // "Core1"/"OPCS"
  const TriggerMap* exception_triggers_ = nullptr;  // "Core5"/"Default"
  std::string error_;
};

}  // namespace velmar
