#include "items/episode_validator.h"

#include "record/trace.h"
#include "refdata/item_kind.h"
#include "refdata/name_hash.h"

namespace velmar {
namespace {

// Membership without building a string from the value.
bool InList(const CodeSet& set, std::string_view value) { return set.Contains(value); }

// Appends `error` to the record and tells its trace which list, if any, failed.
void Raise(DataRecord& record, GroupingError error, std::string_view list) {
  record.errors.push_back(std::move(error));
  if (record.trace != nullptr) record.trace->Error(record, record.errors.back(), list);
}

}  // namespace

bool EpisodeValidator::AddItem(std::string_view name, std::string_view list_name,
                               std::int32_t may_blank, std::string_view replacement,
                               std::string_view report_as, std::string_view flag_item) {
  const std::int32_t kind = ItemKind(name);
  const CodeSet* allowed = nullptr;
  if (!list_name.empty()) {
    auto it = lists_->find(list_name, NameHash(), NameEqual());
    // A registration naming a missing list is a defect of the reference data; it is
    // kept aside so that the preparation can say which items go unchecked.
    if (it == lists_->end()) {
      unchecked_.push_back(UncheckedItem{std::string(name), std::string(list_name)});
      return false;
    }
    allowed = &it->second;
  }
  registrations_.push_back(Registration{std::string(name), ItemName::Hash(name), allowed, std::string(list_name),
                                        may_blank, kind,
                                        std::string(replacement), std::string(report_as),
                                        std::string(flag_item)});
  return true;
}

bool EpisodeValidator::Validate(DataRecord& record) const {
  TraceStage stage(record, Section() == kSectionSpell ? "SpellItemChecks" : "EpisodeValidator");
  bool ok = true;
  for (const Registration& reg : registrations_) {
    if (reg.kind == kKindSingle) {
      if (!CheckSingle(reg, record)) ok = false;
    } else if (reg.kind == kKindList) {
      if (!CheckList(reg, record)) ok = false;
    }
  }
  return ok;
}

bool EpisodeValidator::CheckSingle(const Registration& reg, DataRecord& record) const {
  const std::string& field = reg.report_as.empty() ? reg.name : reg.report_as;
  auto it = record.items.find(reg.item());
  if (it != record.items.end() && !it->second.empty()) {
    if (reg.allowed == nullptr || InList(*reg.allowed, it->second)) return true;
    // Reported with the value as sent, before any replacement.
    Raise(record, GroupingError::Make(field, it->second, kMsgInvalid, Section()), reg.list_name);
    if (!reg.replacement.empty()) record.SetItem(reg.item(), reg.replacement);
    if (!reg.flag_item.empty()) record.InsertItem(reg.flag_item, "F");
    return false;
  }
  if (reg.may_blank != 0) return true;
  // Held afterwards with the empty value, so an output item is written as "".
  if (it == record.items.end()) record.items.try_emplace(reg.item());
  Raise(record, GroupingError::Make(field, {}, kMsgBlank, Section()), {});
  return false;
}

bool EpisodeValidator::CheckList(const Registration& reg, DataRecord& record) const {
  auto it = record.lists.find(reg.item());
  if (it != record.lists.end()) {
    bool ok = true;
    if (reg.allowed == nullptr) return true;
    std::vector<std::string>& values = it->second;
    // Resolved once for every check of the list; a replacement below changes only the
    // value already checked.
    const ResolvedList codes = record.Resolve(values, reg.allowed->symbols());
    for (std::size_t pos = 0; pos < values.size(); ++pos) {
      std::string& value = values[pos];
      if (reg.may_blank != 0 && value.empty()) continue;
      if (codes.In(*reg.allowed, pos)) continue;
      Raise(record,
            GroupingError::AtIndex(reg.name, value, static_cast<std::int64_t>(pos), kMsgInvalid,
                                   Section()),
            reg.list_name);
      if (!reg.replacement.empty()) value = reg.replacement;
      ok = false;
    }
    return ok;
  }
  if (reg.may_blank != 0) return true;
  Raise(record, GroupingError::AtIndex(reg.name, {}, 0, kMsgBlank, Section()), {});
  // A value sent as a single string stays where the request put it; no empty list is
  // added beside it.
  if (record.items.find(reg.item()) == record.items.end()) record.lists.try_emplace(reg.item());
  return false;
}

std::vector<UncheckedItem> CollectUnchecked(
    std::initializer_list<const EpisodeValidator*> validators) {
  std::vector<UncheckedItem> items;
  for (const EpisodeValidator* validator : validators) {
    if (validator == nullptr) continue;
    items.insert(items.end(), validator->unchecked().begin(), validator->unchecked().end());
  }
  return items;
}

}  // namespace velmar
