/*
 * Folds the episodes of a spell into one record. Group first looks for a dominant episode by
 * procedure rank, lets major trauma in the first episode override it, and passes the choice to
 * Consolidate. If neither settles it, Consolidate picks by diagnosis rank while it merges, so the
 * choice can change from one episode to the next. The episodes must already be grouped, since
 * their adjusted durations, unbundled HRGs and trauma results are read here.
 */
#include "modes/apc/apc_spell_logic.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "items/lenient_number.h"
#include "modes/apc/record_access.h"
#include "record/trace.h"
#include "stages/stage_support.h"

namespace velmar {
namespace {

// The largest std::size_t, so it cannot be mistaken for the index of an episode.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Procedures above this rank decide the dominant episode on their own.
constexpr std::int32_t kDecisiveProcedureRank = 2;

// A missing item counts as 0 and is not inserted, so the episode stays unchanged.
std::int64_t ReadCount(const DataRecord& record, ItemName name) {
  const std::string* value = record.FindItem(name);
  return value != nullptr ? ReadLenientInt(*value) : 0;
}

bool IsSet(const DataRecord& record, ItemName name) {
  const std::string* value = record.FindItem(name);
  return value != nullptr && !value->empty();
}

}  // namespace

// The lists are held in locals until all three are found. The members are then set together, which
// lets initialised() test pnco_ alone.
bool APCSpellLogic::Initialise(const ReferenceData& data) {
  const CodeList* procedure_ranks = BindList(data, "ProcHier", &error_);
  if (procedure_ranks == nullptr) return false;
  const CodeList* diagnosis_ranks = BindList(data, "DiagHier", &error_);
  if (diagnosis_ranks == nullptr) return false;
  const CodeList* pnco = BindList(data, "PNCO", &error_);
  if (pnco == nullptr) return false;
  procedure_ranks_ = procedure_ranks;
  diagnosis_ranks_ = diagnosis_ranks;
  pnco_ = pnco;
  return true;
}

std::size_t APCSpellLogic::ProcedureDominantEpisode(const SpellData& spell) const {
  const std::vector<std::string>* codes = spell.spell.FindList("Procedure");
  if (codes == nullptr) return kNone;
  const ResolvedList resolved = spell.spell.Resolve(*codes, procedure_ranks_->symbols());
  std::int32_t best_rank = -1;
  std::size_t best_position = kNone;
  // Separators and blanks are in no hierarchy, so they are never chosen.
  for (std::size_t i = 0; i < codes->size(); ++i) {
    const std::int32_t* rank = resolved.Find(*procedure_ranks_, i);
    // The comparison is strict, so among equal ranks the earliest procedure wins.
    if (rank != nullptr && *rank > best_rank) {
      best_rank = *rank;
      best_position = i;
    }
  }
  // A best rank of 2 leaves the choice to the diagnoses, while 3 settles it. The position is also
  // checked against episode_refs, which is indexed in step with the procedure list.
  if (best_rank <= kDecisiveProcedureRank || best_position >= spell.episode_refs.size()) {
    return kNone;
  }
  // The reference points into spell.episodes, so the pointer difference is the episode's index.
  return static_cast<std::size_t>(spell.episode_refs[best_position] - spell.episodes.data());
}

void APCSpellLogic::Consolidate(SpellData& spell, std::size_t dominant,
                                   bool locked) const {
  DataRecord& record = spell.spell;
  std::vector<std::string>& diagnoses = StageList(record, "Diagnosis");
  std::vector<std::string>& unbundled = StageList(record, "UnbundledHRG");
  std::int32_t best_rank = -1;
  bool drop_pnco = false;
  std::int64_t duration = 0;
  std::int64_t duration_value = 0;
  std::int64_t critical_care_days = 0;
  for (std::size_t e = 0; e < spell.episodes.size(); ++e) {
    const DataRecord& episode = spell.episodes[e];
    if (const std::vector<std::string>* hrgs = episode.FindList("UnbundledHRG")) {
      unbundled.insert(unbundled.end(), hrgs->begin(), hrgs->end());
    }
    const std::vector<std::string>* own = episode.FindList("Diagnosis");
    if (own != nullptr && !own->empty()) {
      if (!locked) {
        const std::int32_t* rank =
            episode.Resolve(*own, diagnosis_ranks_->symbols()).Find(*diagnosis_ranks_, 0);
        // On equal ranks the earlier episode stays dominant. An unlocked call starts with no
        // dominant episode, so the first ranked primary diagnosis takes the place.
        if (rank != nullptr && *rank > best_rank) {
          best_rank = *rank;
          dominant = e;
        }
      }
      // Each new leader goes in front of what was merged before it. With primary ranks 1, 3 and 2
      // for episodes A, B and C, the list grows as A, then B A, then B A C.
      if (dominant == e) {
        diagnoses.insert(diagnoses.begin(), own->begin(), own->end());
      } else {
        diagnoses.insert(diagnoses.end(), own->begin(), own->end());
      }
    } else if (diagnoses.empty()) {
      // An episode without diagnoses leaves one blank when nothing has been merged yet, so the
      // list has a first element even if no episode supplies a code.
      diagnoses.emplace_back();
    }
    if (!drop_pnco) {
      bool any_pnco = false;
      if (own != nullptr) {
        const ResolvedList codes = episode.Resolve(*own, pnco_->symbols());
        for (std::size_t i = 0; i < own->size(); ++i) {
          if (codes.In(*pnco_, i)) {
            any_pnco = true;
            break;
          }
        }
      }
      // An episode with no diagnoses counts as having no "PNCO" code. Once one such episode is
      // found, the test is skipped for the rest.
      if (!any_pnco) drop_pnco = true;
    }
    // "EpiDur" is by now the adjusted stay and "EpiDurValue" the original one, so the two sums can
    // differ.
    duration += ReadCount(episode, "EpiDur");
    duration_value += ReadCount(episode, "EpiDurValue");
    critical_care_days += ReadCount(episode, "CRITICALCAREDAYS");
  }

  // No trauma, decisive procedure or ranked diagnosis was found, so the first episode stands in.
  if (dominant == kNone) dominant = 0;
  DataRecord& main = spell.episodes[dominant];
  main.SetItem("SpellReportFlag", "1");
  for (ItemName name : {"Age", "SEX", "CLASSPAT", "MAINSPEF", "TRETSPEF", "NEOCARE"}) {
    CopyItem(main, record, name);
  }
  if (const std::vector<std::string>* own = main.FindList("Diagnosis"); own && !own->empty()) {
    record.InsertItem("PDiag", own->front());
    if (own->size() >= 2) record.InsertItem("SDiag", (*own)[1]);
  }
  const DataRecord& last = spell.episodes.back();
  CopyItem(last, record, "DISMETH");
  CopyItem(last, record, "DISDEST");

  // Emptied values keep their place, so the positions the rules count stay put.
  if (!diagnoses.empty()) {
    // Starts at 1 to keep the leading diagnosis itself: X, Y, X becomes X, Y and a blank.
    for (std::size_t i = 1; i < diagnoses.size(); ++i) {
      if (diagnoses[i] == diagnoses.front()) diagnoses[i].clear();
    }
  }
  if (drop_pnco) {
    const ResolvedList codes = record.Resolve(diagnoses, pnco_->symbols());
    for (std::size_t i = 0; i < diagnoses.size(); ++i) {
      // Each test reads the id resolved before any value was cleared: a cleared value is
      // only ever tested before it is cleared.
      if (!diagnoses[i].empty() && codes.In(*pnco_, i)) diagnoses[i].clear();
    }
  }

  const std::string duration_text = std::to_string(duration);
  record.SetItem("EpiDur", duration_text);
  record.SetItem("SpellEpiDurValue", std::to_string(duration_value));
  record.SetItem("CRITICALCAREDAYS", std::to_string(critical_care_days));
  // A day case of no nights still reports one day.
  const bool day_case = duration == 0 && ItemIs(record, "CLASSPAT", "1");
  record.SetItem("SpellReportingEpiDur", day_case ? std::string_view("1") : duration_text);
}

void APCSpellLogic::Group(SpellData& spell) const {
  if (!initialised()) return;
  DataRecord& record = spell.spell;
  TraceStage stage(record, "APCSpellLogic");
  if (spell.episodes.empty()) {
    record.errors.push_back(GroupingError::Plugin("SPELL", "Zero episode spell"));
    return;
  }
  std::size_t dominant = ProcedureDominantEpisode(spell);
  bool locked = dominant != kNone;

  const DataRecord& first = spell.episodes.front();
  CopyItem(first, record, "ADMIMETH");
  CopyItem(first, record, "ADMISORC");
  CopyItem(first, "CLASSPAT", record, "PSSCLASSPAT");
  CopyItem(first, "Age", record, "PSSAge");

  // Major trauma in the first episode makes it the spell's, whatever was operated later.
  if (IsSet(first, "TraumaHRG")) {
    dominant = 0;
    locked = true;
  }
  Consolidate(spell, dominant, locked);
}

}  // namespace velmar
