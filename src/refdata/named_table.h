// A table of the reference data keyed by a name (a list, a validation list, a stage, a
// trigger field, an error code): the entries side by side in the order their names first
// appeared, found through a SymbolTable of the names. The entries lie together, so that the
// few a request uses (a rule's list, a stage's trigger map) share the cache rather than
// each sitting in a node of its own.
//
// Entries keep their addresses for the life of the table (they are added, never removed or
// moved), so other tables and the stages may hold plain pointers to them. The interface
// follows boost::unordered_map's for the members the loaders and tools use. Filled by its
// loader, only read afterwards: safe for concurrent reads.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "refdata/symbol_table.h"

namespace velmar {

template <typename Value>
class NamedTable {
  using Entries = std::deque<std::pair<const std::string, Value>>;

 public:
  using value_type = typename Entries::value_type;
  using iterator = typename Entries::iterator;
  using const_iterator = typename Entries::const_iterator;

  NamedTable() = default;
  NamedTable(const NamedTable&) = delete;
  NamedTable& operator=(const NamedTable&) = delete;
  NamedTable(NamedTable&&) = default;
  NamedTable& operator=(NamedTable&&) = default;

  // The entry named `name`, or end(). Any hasher and comparer given (boost's interface)
  // are not used: names are compared exactly.
  template <typename... Ignored>
  iterator find(std::string_view name, const Ignored&...) {
    const SymbolId id = names_->Find(name);
    return id == kAbsentSymbol ? entries_.end() : entries_.begin() + (id - 1);
  }
  template <typename... Ignored>
  const_iterator find(std::string_view name, const Ignored&...) const {
    const SymbolId id = names_->Find(name);
    return id == kAbsentSymbol ? entries_.end() : entries_.begin() + (id - 1);
  }
  Value& at(std::string_view name) {
    iterator it = find(name);
    if (it == end()) throw std::out_of_range("NamedTable::at");
    return it->second;
  }
  const Value& at(std::string_view name) const {
    const_iterator it = find(name);
    if (it == end()) throw std::out_of_range("NamedTable::at");
    return it->second;
  }
  // The entry `name`, added with a default value when new.
  Value& operator[](std::string_view name) {
    return FindOrAdd(name, [] { return Value(); });
  }
  // The entry `name`, added as make() when new.
  template <typename Make>
  Value& FindOrAdd(std::string_view name, Make&& make) {
    const SymbolId id = names_->Intern(name);
    if (id > entries_.size()) entries_.emplace_back(std::string(name), make());
    return entries_[id - 1].second;
  }

  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  // Forgets every entry; every pointer to one is void.
  void clear() {
    entries_.clear();
    names_->Clear();
  }

 private:
  // Behind a pointer, so that a table moves (into the table of the level above) without
  // moving what its entries' names are found by.
  std::unique_ptr<SymbolTable> names_ = std::make_unique<SymbolTable>();
  Entries entries_;  // an entry's name has id (its place + 1) in names_
};

}  // namespace velmar
