// The programme budgeting category ("PBC") of an episode or a spell, from its primary
// diagnosis through the "PBC1" / "ICD" trigger entries.
#pragma once

#include <string>

#include "record/data_record.h"
#include "refdata/reference_data.h"
#include "refdata/trigger_map.h"
#include "rules/rule_evaluator.h"

namespace velmar {

class PBCLogic {
 public:
  // What the category is keyed by: an episode's first "Diagnosis", or a spell's "PDiag".
  enum class Key { kFirstDiagnosis, kPDiag };

  explicit PBCLogic(Key key) : key_(key) {}
  PBCLogic(const PBCLogic&) = delete;
  PBCLogic& operator=(const PBCLogic&) = delete;

  // Binds `evaluator` and the "PBC1" / "ICD" trigger map of `data`; neither is owned and
  // both must outlive this stage's use. On failure nothing stays bound and error() says
  // what was missing.
  // REQUIRES: called once, on a stage built empty.
  bool Initialise(const RuleEvaluator& evaluator, const ReferenceData& data);

  bool initialised() const { return triggers_ != nullptr; }
  // Why the last Initialise failed; empty after success.
  const std::string& error() const { return error_; }

  // Inserts "PBC" (a value already present stays): "PBC" followed by the HRG of the first
  // matching entry of the key's trigger value, else "PBC02U1" (also when not initialised).
  // Creates the key item ("Diagnosis" list or "PDiag") empty when absent.
  void Group(DataRecord& record) const;

 private:
  Key key_;
  const RuleEvaluator* evaluator_ = nullptr;  // not owned
  const TriggerMap* triggers_ = nullptr;      // into the ReferenceData
  std::string error_;
};

}  // namespace velmar
