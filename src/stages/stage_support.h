// What the grouping stages share: binding their tables in Initialise with a message that
// says what was missing, and the record accesses every stage makes the same way.
//
// Every stage is built empty with its method, bound once by its Initialise and only read
// afterwards: a bound stage is safe for concurrent use by any number of threads, since
// Group keeps all it changes in the record it is given.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "record/data_record.h"
#include "refdata/code_list.h"
#include "refdata/reference_data.h"
#include "refdata/trigger_map.h"

namespace velmar {

// The trigger map of `stage` and `field`, or nullptr with `*error` set to
// `stage "<stage>" not found` or `stage "<stage>" trigger field "<field>" not found`.
// REQUIRES: `error` is not null.
const TriggerMap* BindTriggerMap(const ReferenceData& data, std::string_view stage,
                                 std::string_view field, std::string* error);

// The gate groups of `stage`, trigger field "Default", trigger value "0" (the groups that
// hang on no code), or nullptr with `*error` set as above, or to
// `stage "<stage>" trigger field "Default" trigger value "0" not found`.
// REQUIRES: `error` is not null.
const GateGroups* BindDefaultGateGroups(const ReferenceData& data, std::string_view stage,
                                        std::string* error);

// The CodeList `name` of Lists, or nullptr with `*error` set to `list "<name>" not found`.
// REQUIRES: `error` is not null.
const CodeList* BindList(const ReferenceData& data, std::string_view name,
                         std::string* error);

// The list item `name` of `record`, created empty when absent.
std::vector<std::string>& StageList(DataRecord& record, ItemName name);

// Sets the single-valued item `name` to `position` in decimal.
void SetPositionItem(DataRecord& record, ItemName name, std::size_t position);

// Sets "GateTriggerField" to `field` and "GateTriggerPos" to `position`, which the
// positional rules read to know which list value triggered.
void SetGateTrigger(DataRecord& record, std::string_view field, std::size_t position);

// An HRG that begins with "U" reports an error.
inline bool IsErrorHrg(std::string_view hrg) { return !hrg.empty() && hrg.front() == 'U'; }

}  // namespace velmar
