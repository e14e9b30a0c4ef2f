#include "rules/rule_types.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <boost/container/small_vector.hpp>

#include "items/lenient_number.h"
#include "refdata/item_kind.h"
#include "rules/rule_window.h"

namespace velmar {
namespace {

constexpr ItemName kDominantProcedure = "DGVP";
constexpr ItemName kGateTriggerField = "GateTriggerField";
constexpr ItemName kGateTriggerPos = "GateTriggerPos";

using Values = std::vector<std::string>;

// Named apart from Contains so that SupplementaryCodes::Contains can call it unqualified.
bool InList(const CodeList& list, std::string_view value) { return Contains(list, value); }

// A single-valued item as the positional and dominant-procedure tests read it: the value
// when present, otherwise the item is created empty (the only place evaluation writes).
const std::string& ReadItem(DataRecord& record, ItemName name) {
  if (const std::string* value = record.FindItem(name)) return *value;
  return record.Item(name);
}

// The list test of types 0 and 8 on one list item's values.
bool ListValueInList(DataRecord& record, const RuleCondition& condition, const Values& values,
                     bool dominant_procedure) {
  const CodeList& list = *condition.list;
  const Window window = WindowOf(condition, values.size());
  const ResolvedList codes = record.Resolve(values, list.symbols());
  if (!dominant_procedure || !condition.item_is_procedure) {
    for (std::size_t i = window.begin; i < window.end; ++i) {
      if (codes.In(list, i)) return true;
    }
    return false;
  }
  // The dominant procedure stands for the record already; only its first listed
  // occurrence is left out, so a repeat of the same code still counts.
  const std::string& dominant = ReadItem(record, kDominantProcedure);
  bool first_listed = true;
  for (std::size_t i = window.begin; i < window.end; ++i) {
    if (!codes.In(list, i)) continue;
    if (first_listed) {
      first_listed = false;
      if (values[i] == dominant) continue;
    }
    return true;
  }
  return false;
}

bool SingleValueInList(const DataRecord& record, const RuleCondition& condition) {
  const std::string* value = record.FindItem(condition.item_name());
  return value != nullptr && InList(*condition.list, *value);
}

// Steps shared by types 7 and 9: the item's values, when the stage's gate trigger names this
// item, and the triggering value's index. False when any of that is missing or the index
// does not address one of the values.
bool TriggerPosition(DataRecord& record, const RuleCondition& condition, const Values*& values,
                     std::size_t& position) {
  if (condition.item_kind != kKindList) return false;
  values = record.FindList(condition.item_name());
  if (values == nullptr) return false;
  if (ReadItem(record, kGateTriggerField) != condition.item()) return false;
  std::int32_t p = 0;
  if (!ParseDecimalInt(ReadItem(record, kGateTriggerPos), p)) return false;
  if (p < 0 || static_cast<std::size_t>(p) >= values->size()) return false;
  position = static_cast<std::size_t>(p);
  return true;
}

// The tags collected after a main code. Tags are few (a threshold is rarely above 3), so
// the inline capacity means no allocation in practice.
class TagSet {
 public:
  bool Contains(std::int32_t tag) const {
    return std::find(tags_.begin(), tags_.end(), tag) != tags_.end();
  }
  void Add(std::int32_t tag) { tags_.push_back(tag); }
  void Clear() { tags_.clear(); }
  std::int64_t size() const { return static_cast<std::int64_t>(tags_.size()); }

 private:
  boost::container::small_vector<std::int32_t, 8> tags_;
};

}  // namespace

bool SupplementaryCodes::Contains(std::string_view value) const {
  if (value.empty()) return true;
  for (const CodeList* list : lists) {
    if (list != nullptr && InList(*list, value)) return true;
  }
  return false;
}

bool SupplementaryCodes::Contains(const ResolvedList& values, std::size_t i) const {
  if (values.text(i).empty()) return true;
  for (const CodeList* list : lists) {
    if (list != nullptr && values.In(*list, i)) return true;
  }
  return false;
}

bool DataItemInList(DataRecord& record, const RuleCondition& condition,
                    bool dominant_procedure) {
  if (condition.list == nullptr) return false;
  if (condition.item_kind == kKindSingle) return SingleValueInList(record, condition);
  if (condition.item_kind != kKindList) return false;
  const Values* values = record.FindList(condition.item_name());
  return values != nullptr && ListValueInList(record, condition, *values, dominant_procedure);
}

bool NestedDataItemInList(DataRecord& record, const RuleCondition& condition,
                          const SupplementaryCodes& supplementary, bool dominant_procedure) {
  if (condition.list == nullptr) return false;
  const Values* values = record.FindList(condition.item_name());
  if (values == nullptr) return false;
  const CodeList& list = *condition.list;
  const std::int64_t threshold = condition.threshold;
  const std::string* dominant =
      dominant_procedure ? &ReadItem(record, kDominantProcedure) : nullptr;

  const Window window = WindowOf(condition, values->size());
  const ResolvedList codes = record.Resolve(*values, list.symbols());
  TagSet tags;
  bool collecting = false;
  for (std::size_t i = window.begin; i < window.end; ++i) {
    const std::string& value = (*values)[i];
    if (collecting) {
      if (!supplementary.Contains(codes, i)) {
        // Another main code, or anything else, ends what the last main code collected.
        tags.Clear();
        collecting = false;
      } else {
        const std::int32_t* tag = codes.Find(list, i);
        if (tag == nullptr || *tag > threshold) continue;  // qualifies nothing we count
        if (tags.Contains(*tag)) {
          tags.Clear();
          collecting = false;
        } else {
          tags.Add(*tag);
        }
      }
    }
    if (!collecting) {
      if (dominant != nullptr && value == *dominant) {
        dominant = nullptr;  // left out once per evaluation
        continue;
      }
      const std::int32_t* tag = codes.Find(list, i);
      if (tag != nullptr && *tag == 1) {
        tags.Add(1);
        collecting = true;
      }
    }
    if (tags.size() >= threshold) return true;
  }
  return false;
}

bool DGVPInList(const DataRecord&, const RuleCondition&) { return false; }

bool NestedDGVPInList(const DataRecord&, const RuleCondition&) { return false; }

bool AlwaysTrue(const DataRecord&, const RuleCondition&) { return true; }

bool SumListValues(const DataRecord& record, const RuleCondition& condition) {
  if (condition.list == nullptr) return false;
  const Values* values = record.FindList(condition.item_name());
  if (values == nullptr) return false;
  const Window window = WindowOf(condition, values->size());
  const ResolvedList codes = record.Resolve(*values, condition.list->symbols());
  std::int64_t sum = 0;  // 64 bits: a long list of large numbers cannot wrap
  for (std::size_t i = window.begin; i < window.end; ++i) {
    if (const std::int32_t* number = codes.Find(*condition.list, i)) sum += *number;
  }
  return sum >= condition.threshold;
}

bool SumDistinctValues(const DataRecord& record, const RuleCondition& condition) {
  if (condition.list == nullptr) return false;
  const Values* values = record.FindList(condition.item_name());
  if (values == nullptr) return false;
  const Window window = WindowOf(condition, values->size());
  const ResolvedList codes = record.Resolve(*values, condition.list->symbols());
  const auto first = values->begin() + static_cast<std::ptrdiff_t>(window.begin);
  std::int64_t sum = 0;
  for (std::size_t i = window.begin; i < window.end; ++i) {
    const std::int32_t* number = codes.Find(*condition.list, i);
    if (number == nullptr) continue;
    // Windows are short; looking back beats building a set on every evaluation.
    const auto here = values->begin() + static_cast<std::ptrdiff_t>(i);
    if (std::find(first, here, (*values)[i]) != here) continue;
    sum += *number;
  }
  return sum >= condition.threshold;
}

bool RelDataItemInList(DataRecord& record, const RuleCondition& condition,
                       const SupplementaryCodes& supplementary) {
  if (condition.list == nullptr) return false;
  const Values* values = nullptr;
  std::size_t position = 0;
  if (!TriggerPosition(record, condition, values, position)) return false;
  const ResolvedList codes = record.Resolve(*values, condition.list->symbols());
  for (std::size_t i = position + 1; i < values->size(); ++i) {
    if (!supplementary.Contains(codes, i)) return false;
    if (codes.In(*condition.list, i)) return true;
  }
  return false;
}

bool AllDataItemInList(DataRecord& record, const RuleCondition& condition,
                       bool dominant_procedure) {
  if (condition.item_kind != kKindList) {
    return DataItemInList(record, condition, dominant_procedure);
  }
  if (condition.list == nullptr) return false;
  const Values* values = record.FindList(condition.item_name());
  if (values == nullptr) return false;
  if (ListValueInList(record, condition, *values, dominant_procedure)) return true;
  const Values* old_values = record.FindList(condition.item_old());
  return old_values != nullptr &&
         ListValueInList(record, condition, *old_values, dominant_procedure);
}

bool NextDataItemInList(DataRecord& record, const RuleCondition& condition) {
  if (condition.list == nullptr) return false;
  const Values* values = nullptr;
  std::size_t position = 0;
  if (!TriggerPosition(record, condition, values, position)) return false;
  if (position + 1 >= values->size()) return false;
  return record.Resolve(*values, condition.list->symbols()).In(*condition.list, position + 1);
}

}  // namespace velmar
