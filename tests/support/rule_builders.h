// Rules built in memory for tests, as the rule loader leaves them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "refdata/code_list.h"
#include "refdata/item_kind.h"
#include "refdata/rule.h"

namespace velmar::testing {

// A condition with the fields the loader derives from its item filled in.
inline RuleCondition Condition(std::int32_t type, std::string item, const CodeList* list,
                               std::int32_t first = 1, std::int32_t last = 99,
                               std::int16_t threshold = 0) {
  RuleCondition c;
  c.type = type;
  c.item = std::move(item);
  c.list = list;
  c.first = first;
  c.last = last;
  c.threshold = threshold;
  c.item_kind = ItemKind(c.item);
  c.item_hash = ItemName::Hash(c.item);
  c.item_old = c.item + "Old";
  c.item_is_procedure = c.item.starts_with("Procedure");
  return c;
}

inline Rule MakeRule(std::vector<RuleCondition> conditions) {
  Rule rule;
  rule.conditions.assign(conditions.begin(), conditions.end());
  return rule;
}

}  // namespace velmar::testing
