/*
 * Runs a spell through the admitted-care stages, first episode by episode and then as a whole. The
 * stages pass data to one another through the named items and lists of the record, so their order
 * matters. Failure travels as the "UZ01Z" HRG: FailRecord writes it, and the spell paths read it
 * back to set the valid flag and to decide on the closing steps. A spell of one episode finishes
 * on that episode's own record; other spells are merged into the spell's record, which then goes
 * through most of the stages again. Group relies on a successful Initialise.
 */
#include "modes/apc/apc_processor.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "items/lenient_number.h"
#include "modes/apc/admission_items.h"
#include "modes/apc/diagnosis_cc.h"
#include "modes/apc/record_access.h"
#include "modes/apc/select_hrg.h"
#include "modes/apc/spell_procedures.h"
#include "record/trace.h"
#include "stages/stage_support.h"

namespace velmar {
namespace {

constexpr std::string_view kErrorHrg = "UZ01Z";

void RegisterEpisodeItems(EpisodeValidator& validator) {
  // A list the reference data lacks leaves its item unchecked; that is not a failure.
  validator.AddItem("Age", "Age", 0, "0");
  validator.AddItem("SEX", "SEX", 0);
  validator.AddItem("ADMISORC", "ADMISORC", 0);
  validator.AddItem("ADMIMETH", "ADMIMETH", 0);
  validator.AddItem("DISDEST", "DISDEST", 0);
  validator.AddItem("DISMETH", "DISMETH", 0);
  validator.AddItem("MAINSPEF", "MAINSPEF", 0);
  validator.AddItem("TRETSPEF", "TRETSPEF", 0);
  validator.AddItem("NEOCARE", "NEOCARE", 1);
  validator.AddItem("Diagnosis", "ICD", 1);
  validator.AddItem("Procedure", "OPCS", 1);
  validator.AddItem("EpiDur", "EpiDur", 0, "0", "", "EpiDurV");
  validator.AddItem("CLASSPAT", "CLASSPAT", 0);
  validator.AddItem("CRITICALCAREDAYS", "EpiDur", 1, "0");
  validator.AddItem("REHABILITATIONDAYS", "EpiDur", 1, "0");
  validator.AddItem("SPCDAYS", "EpiDur", 1, "0");
  validator.AddItem("Id", "EPIORDER", 1);
  validator.AddItem("PROCODET", "", 0);
}

// "SEX", "CLASSPAT", "ADMIMETH" and "ADMISORC" go in through AddConsistentItem, apart from "Id",
// which is registered as a plain item.
void RegisterSpellItems(SpellValidator& validator) {
  validator.AddItem("Id", "");
  for (std::string_view name : {"SEX", "CLASSPAT", "ADMIMETH", "ADMISORC"}) {
    validator.AddConsistentItem(name);
  }
}

// Changes ASCII letters in place and leaves other bytes alone, whatever the locale. The number of
// values and their positions stay the same.
void UpperCase(std::vector<std::string>& values) {
  for (std::string& value : values) {
    for (char& c : value) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
  }
}

bool IsErrorResult(const DataRecord& record) { return ItemIs(record, "HRG", kErrorHrg); }

// Overwrites the chosen HRG but leaves the valid flag and the error list to the caller.
void FailRecord(DataRecord& record) {
  record.SetItem("HRG", kErrorHrg);
  record.SetItem("GroupingMethodFlag", "U");
}

// The primary and secondary diagnoses a spell reports; existing values stay.
void InsertReportedDiagnoses(const DataRecord& from, DataRecord& to) {
  const std::vector<std::string>* diagnoses = from.FindList("Diagnosis");
  if (diagnoses == nullptr || diagnoses->empty()) return;
  to.InsertItem("PDiag", diagnoses->front());
  if (diagnoses->size() >= 2) to.InsertItem("SDiag", (*diagnoses)[1]);
}

// Replaces whatever "SpellSSC" held, so a record without an "SSC" list ends with an empty one
// instead of old values.
void CopySpellSSC(DataRecord& record) {
  const std::vector<std::string>* ssc = record.FindList("SSC");
  std::vector<std::string>& spell_ssc = StageList(record, "SpellSSC");
  if (ssc != nullptr) {
    spell_ssc = *ssc;
  } else {
    spell_ssc.clear();
  }
}

// The message codes of the primary diagnosis and procedure errors, which a consolidated
// spell does not report: its episodes already do.
bool IsCodingError(const GroupingError& error) {
  switch (error.code) {
    case kMsgUZ01:
    case kMsgUZ02:
    case kMsgUZ05:
    case kMsgUZ06:
    case kMsgUZ03:
    case kMsgUZ04:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::unique_ptr<IModeProcessor> NewAPCProcessor() { return std::make_unique<APCProcessor>(); }

// The two PBC stages are set up from the same data and differ in the key they are built with: the
// episode pass uses the first diagnosis, the consolidated spell uses "PDiag".
APCProcessor::APCProcessor()
    : ModeProcessor(MethodNamed("APC")),
      unbundled_(CareSetting::kAdmitted),
      episode_pbc_(PBCLogic::Key::kFirstDiagnosis),
      spell_pbc_(PBCLogic::Key::kPDiag) {}

APCProcessor::~APCProcessor() = default;

// The validators are built before the stages, and the prefetch is assembled in a local that is
// moved into place after every stage has succeeded. A failed stage therefore returns before the
// prefetch and the field lists are set.
bool APCProcessor::Initialise(const ReferenceData& data) {
  episode_validator_ = std::make_unique<EpisodeValidator>(data.validation_lists());
  spell_validator_ = std::make_unique<SpellValidator>(data.validation_lists());
  RegisterEpisodeItems(*episode_validator_);
  RegisterSpellItems(*spell_validator_);
  if (!InitialiseStages(data)) return false;
  // The maps its stages look a record's first diagnosis and its procedures up in.
  CodePrefetch prefetch(data);
  for (const char* stage : {"Core1", "Core4", "PBC1"}) {
    prefetch.Add(CodePrefetch::Codes::kFirstDiagnosis, data.FindTriggerMap(stage, "ICD"));
  }
  for (const char* stage : {"Core1", "Core4"}) {
    prefetch.Add(CodePrefetch::Codes::kProcedures, data.FindTriggerMap(stage, "OPCS"));
  }
  prefetch.Add(&data.combinations());
  code_prefetch_ = std::move(prefetch);
  FillFieldLists();
  return true;
}

// The evaluator's lists and the supplementary lists come first because the stages below are handed
// both. A new stage that uses either has to be added after them.
bool APCProcessor::InitialiseStages(const ReferenceData& data) {
  // Each step names what it missed; the first failure ends the initialisation.
  std::string why;
  if (!evaluator_.PrepareLists(data, &why)) return InitialiseFails(why);
  if (!supplementary_lists_.Bind(data)) return InitialiseFails(supplementary_lists_.error());
  if (!code_delete_.Initialise(evaluator_, supplementary_lists_, data)) {
    return InitialiseFails(code_delete_.error());
  }
  if (!unbundled_.Initialise(evaluator_, supplementary_lists_, data)) {
    return InitialiseFails(unbundled_.error());
  }
  if (!spc_.Initialise(evaluator_, supplementary_lists_, data)) {
    return InitialiseFails(spc_.error());
  }
  if (!burns_.Initialise(evaluator_, data)) return InitialiseFails(burns_.error());
  if (!trauma_.Initialise(evaluator_, data)) return InitialiseFails(trauma_.error());
  if (!procedure_core_.Initialise(evaluator_, data)) {
    return InitialiseFails(procedure_core_.error());
  }
  if (!exception_.Initialise(evaluator_, data)) return InitialiseFails(exception_.error());
  if (!diagnosis_core_.Initialise(evaluator_, data)) {
    return InitialiseFails(diagnosis_core_.error());
  }
  if (!episode_pbc_.Initialise(evaluator_, data)) return InitialiseFails(episode_pbc_.error());
  if (!spell_logic_.Initialise(data)) return InitialiseFails(spell_logic_.error());
  if (!best_practice_.Initialise(evaluator_, data)) {
    return InitialiseFails(best_practice_.error());
  }
  if (!spell_pbc_.Initialise(evaluator_, data)) return InitialiseFails(spell_pbc_.error());
  return true;
}

// Codes are fetched for all episodes at once, before the first is grouped. One invalid episode is
// enough to clear all_episodes_valid, yet the remaining episodes are still grouped. A spell with
// no episodes takes the consolidated path, where the spell logic reports it.
bool APCProcessor::Group(SpellData& spell) const {
  code_prefetch_.Fetch(spell.episodes);
  bool all_episodes_valid = true;
  for (DataRecord& episode : spell.episodes) {
    GroupEpisode(episode);
    if (!episode.valid) all_episodes_valid = false;
  }
  TraceRecord(spell.spell);
  if (spell.episodes.size() == 1) {
    GroupSingleEpisodeSpell(spell);
  } else {
    GroupConsolidatedSpell(spell, all_episodes_valid);
  }
  return true;
}

// Every stage runs even when validation has failed, so the episode collects the errors and items
// of the whole pass; the HRG selected along the way is then overwritten at the end.
void APCProcessor::GroupEpisode(DataRecord& episode) const {
  TraceRecord(episode);
  bool valid = ValidateEpisode(episode);
  episode.SetItem("SpellReportFlag", "0");
  const std::vector<std::string>& procedures = StageList(episode, "Procedure");
  // Keeps the procedures as they stand before code_delete_ is applied, for AddBestPractice to use
  // later. A list that is already there is not replaced.
  if (episode.FindList("ProcedureOld") == nullptr) {
    episode.lists.emplace("ProcedureOld", procedures);
  }
  DeriveDurations(episode);
  BuildDiagnosisCC(episode);
  code_delete_.Apply(episode);
  // The one stage in this pass whose return value counts towards validity; the others can fail the
  // episode through its error list, which is tested at the end.
  if (!unbundled_.Group(episode)) valid = false;
  spc_.Group(episode);
  trauma_.Group(episode);
  burns_.Group(episode);
  procedure_core_.Group(episode);
  exception_.Group(episode);
  diagnosis_core_.Group(episode);
  SelectHRG(episode);
  episode_pbc_.Group(episode);
  if (valid && episode.errors.empty()) {
    episode.valid = true;
  } else {
    FailRecord(episode);
    episode.valid = false;
  }
}

bool APCProcessor::ValidateEpisode(DataRecord& episode) const {
  TraceStage stage(episode, "ValidateEpisode");
  bool valid = true;
  const std::string* id = episode.FindItem("Id");
  if (id == nullptr || id->empty()) {
    episode.errors.push_back(GroupingError::Make("Id", {}, kMsgBlank, kSectionEpisode));
    valid = false;
  }
  std::vector<std::string>& diagnoses = StageList(episode, "Diagnosis");
  if (!diagnoses.empty() && !diagnoses.front().empty()) {
    // Upper-casing comes before the registered checks, so Validate sees the same spelling as the
    // later stages.
    UpperCase(diagnoses);
  } else {
    episode.errors.push_back(GroupingError::AtIndex("Diagnosis", {}, 0, kMsgBlank,
                                                    kSectionEpisode));
    valid = false;
  }
  UpperCase(StageList(episode, "Procedure"));
  // Called even when "Id" or the primary diagnosis has already failed, so that one pass reports
  // the errors of both kinds.
  if (!episode_validator_->Validate(episode)) return false;
  return valid;
}

void APCProcessor::DeriveDurations(DataRecord& episode) {
  TraceStage stage(episode, "DeriveDurations");
  // Saves the full duration before "EpiDur" is overwritten with the adjusted one below; the spell
  // totals later need both.
  episode.SetItem("EpiDurValue", episode.Item("EpiDur"));
  // Item() inserts a missing count as the empty text, which reads as 0.
  const std::int64_t total = ReadLenientInt(episode.Item("EpiDur"));
  const std::int64_t critical_care = ReadLenientInt(episode.Item("CRITICALCAREDAYS"));
  const std::int64_t rehabilitation = ReadLenientInt(episode.Item("REHABILITATIONDAYS"));
  const std::int64_t palliative = ReadLenientInt(episode.Item("SPCDAYS"));
  // Days of critical, rehabilitation and palliative care are counted apart from the stay.
  const std::int64_t adjusted =
      std::max<std::int64_t>(0, total - critical_care - rehabilitation - palliative);
  // With a stay of 10 days, 3 critical, 2 rehabilitation and 1 palliative, this is "4". If the
  // three counts add up to more than the stay, the result is held at "0".
  const std::string adjusted_text = std::to_string(adjusted);
  episode.SetItem("EpiDur", adjusted_text);

  // The order is fixed: adjusted stay, critical care, rehabilitation, palliative. The example
  // above appends "4", "3", "2", "1".
  std::vector<std::string>& durations = StageList(episode, "EpiDurArray");
  durations.reserve(durations.size() + 4);
  durations.push_back(adjusted_text);
  durations.push_back(episode.Item("CRITICALCAREDAYS"));
  durations.push_back(episode.Item("REHABILITATIONDAYS"));
  const std::string& spc_days = episode.Item("SPCDAYS");
  durations.push_back(spc_days.empty() ? std::string("0") : spc_days);

  // Tests the adjusted stay, not the original one: a class "1" episode of 5 days, all of them
  // critical care, also comes down to 0 and reports "1".
  const bool day_case = adjusted == 0 && ItemIs(episode, "CLASSPAT", "1");
  episode.SetItem("ReportingEpiDur", day_case ? std::string_view("1") : adjusted_text);
}

void APCProcessor::GroupSingleEpisodeSpell(SpellData& spell) const {
  DataRecord& episode = spell.episodes.front();
  // Both checks run: each reports its own errors.
  const bool validated = spell_validator_->ValidateSpell(spell);
  const bool spell_valid = episode.valid && validated;
  // The episode itself becomes the output, so everything written from here on, including a
  // failure, lands on the episode's record.
  spell.spell_output = &episode;
  episode.SetItem("SpellReportFlag", "1");
  episode.InsertItem("EpiCount", "1");
  if (episode.Item("CRITICALCAREDAYS").empty()) episode.SetItem("CRITICALCAREDAYS", "0");
  InsertReportedDiagnoses(episode, episode);
  // An episode that failed its own pass already carries the error HRG and gets neither "SpellSSC"
  // nor best-practice markers.
  if (!IsErrorResult(episode)) {
    CopySpellSSC(episode);
    AddBestPractice(episode);
  }
  CopyItem(episode, "CLASSPAT", episode, "PSSCLASSPAT");
  CopyItem(episode, "Age", episode, "PSSAge");
  CopyItem(episode, "ReportingEpiDur", episode, "SpellReportingEpiDur");
  CopyItem(episode, "EpiDurValue", episode, "SpellEpiDurValue");
  // Comes after the markers, so an episode that passed but whose spell checks failed keeps them
  // and has its HRG and grouping flag replaced.
  if (!spell_valid) FailRecord(episode);
  DeriveAdmissionItems(episode);
  episode.valid = !IsErrorResult(episode);
  spell.spell.valid = episode.valid;
}

void APCProcessor::GroupConsolidatedSpell(SpellData& spell, bool all_episodes_valid) const {
  DataRecord& record = spell.spell;
  record.InsertItem("EpiCount", std::to_string(spell.episodes.size()));
  const bool validated = spell_validator_->ValidateSpell(spell);
  bool spell_valid = all_episodes_valid && validated;
  // Merging must come before spell_logic_, which reads the merged "Procedure" list and the episode
  // reference kept for each position. A failed merge marks the spell invalid but does not stop the
  // remaining stages.
  if (!MergeSpellProcedures(spell)) spell_valid = false;
  code_delete_.Apply(record);
  spell_logic_.Group(spell);
  BuildDiagnosisCC(record);
  // Looks for the item's presence, even if empty, whereas the spell logic asks for a non-empty
  // value before it makes the first episode dominant.
  if (!spell.episodes.empty() && spell.episodes.front().FindItem("TraumaHRG") != nullptr) {
    trauma_.Group(record);
  }
  burns_.Group(record);
  procedure_core_.Group(record);
  exception_.Group(record);
  diagnosis_core_.Group(record);
  SelectHRG(record);
  spell_pbc_.Group(record);
  // Shortens the report without changing the outcome, because the verdict is already held in
  // spell_valid.
  std::erase_if(record.errors, IsCodingError);
  // Needs the "PSSCLASSPAT" and "PSSAge" items that spell_logic_ has copied from the first
  // episode.
  DeriveAdmissionItems(*spell.spell_output);
  // Unlike the single-episode path, this fails the record before the best-practice step, so a
  // failed spell gets no markers.
  if (!spell_valid || !all_episodes_valid) FailRecord(record);
  if (!IsErrorResult(record)) {
    CopySpellSSC(record);
    AddBestPractice(record);
  }
  record.valid = !IsErrorResult(record);
}

void APCProcessor::AddBestPractice(DataRecord& record) const {
  // Judged on the procedures before merging; the stage shows the swap and its undoing.
  TraceStage stage(record, "AddBestPractice");
  std::vector<std::string>& procedures = StageList(record, "Procedure");
  // The current list is moved aside, the old one is copied in for the stage to read, and the move
  // is reversed afterwards. "ProcedureOld" itself stays intact, and later readers see the merged
  // procedures again.
  std::vector<std::string> kept = std::move(procedures);
  procedures = StageList(record, "ProcedureOld");
  best_practice_.Group(record);
  procedures = std::move(kept);
}

}  // namespace velmar
