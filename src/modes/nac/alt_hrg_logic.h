// The alternative HRG of an outpatient attendance: the HRG its main specialty ("MAINSPEF")
// leads to under stage "Core6", written as "ALT_HRG".
#pragma once

#include <string>

#include "record/data_record.h"
#include "refdata/reference_data.h"
#include "refdata/trigger_map.h"
#include "rules/rule_evaluator.h"

namespace velmar {

class AltHRGLogic {
 public:
  AltHRGLogic() = default;
  AltHRGLogic(const AltHRGLogic&) = delete;
  AltHRGLogic& operator=(const AltHRGLogic&) = delete;

  // Binds `evaluator` and the "Core6"/"MAINSPEF" trigger map of `data`; neither is owned
  // and both must outlive this stage's use. On failure nothing stays bound and error()
  // says what was missing.
  // REQUIRES: called once, on a stage built empty.
  bool Initialise(const RuleEvaluator& evaluator, const ReferenceData& data);

  bool initialised() const { return evaluator_ != nullptr; }
  // Why the last Initialise failed; empty after success.
  const std::string& error() const { return error_; }

  // First puts "Procedure" back as it was received: a copy of "ProcedureOld" (both created
  // empty when absent), undoing code merging and unbundling for whatever runs after. Then,
  // for a record without errors, sets "ALT_HRG" to the HRG of the first entry of
  // "MAINSPEF" (created empty when absent) that matches (dominant procedure option off),
  // unless that HRG is exactly "UZ01Z"; otherwise sets "ALT_HRG" to "".
  // True when an alternative HRG was written; false otherwise and when not initialised
  // (record untouched).
  bool Group(DataRecord& record) const;

 private:
  const RuleEvaluator* evaluator_ = nullptr;  // the mode's; not owned
  const TriggerMap* specialties_ = nullptr;   // "Core6"/"MAINSPEF"; into the ReferenceData
  std::string error_;
};

}  // namespace velmar
