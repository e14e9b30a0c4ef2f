// Rules of RuleDefs.csv.enc: a rule is the ordered conjunction of its conditions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <boost/container/small_vector.hpp>

#include "refdata/code_list.h"
#include "refdata/item_name.h"

namespace velmar {

// The ten condition types, by the number a RuleCondition holds. The keywords in the file
// are the enumerator names without the leading "k" ("DataItemInList", "True", ...).
enum RuleType : std::int32_t {
  kDataItemInList = 0,
  kNestedDataItemInList = 1,
  kDGVPInList = 2,
  kNestedDGVPInList = 3,
  kTrue = 4,
  kSumListValues = 5,
  kSumDistinctValues = 6,
  kRelDataItemInList = 7,
  kAllDataItemInList = 8,
  kNextDataItemInList = 9,
};
inline constexpr int kRuleTypeCount = 10;

// One test of a rule. Owned by its Rule; lives as long as the ReferenceData that loaded it.
// Forty bytes, so that a rule of one condition fits one cache line with its header: a
// search reads dozens of rules a record, each from memory far from the last.
struct RuleCondition {
  // Into ReferenceData::lists(); nullptr when no record up to this one named a list.
  const CodeList* list = nullptr;

  // The data item the test reads, after the load renamings, and that item + "Old", read by
  // AllDataItemInList. Views into text the condition's owner keeps (the RuleTable, for
  // loaded rules), which must outlive the condition.
  std::string_view item() const { return item_.name(); }
  std::string_view item_old() const { return {item_.name().data(), item_.name().size() + 3}; }
  // The item with its hash, as records find it.
  ItemName item_name() const { return item_; }
  // REQUIRES: `item_and_old` is the item followed by "Old", and outlives the condition.
  void SetItem(std::string_view item_and_old) {
    item_ = ItemName(item_and_old.substr(0, item_and_old.size() - 3));
  }

  std::int32_t first = 1;           // window over the item's values, 1-based, inclusive
  std::int32_t last = 1;
  std::int16_t threshold = 0;       // the sum or tag count the test needs
  std::int8_t type = kTrue;         // a RuleType
  // Derived at load so that evaluation never builds strings or looks names up:
  std::int8_t item_kind = 0;        // ItemKind(item): 0 unknown, 1 single value, 2 list
  bool item_is_procedure = false;   // item begins with "Procedure" (so also "ProcedureOld")

 private:
  ItemName item_{std::string_view("Old", 0)};  // so that item_old() is "Old" until set
};
static_assert(sizeof(RuleCondition) <= 40);

// A rule's conditions, held in the rule itself for rules of up to three (nearly all), so
// that reaching a rule reaches its conditions: a search hops from rule to rule, and each
// hop to memory elsewhere is a cache miss.
using RuleConditions = boost::container::small_vector<RuleCondition, 3>;

// A conjunction of conditions in file order; holds when all hold (also when there are none).
// Rules are unique by name within a ReferenceData, so two rules are the same rule exactly
// when their addresses are equal. The conditions come first and the rule starts a cache
// line, so that its first condition lies in the rule's first line.
struct alignas(64) Rule {
  RuleConditions conditions;
  std::string name;
};

}  // namespace velmar
