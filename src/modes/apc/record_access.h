// Small accessors the admitted patient care passes share: the copy of a single-valued item
// between records and the test of its exact value.
#pragma once

#include <string>
#include <string_view>

#include "record/data_record.h"
#include "refdata/item_name.h"

namespace velmar {

// Sets `to`'s item `to_name` to `from`'s item `from_name`; an item `from` lacks is copied
// as the empty value, so the target always ends up present.
// Names are ItemNames so that a literal's hash is worked out where it is written.
void CopyItem(const DataRecord& from, ItemName from_name, DataRecord& to, ItemName to_name);
inline void CopyItem(const DataRecord& from, DataRecord& to, ItemName name) {
  CopyItem(from, name, to, name);
}

// Whether `record` holds the single-valued item `name` with exactly `value`.
bool ItemIs(const DataRecord& record, ItemName name, std::string_view value);

}  // namespace velmar
