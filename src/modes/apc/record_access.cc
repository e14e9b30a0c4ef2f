#include "modes/apc/record_access.h"

namespace velmar {

void CopyItem(const DataRecord& from, std::string_view from_name, DataRecord& to,
              std::string_view to_name) {
  const std::string* value = from.FindItem(from_name);
  to.SetItem(to_name, value != nullptr ? std::string_view(*value) : std::string_view());
}

bool ItemIs(const DataRecord& record, std::string_view name, std::string_view value) {
  const std::string* found = record.FindItem(name);
  return found != nullptr && *found == value;
}

}  // namespace velmar
