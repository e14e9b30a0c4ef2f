/*
 * Both helpers read through FindItem, so an absent item shows up as null and is not inserted into
 * the source.
 */
#include "modes/apc/record_access.h"

namespace velmar {

void CopyItem(const DataRecord& from, ItemName from_name, DataRecord& to, ItemName to_name) {
  const std::string* value = from.FindItem(from_name);
  to.SetItem(to_name, value != nullptr ? std::string_view(*value) : std::string_view());
}

bool ItemIs(const DataRecord& record, ItemName name, std::string_view value) {
  // An absent item does not equal even an empty `value`.
  const std::string* found = record.FindItem(name);
  return found != nullptr && *found == value;
}

}  // namespace velmar
