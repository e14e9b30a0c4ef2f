#include "modes/nac/nac_processor.h"

#include <string>
#include <utility>
#include <vector>

#include "modes/not_initialised.h"
#include "record/grouping_error.h"
#include "record/trace.h"
#include "stages/stage_support.h"

namespace velmar {
namespace {

constexpr char kNotInitialised[] = "NAC Processor has not been initalised";

}  // namespace

NACProcessor::NACProcessor() : unbundled_(CareSetting::kOutpatient) {}

NACProcessor::~NACProcessor() = default;

bool NACProcessor::Initialise(const ReferenceData& data) {
  Reset();
  validator_ = std::make_unique<EpisodeValidator>(data.validation_lists());
  for (const char* name : {"Age", "SEX", "MAINSPEF", "TRETSPEF", "FIRSTATT"}) {
    validator_->AddItem(name, name, 0);
  }
  validator_->AddItem("Procedure", "OPCS", 1);

  if (!InitialiseStages(data)) {
    std::string error = std::move(initialise_error_);
    Reset();
    initialise_error_ = std::move(error);
    return false;
  }
  reference_data_ = &data;
  output_episode_fields_ = {"HRG", "GroupingMethodFlag", "DGVP", "ALT_HRG", "UnbundledHRG"};
  output_spell_fields_.clear();
  input_episode_fields_ = {"Age", "SEX", "MAINSPEF", "TRETSPEF", "FIRSTATT", "Procedure"};
  input_spell_fields_.clear();
  return true;
}

bool NACProcessor::InitialiseStages(const ReferenceData& data) {
  const auto fail = [this](const std::string& error) {
    initialise_error_ = error;
    return false;
  };
  if (!supplementary_lists_.Bind(data)) return fail(supplementary_lists_.error());
  std::string why;
  if (!evaluator_.PrepareLists(data, &why)) return fail(why);
  if (!code_delete_.Initialise(evaluator_, supplementary_lists_, data)) {
    return fail(code_delete_.error());
  }
  if (!unbundled_.Initialise(evaluator_, supplementary_lists_, data)) {
    return fail(unbundled_.error());
  }
  if (!spc_.Initialise(evaluator_, data)) return fail(spc_.error());
  if (!procedure_core_.Initialise(evaluator_, data)) return fail(procedure_core_.error());
  if (!attendance_hrg_.Initialise(evaluator_, data)) return fail(attendance_hrg_.error());
  if (!alt_hrg_.Initialise(evaluator_, data)) return fail(alt_hrg_.error());
  return true;
}

void NACProcessor::Reset() {
  validator_.reset();
  supplementary_lists_.Reset();
  code_delete_.Reset();
  unbundled_.Reset();
  spc_.Reset();
  procedure_core_.Reset();
  attendance_hrg_.Reset();
  alt_hrg_.Reset();
  // The evaluator's list pointers are rebound by the next Initialise and never read
  // before it: every stage that reads them has just been reset.
  reference_data_ = nullptr;
  initialise_error_.clear();
}

bool NACProcessor::Group(SpellData& spell) {
  spell.spell.valid = false;
  if (reference_data_ == nullptr) {
    FailNotInitialised(spell, /*with_flag=*/true);
    spell.spell.errors.push_back(GroupingError::Plugin("PLUGIN", kNotInitialised));
    return false;
  }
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

  code_delete_.Apply(episode);
  if (!unbundled_.Group(episode)) ok = false;
  spc_.Group(episode);
  procedure_core_.Group(episode);
  attendance_hrg_.Group(episode);
  alt_hrg_.Group(episode);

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
  if (validator_ == nullptr) return false;
  TraceStage stage(episode, "ValidateEpisode");
  StageList(episode, "Diagnosis");
  StageList(episode, "DiagnosisCC");
  for (std::string& code : StageList(episode, "Procedure")) {
    for (char& c : code) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return validator_->Validate(episode);
}

}  // namespace velmar
