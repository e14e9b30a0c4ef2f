#include "modes/not_initialised.h"

namespace velmar {

void FailNotInitialised(SpellData& spell, bool with_flag) {
  spell.spell.valid = false;
  for (DataRecord& episode : spell.episodes) {
    episode.valid = false;
    episode.SetItem("HRG", "UZ01Z");
    if (with_flag) episode.SetItem("GroupingMethodFlag", "U");
  }
}

}  // namespace velmar
