// The rules of RuleDefs.csv.enc by name. Rule names are found through a SymbolTable of their
// own (one flat slot array, short names kept in the slots), since the trigger file names two
// rules in each of its records.
//
// Rules keep their addresses for the life of the table (they are added, never removed or
// moved), so conditions, trigger entries and stages may hold plain pointers to them. Filled
// by the rule loader, only read afterwards: safe for concurrent reads.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <utility>

#include "refdata/rule.h"
#include "refdata/symbol_table.h"

namespace velmar {

class RuleTable {
 public:
  RuleTable() = default;
  RuleTable(const RuleTable&) = delete;
  RuleTable& operator=(const RuleTable&) = delete;

  // The rule named `name` (compared exactly), or nullptr.
  const Rule* Find(std::string_view name) const {
    const SymbolId id = names_.Find(name);
    return id == kAbsentSymbol ? nullptr : &rules_[id - 1];
  }
  // The rule named `name`, added with that name and no conditions when new.
  Rule& FindOrAdd(std::string_view name) {
    const SymbolId id = names_.Intern(name);
    if (id > rules_.size()) rules_.emplace_back().name = name;
    return rules_[id - 1];
  }

  // `item` followed by "Old", kept for the life of the table (until clear()): the text a
  // condition of these rules is given by RuleCondition::SetItem.
  std::string_view KeepItem(std::string_view item) {
    return items_.Text(items_.Intern(std::string(item).append("Old")));
  }

  std::size_t size() const { return rules_.size(); }
  bool empty() const { return rules_.empty(); }
  // Forgets every rule; every pointer to one is void.
  void clear() {
    rules_.clear();
    names_.Clear();
    items_.Clear();
  }

  // (name, rule) for every rule, in the order the names first appeared.
  class const_iterator {
   public:
    using value_type = std::pair<std::string_view, const Rule&>;
    explicit const_iterator(std::deque<Rule>::const_iterator it) : it_(it) {}
    value_type operator*() const { return {it_->name, *it_}; }
    const_iterator& operator++() {
      ++it_;
      return *this;
    }
    bool operator==(const const_iterator& other) const { return it_ == other.it_; }
    bool operator!=(const const_iterator& other) const { return it_ != other.it_; }

   private:
    std::deque<Rule>::const_iterator it_;
  };
  const_iterator begin() const { return const_iterator(rules_.begin()); }
  const_iterator end() const { return const_iterator(rules_.end()); }

 private:
  SymbolTable names_;       // a rule's id there is its place in rules_, plus one
  std::deque<Rule> rules_;  // a deque: rules never move as more are added
  SymbolTable items_;       // the conditions' item texts, each with "Old" after it
};

}  // namespace velmar
