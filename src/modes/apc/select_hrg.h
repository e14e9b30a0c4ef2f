// The choice of a record's "HRG" among the candidates the grouping stages left on it.
#pragma once

#include "record/data_record.h"

namespace velmar {

// When the record has no errors and no candidate is an error HRG (one beginning with "U"),
// the first non-empty candidate of "TraumaHRG", "BurnHRG", "ProcHRG", "ExceptHRG",
// "DiagHRG" becomes "HRG", with "GroupingMethodFlag" "M", "B", "P", "G" or "D" for where
// it came from. When the record has errors, a candidate is an error HRG, or nothing was
// chosen, an "HRG" already present stays; a missing or empty one becomes "UZ01Z" with flag
// "U".
void SelectHRG(DataRecord& record);

}  // namespace velmar
