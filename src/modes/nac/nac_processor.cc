/*
 * Runs each outpatient attendance through validation and a fixed series of stages that pass their
 * results on through items and lists of the record itself. Initialise must succeed first, as it
 * builds the validator and binds the stages. A failed check does not cut the pass short: the
 * outcome is carried in a flag and settled after the last stage.
 */
#include "modes/nac/nac_processor.h"

#include <string>
#include <utility>
#include <vector>

#include "items/ascii_upper.h"
#include "record/trace.h"
#include "stages/stage_support.h"

namespace velmar {

std::unique_ptr<IModeProcessor> NewNACProcessor() { return std::make_unique<NACProcessor>(); }

NACProcessor::NACProcessor()
    : ModeProcessor(MethodNamed("NAC")), unbundled_(CareSetting::kOutpatient) {}

NACProcessor::~NACProcessor() = default;

bool NACProcessor::Initialise(const ReferenceData& data) {
  validator_ = std::make_unique<EpisodeValidator>(data.validation_lists());
  for (const char* name : {"Age", "SEX", "MAINSPEF", "TRETSPEF", "FIRSTATT"}) {
    validator_->AddItem(name, name, 0);
  }
  validator_->AddItem("Procedure", "OPCS", 1);
  if (!InitialiseStages(data)) return false;
  // Reached only when every stage is bound, so a failed Initialise does not fill the field lists
  // here.
  FillFieldLists();
  return true;
}

bool NACProcessor::InitialiseStages(const ReferenceData& data) {
  // The code lists and the evaluator are prepared before the stages that are handed references to
  // them.
  if (!supplementary_lists_.Bind(data)) return InitialiseFails(supplementary_lists_.error());
  std::string why;
  if (!evaluator_.PrepareLists(data, &why)) return InitialiseFails(why);
  if (!code_delete_.Initialise(evaluator_, supplementary_lists_, data)) {
    return InitialiseFails(code_delete_.error());
  }
  if (!unbundled_.Initialise(evaluator_, supplementary_lists_, data)) {
    return InitialiseFails(unbundled_.error());
  }
  if (!spc_.Initialise(evaluator_, data)) return InitialiseFails(spc_.error());
  if (!procedure_core_.Initialise(evaluator_, data)) {
    return InitialiseFails(procedure_core_.error());
  }
  if (!attendance_hrg_.Initialise(evaluator_, data)) {
    return InitialiseFails(attendance_hrg_.error());
  }
  if (!alt_hrg_.Initialise(evaluator_, data)) return InitialiseFails(alt_hrg_.error());
  return true;
}

bool NACProcessor::Group(SpellData& spell) const {
  // Set first so that a request without episodes stays not valid, although the method still
  // returns true.
  spell.spell.valid = false;
  if (spell.episodes.empty()) return true;

  bool all_valid = true;
  for (DataRecord& episode : spell.episodes) {
    if (!GroupEpisode(episode)) all_valid = false;
  }
  TraceRecord(spell.spell);
  spell.spell.valid = all_valid;
  return true;
}

bool NACProcessor::GroupEpisode(DataRecord& episode) const {
  TraceRecord(episode);
  episode.valid = false;
  bool ok = ValidateEpisode(episode);
  // The procedures as received; the stages below blank and replace codes in "Procedure",
  // and AltHRGLogic puts them back.
  StageList(episode, "ProcedureOld") = StageList(episode, "Procedure");
  episode.SetItem("EpiDur", "0");

  // The order matters: NACHRGLogic reads the "ProcHRG" of the core procedure stage and the merged
  // codes, and AltHRGLogic comes last because it overwrites "Procedure" with the received codes.
  code_delete_.Apply(episode);
  if (!unbundled_.Group(episode)) ok = false;
  spc_.Group(episode);
  procedure_core_.Group(episode);
  attendance_hrg_.Group(episode);
  alt_hrg_.Group(episode);

  // Needed when unbundling failed without an error entry: NACHRGLogic then saw a clean record and
  // may have written an ordinary HRG such as "WF01A", and AltHRGLogic an alternative one, which
  // the next check empties.
  if (!ok) {
    episode.SetItem("HRG", "UZ01Z");
    episode.SetItem("GroupingMethodFlag", "U");
  }
  if (episode.Item("HRG") == "UZ01Z") episode.SetItem("ALT_HRG", "");
  // An "UZ01Z" unbundled entry may come without an error entry; the attendance still
  // failed and is not reported as a success.
  episode.valid = ok && episode.errors.empty();
  return episode.valid;
}

bool NACProcessor::ValidateEpisode(DataRecord& episode) const {
  TraceStage stage(episode, "ValidateEpisode");
  StageList(episode, "Diagnosis");
  StageList(episode, "DiagnosisCC");
  // Done before the checks and before "ProcedureOld" is copied, so the codes put back at the end
  // are upper-cased too.
  for (std::string& code : StageList(episode, "Procedure")) UpperCaseAscii(code);
  return validator_->Validate(episode);
}

}  // namespace velmar
