/*
 * Flattens the episodes' procedure lists into one spell list, with a parallel list of pointers to
 * the episode behind each position. Each push to the merged list is paired with a push to
 * episode_refs, so one index serves both. The pointers refer to elements of spell.episodes and
 * hold only while those stay in place.
 */
#include "modes/apc/spell_procedures.h"

#include <string>
#include <vector>

#include "record/trace.h"
#include "stages/stage_support.h"

namespace velmar {

bool MergeSpellProcedures(SpellData& spell) {
  TraceStage stage(spell.spell, "MergeSpellProcedures");
  bool all_valid = true;
  std::vector<std::string>& merged = StageList(spell.spell, "Procedure");
  std::vector<std::string>& merged_old = StageList(spell.spell, "ProcedureOld");
  merged.clear();
  spell.episode_refs.clear();
  const std::size_t count = spell.episodes.size();
  for (std::size_t e = 0; e < count; ++e) {
    DataRecord& episode = spell.episodes[e];
    if (!episode.valid) all_valid = false;
    if (const std::vector<std::string>* codes = episode.FindList("Procedure")) {
      // Codes "", "A", "", "", "B", "" merge as "A", "", "B": leading and trailing blanks vanish
      // and the inner run shrinks to one.
      bool pending_gap = false;
      bool any_code = false;
      for (const std::string& code : *codes) {
        if (code.empty()) {
          // A gap only between two codes of this episode.
          pending_gap = any_code;
          continue;
        }
        if (pending_gap) {
          merged.emplace_back();
          spell.episode_refs.push_back(&episode);
          pending_gap = false;
        }
        merged.push_back(code);
        spell.episode_refs.push_back(&episode);
        any_code = true;
      }
    }
    if (e + 1 < count) {
      merged.emplace_back("|");
      spell.episode_refs.push_back(&episode);
    }
    if (const std::vector<std::string>* old = episode.FindList("ProcedureOld")) {
      // Unlike "Procedure", this list was not cleared, so values the spell already had stay in
      // front.
      merged_old.insert(merged_old.end(), old->begin(), old->end());
    }
  }
  return all_valid;
}

}  // namespace velmar
