// What a preparation tells the host in words: why it failed (VelmarPrepareError), and what
// it did without although it did not fail for it (VelmarPrepareReport). Tools that run the
// same preparation print the same texts.
#pragma once

#include <string>

#include "record/mode_processor.h"
#include "refdata/reference_data.h"

namespace velmar {

// Why the last data.Load() failed, first cause first: the first file that could not be
// opened, with the path tried ("Lists.csv.enc: cannot be opened (tried ref/Lists.csv.enc)")
// and how many more could not, then the record that stopped loading ("RuleDefs.csv.enc,
// record 2, line 2: InputRules - ..."), joined by "; then " when both. A file missing early
// often makes a later record name a list or rule that is not there, so the stop alone
// would blame the wrong file.
// REQUIRES: data.Load() returned false.
std::string DescribeLoadFailure(const ReferenceData& data);

// One line, without its line feed: "Lists.csv.enc: loading ended at record 5, line 6,
// which has 1 field (3 expected): the 40 records from there on were not loaded".
std::string DescribeEarlyEnd(const EarlyEnd& end);

// One finding per line, each ended by '\n'; empty when there is nothing to report. First
// the files whose loading ended early (data.early_ends()), then, per method in `registry`
// order, each validation list its item checks name that the data lacks, with the items
// that are therefore never checked: "method APC: validation list "ICD" not found:
// Diagnosis is never checked".
std::string PrepareReport(const ReferenceData& data, const MethodRegistry& registry);

}  // namespace velmar
