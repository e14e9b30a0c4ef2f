// The list "UnbundledHRG": further HRGs of a record, for activity counted on its own. A
// value is an HRG alone or, for HRGs paid by the day, the HRG, "*" and the day count.
#pragma once

#include <string_view>

#include "record/data_record.h"

namespace velmar {

// Appends `hrg` to "UnbundledHRG" (created when absent).
void AppendUnbundledHrg(DataRecord& record, std::string_view hrg);

// Appends `hrg` + "*" + the day count to "UnbundledHRG" (created when absent). The day
// count is the value of the single-valued item `days_item` unchanged, or "1" when that item
// is absent, blank or exactly "0"; the item is not created.
void AppendUnbundledHrgWithDays(DataRecord& record, std::string_view hrg,
                                std::string_view days_item);

}  // namespace velmar
