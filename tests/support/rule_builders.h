// Rules built in memory for tests, as the rule loader leaves them.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "refdata/code_list.h"
#include "refdata/item_kind.h"
#include "refdata/rule.h"

namespace velmar::testing {

// The item texts of conditions built here, each with "Old" after it; kept for the whole
// test program, as a RuleTable keeps them for loaded rules.
inline std::string_view KeptItem(std::string_view item) {
  static std::mutex mutex;
  static std::set<std::string, std::less<>> kept;
  const std::lock_guard lock(mutex);
  return *kept.insert(std::string(item) + "Old").first;
}

// A condition with the fields the loader derives from its item filled in.
inline RuleCondition Condition(std::int32_t type, std::string_view item, const CodeList* list,
                               std::int32_t first = 1, std::int32_t last = 99,
                               std::int16_t threshold = 0) {
  RuleCondition c;
  c.type = static_cast<std::int8_t>(type);
  c.SetItem(KeptItem(item));
  c.list = list;
  c.first = first;
  c.last = last;
  c.threshold = threshold;
  c.item_kind = static_cast<std::int8_t>(ItemKind(c.item_name()));
  c.item_is_procedure = item.starts_with("Procedure");
  return c;
}

inline Rule MakeRule(std::vector<RuleCondition> conditions) {
  Rule rule;
  rule.conditions.assign(conditions.begin(), conditions.end());
  return rule;
}

}  // namespace velmar::testing
