// The consolidation of a spell of several episodes into the spell's own record: the
// dominant episode, the merged diagnoses, the summed durations and the items the spell
// takes from its first, dominant and last episodes.
#pragma once

#include <cstddef>
#include <string>

#include "record/data_record.h"
#include "refdata/code_list.h"
#include "refdata/reference_data.h"

namespace velmar {

class APCSpellLogic {
 public:
  APCSpellLogic() = default;
  APCSpellLogic(const APCSpellLogic&) = delete;
  APCSpellLogic& operator=(const APCSpellLogic&) = delete;

  // Binds the CodeLists "ProcHier", "DiagHier" and "PNCO" of `data`, which must outlive
  // this stage's use. On failure nothing stays bound and error() says what was missing.
  // REQUIRES: called once, on a stage built empty.
  bool Initialise(const ReferenceData& data);

  bool initialised() const { return pnco_ != nullptr; }
  // Why the last Initialise failed; empty after success.
  const std::string& error() const { return error_; }

  // Consolidates spell.spell from spell.episodes; spell.spell's "Procedure" list and
  // spell.episode_refs must already be merged (MergeSpellProcedures) and the episodes
  // grouped. The dominant episode is the first when it carries a non-empty "TraumaHRG",
  // else the source of the best procedure when its "ProcHier" rank exceeds 2, else the
  // episode whose primary diagnosis ranks highest in "DiagHier", else the first; it gets
  // "SpellReportFlag" "1" and its diagnoses lead the spell's "Diagnosis" list. "PNCO" codes
  // are emptied from that list once some episode has no "PNCO" diagnosis at all. A spell
  // without episodes gets the error "Zero episode spell" and nothing else. Does nothing
  // when not initialised.
  void Group(SpellData& spell) const;

 private:
  // The episode whose procedure ranks highest, when that rank exceeds 2; else npos.
  std::size_t ProcedureDominantEpisode(const SpellData& spell) const;
  // Merges the diagnoses and unbundled HRGs, settles the dominant episode and writes what
  // the spell takes from its episodes. `dominant` is the episode chosen so far (npos for
  // none); unless `locked`, a better "DiagHier" rank of a primary diagnosis replaces it.
  void Consolidate(SpellData& spell, std::size_t dominant, bool locked) const;

  const CodeList* procedure_ranks_ = nullptr;  // "ProcHier", into the ReferenceData
  const CodeList* diagnosis_ranks_ = nullptr;  // "DiagHier"
  const CodeList* pnco_ = nullptr;             // "PNCO"
  std::string error_;
};

}  // namespace velmar
