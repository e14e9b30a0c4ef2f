// What a grouping method answers while it is not initialised (no successful Initialise, or
// a later preparation failed): its records fail validation and no grouping step runs.
#pragma once

#include "record/data_record.h"

namespace velmar {

// Marks the spell and every episode not valid, with "HRG" "UZ01Z" on each episode (and
// "GroupingMethodFlag" "U" when `with_flag`).
void FailNotInitialised(SpellData& spell, bool with_flag = false);

}  // namespace velmar
