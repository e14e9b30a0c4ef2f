// Small accessors the admitted patient care passes share: the copy of a single-valued item
// between records and the test of its exact value.
#pragma once

#include <string>
#include <string_view>

#include "record/data_record.h"

namespace velmar {

// Sets `to`'s item `to_name` to `from`'s item `from_name`; an item `from` lacks is copied
// as the empty value, so the target always ends up present.
void CopyItem(const DataRecord& from, std::string_view from_name, DataRecord& to,
              std::string_view to_name);
inline void CopyItem(const DataRecord& from, DataRecord& to, std::string_view name) {
  CopyItem(from, name, to, name);
}

// Whether `record` holds the single-valued item `name` with exactly `value`.
bool ItemIs(const DataRecord& record, std::string_view name, std::string_view value);

}  // namespace velmar
