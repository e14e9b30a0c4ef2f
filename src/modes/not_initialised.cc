/*
 * Writes a fixed failure answer into the records without looking at their contents; the method's
 * table row decides whether a flag and an error go with it.
 */
#include "modes/not_initialised.h"

#include "record/grouping_error.h"

namespace velmar {

void FailNotInitialised(SpellData& spell, bool with_flag) {
  spell.spell.valid = false;
  for (DataRecord& episode : spell.episodes) {
    episode.valid = false;
    episode.SetItem("HRG", "UZ01Z");
    if (with_flag) episode.SetItem("GroupingMethodFlag", "U");
  }
}

NotInitialisedProcessor::NotInitialisedProcessor(const MethodDefinition& definition,
                                                 bool with_field_lists)
    : ModeProcessor(definition) {
  if (with_field_lists) FillFieldLists();
}

bool NotInitialisedProcessor::Group(SpellData& spell) const {
  const NotInitialisedAnswer& answer = definition().not_initialised;
  FailNotInitialised(spell, answer.with_flag);
  // Without an error text the call counts as handled, and only the records show the failure.
  if (answer.error.empty()) return true;
  spell.spell.errors.push_back(GroupingError::Plugin("PLUGIN", answer.error));
  return false;
}

}  // namespace velmar
