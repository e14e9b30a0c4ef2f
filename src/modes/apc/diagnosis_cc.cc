/*
 * Builds the list of diagnoses that count alongside the primary one, dropping those that merely
 * restate or refine it.
 */
#include "modes/apc/diagnosis_cc.h"

#include <string>
#include <string_view>
#include <vector>

#include "record/trace.h"
#include "stages/stage_support.h"

namespace velmar {
namespace {

// With primary "E110", a secondary "E119" is dropped for its "9" and a repeated "E110" for its
// equal ending, while "E112" stays. Blank values are too short to match, so they are kept.
bool RefinesPrimary(std::string_view primary, std::string_view secondary) {
  if (secondary.size() <= 3) return false;
  if (primary.substr(0, 3) != secondary.substr(0, 3)) return false;
  if (secondary[3] == '9') return true;
  // Only a primary of at least three characters can share the first three.
  return primary.substr(3) == secondary.substr(3);
}

}  // namespace

void BuildDiagnosisCC(DataRecord& record) {
  TraceStage stage(record, "BuildDiagnosisCC");
  const std::vector<std::string>& diagnoses = StageList(record, "Diagnosis");
  std::vector<std::string>& cc = StageList(record, "DiagnosisCC");
  if (diagnoses.empty()) return;
  const std::string_view primary = diagnoses.front();
  cc.reserve(cc.size() + diagnoses.size());
  cc.push_back(diagnoses.front());
  for (std::size_t i = 1; i < diagnoses.size(); ++i) {
    if (!RefinesPrimary(primary, diagnoses[i])) cc.push_back(diagnoses[i]);
  }
}

}  // namespace velmar
