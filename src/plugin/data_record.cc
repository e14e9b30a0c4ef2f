/*
 * Reads and writes a record's texts and lists by name. Writing goes through Item, which creates
 * what is missing, while the Find lookups add nothing and answer null, so absent and empty stay
 * distinct.
 */
#include "plugin/data_record.h"

namespace velmar {

std::string& DataRecord::Item(std::string_view name) {
  auto it = items.find(name);
  // Even a plain read adds a missing name as empty text; the renal ValidateEpisode uses this to
  // make "RenalAccess" present.
  if (it == items.end()) it = items.emplace(std::string(name), std::string()).first;
  return it->second;
}

void DataRecord::SetItem(std::string_view name, std::string_view value) {
  Item(name).assign(value);
}

void DataRecord::InsertItem(std::string_view name, std::string_view value) {
  if (items.find(name) == items.end()) items.emplace(std::string(name), std::string(value));
}

const std::string* DataRecord::FindItem(std::string_view name) const {
  auto it = items.find(name);
  return it == items.end() ? nullptr : &it->second;
}

const std::vector<std::string>* DataRecord::FindList(std::string_view name) const {
  auto it = lists.find(name);
  return it == lists.end() ? nullptr : &it->second;
}

std::vector<std::string>* DataRecord::FindList(std::string_view name) {
  auto it = lists.find(name);
  return it == lists.end() ? nullptr : &it->second;
}

}  // namespace velmar
