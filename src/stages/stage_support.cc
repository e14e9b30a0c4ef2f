/*
 * Looks up the reference tables that stages bind and makes their common writes to the record. A
 * Bind function returns a pointer into the reference data, or null after writing a message, so a
 * caller can pass its own error string and return at the first null.
 */
#include "stages/stage_support.h"

#include <charconv>

namespace velmar {
namespace {

constexpr std::string_view kDefaultField = "Default";
constexpr std::string_view kDefaultValue = "0";

std::string Quoted(std::string_view what, std::string_view name) {
  std::string text(what);
  text += " \"";
  text += name;
  text += '"';
  return text;
}

// Tells a missing stage from a missing field. With "Core4" present but no "ICD" under it, the text
// names both; without "Core4" it names the stage alone.
std::string MissingTriggerMap(const ReferenceData& data, std::string_view stage,
                              std::string_view field) {
  std::string text = Quoted("stage", stage);
  if (data.triggers().find(stage, NameHash(), NameEqual()) != data.triggers().end()) {
    text += ' ';
    text += Quoted("trigger field", field);
  }
  return text + " not found";
}

}  // namespace

const TriggerMap* BindTriggerMap(const ReferenceData& data, std::string_view stage,
                                 std::string_view field, std::string* error) {
  const TriggerMap* map = data.FindTriggerMap(stage, field);
  // The error string is written only on failure; success leaves whatever it held.
  if (map == nullptr) *error = MissingTriggerMap(data, stage, field);
  return map;
}

const GateGroups* BindDefaultGateGroups(const ReferenceData& data, std::string_view stage,
                                        std::string* error) {
  const TriggerMap* map = BindTriggerMap(data, stage, kDefaultField, error);
  if (map == nullptr) return nullptr;
  const GateGroups* groups = FindGateGroups(*map, kDefaultValue);
  if (groups == nullptr) {
    *error = Quoted("stage", stage) + ' ' + Quoted("trigger field", kDefaultField) + ' ' +
             Quoted("trigger value", kDefaultValue) + " not found";
  }
  return groups;
}

const CodeList* BindList(const ReferenceData& data, std::string_view name,
                         std::string* error) {
  const CodeList* list = data.FindList(name);
  if (list == nullptr) *error = Quoted("list", name) + " not found";
  return list;
}

std::vector<std::string>& StageList(DataRecord& record, ItemName name) {
  // try_emplace keeps a list that already exists, and the reference is to the record's own list,
  // so a caller's changes land in the record.
  return record.lists.try_emplace(name).first->second;
}

void SetPositionItem(DataRecord& record, ItemName name, std::size_t position) {
  // A 64-bit position has at most 20 digits, so to_chars cannot run out of room. It writes no
  // terminator, hence the length taken from end.
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, position).ptr;
  record.SetItem(name, std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

void SetGateTrigger(DataRecord& record, std::string_view field, std::size_t position) {
  record.SetItem("GateTriggerField", field);
  SetPositionItem(record, "GateTriggerPos", position);
}

}  // namespace velmar
