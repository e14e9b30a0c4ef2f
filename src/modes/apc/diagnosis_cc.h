// The diagnoses that count as complications and comorbidities: "DiagnosisCC", the list the
// rules on "_CC" lists read in place of "Diagnosis".
#pragma once

#include "record/data_record.h"

namespace velmar {

// Appends to "DiagnosisCC" (created when absent; never cleared) every value of "Diagnosis"
// (created empty when absent) in order, leaving out a secondary diagnosis that only refines
// the primary one: longer than three characters, the same first three characters as the
// primary, and either "9" as its fourth character or the primary's text from the fourth
// character on. The primary and every value of three characters or fewer always go in.
void BuildDiagnosisCC(DataRecord& record);

}  // namespace velmar
