// The admission-type items of a spell's output record, derived from the patient
// classification and age of its first episode ("PSSCLASSPAT", "PSSAge") and the admission
// method ("ADMIMETH").
#pragma once

#include "record/data_record.h"

namespace velmar {

// "AgeType": "Adult" from 19 years, else "Child"; "" when "PSSAge" has no leading number
// (or one outside the 32-bit range); not written when "PSSAge" is absent or empty.
// "AdmiType": for an elective admission ("ADMIMETH" beginning with "1") "ELE", "DAY" or
// "REG" by "PSSCLASSPAT" 1, 2, or 3 and 4 (any other class leaves it unset), otherwise
// "NON". "AdmiTypeNE": "EMR" for an ordinary admission by emergency ("PSSCLASSPAT" "1",
// "ADMIMETH" beginning with "2"), otherwise "". Neither is written when "PSSCLASSPAT" or
// "ADMIMETH" is absent or empty.
void DeriveAdmissionItems(DataRecord& record);

}  // namespace velmar
