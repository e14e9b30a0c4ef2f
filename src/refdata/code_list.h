// The two kinds of named code table: sets of allowed values (ValidationLists.csv.enc) and
// code-to-number lists (Lists.csv.enc). Both are flat tables keyed by the SymbolId of the
// code in the SymbolTable of their reference set, so that a code already resolved to its id
// is looked up with an integer; a lookup by text resolves the text first and never builds a
// string.
//
// A table loaded with its reference set keys by that set's SymbolTable, which must outlive
// it. A table built in memory from texts (CodeList{{"A01", 1}}) keeps a SymbolTable of its
// own. Only read once built: safe for concurrent use.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <utility>

#include "refdata/flat_id_map.h"
#include "refdata/symbol_table.h"

namespace velmar {

// Code to number. For the sum rules the number is an amount to add, for the nested rule a
// tag (1 a main code, 2, 3, ... the kinds of supplementary code); -1 when the file gave a
// blank or invalid number. Codes are compared exactly (case-sensitive, untrimmed).
class CodeList {
 public:
  // An empty list, which holds no code.
  CodeList() = default;
  // A list built in memory, keyed by a SymbolTable of its own. A code given twice keeps
  // its last number.
  CodeList(std::initializer_list<std::pair<std::string_view, std::int32_t>> entries);
  // An empty list keyed by `symbols` (not owned; must outlive the list), for a loader to
  // fill with Set.
  explicit CodeList(const SymbolTable& symbols) : symbols_(&symbols) {}

  // Room for `count` codes without growing.
  void Reserve(std::size_t count) { numbers_.Reserve(count); }
  // Sets the number of `code` (an id of symbols()), overwriting an earlier one.
  // REQUIRES: code != kAbsentSymbol.
  void Set(SymbolId code, std::int32_t number) { numbers_.Insert(code) = number; }

  // The number of `code`, or nullptr when the list does not hold it. The pointer stays
  // valid as long as the list does.
  const std::int32_t* Find(SymbolId code) const { return numbers_.Find(code); }
  const std::int32_t* Find(std::string_view code) const {
    return symbols_ == nullptr ? nullptr : numbers_.Find(symbols_->Find(code));
  }
  bool Contains(SymbolId code) const { return Find(code) != nullptr; }
  bool Contains(std::string_view code) const { return Find(code) != nullptr; }

  // The table the list's ids are of; null for a list built empty.
  const SymbolTable* symbols() const { return symbols_; }
  std::size_t size() const { return numbers_.size(); }
  bool empty() const { return numbers_.size() == 0; }

  // Calls f(code text, number) for every code, in no particular order.
  template <typename F>
  void ForEach(F&& f) const {
    numbers_.ForEach([&](SymbolId id, std::int32_t number) { f(symbols_->Text(id), number); });
  }

  // The same codes with the same numbers, whatever the tables the two are keyed by.
  friend bool operator==(const CodeList& a, const CodeList& b);

 private:
  std::shared_ptr<const SymbolTable> own_symbols_;  // only for a list built in memory
  const SymbolTable* symbols_ = nullptr;
  FlatIdMap<std::int32_t> numbers_;
};

// A set of allowed values, compared exactly (case-sensitive, untrimmed).
class CodeSet {
 public:
  CodeSet() = default;
  // A set built in memory, keyed by a SymbolTable of its own.
  CodeSet(std::initializer_list<std::string_view> values);
  // An empty set keyed by `symbols` (not owned; must outlive the set).
  explicit CodeSet(const SymbolTable& symbols) : symbols_(&symbols) {}

  void Reserve(std::size_t count) { values_.Reserve(count); }
  // REQUIRES: value != kAbsentSymbol.
  void Insert(SymbolId value) { values_.Insert(value); }

  bool Contains(SymbolId value) const { return values_.Contains(value); }
  bool Contains(std::string_view value) const {
    return symbols_ != nullptr && values_.Contains(symbols_->Find(value));
  }

  const SymbolTable* symbols() const { return symbols_; }
  std::size_t size() const { return values_.size(); }
  bool empty() const { return values_.size() == 0; }

  // Calls f(value text) for every value, in no particular order.
  template <typename F>
  void ForEach(F&& f) const {
    values_.ForEach([&](SymbolId id) { f(symbols_->Text(id)); });
  }

  friend bool operator==(const CodeSet& a, const CodeSet& b);

 private:
  std::shared_ptr<const SymbolTable> own_symbols_;
  const SymbolTable* symbols_ = nullptr;
  FlatIdSet values_;
};

// Whether `value` is in `set`.
inline bool Contains(const CodeSet& set, std::string_view value) { return set.Contains(value); }
inline bool Contains(const CodeSet& set, SymbolId value) { return set.Contains(value); }

// Whether `code` is a key of `list`.
inline bool Contains(const CodeList& list, std::string_view code) {
  return list.Find(code) != nullptr;
}
inline bool Contains(const CodeList& list, SymbolId code) { return list.Find(code) != nullptr; }

// The number of `code` in `list`, or nullptr when the list does not hold it. The pointer
// stays valid as long as the list does.
inline const std::int32_t* FindNumber(const CodeList& list, std::string_view code) {
  return list.Find(code);
}
inline const std::int32_t* FindNumber(const CodeList& list, SymbolId code) {
  return list.Find(code);
}

}  // namespace velmar
