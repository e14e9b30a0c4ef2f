// A table from a code's SymbolId to a value of its own (the gate groups of a trigger value,
// the entries of a combination code): the values side by side in one array, found through
// a FlatIdMap of their indexes. Iteration gives (code text, value) pairs in the order the
// codes were first added.
//
// Filled by its loader (Add, then At) and only read afterwards; once filled, values keep
// their addresses for the life of the table, so stages may hold pointers to them. Safe for
// concurrent reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "refdata/flat_id_map.h"
#include "refdata/symbol_table.h"

namespace velmar {

template <typename Value>
class SymbolKeyedTable {
 public:
  SymbolKeyedTable() = default;
  // Keyed by `symbols`, which is not owned and must outlive the table.
  explicit SymbolKeyedTable(const SymbolTable& symbols) : symbols_(&symbols) {}

  // Room for `count` codes without growing.
  void Reserve(std::size_t count) {
    keys_.reserve(count);
    values_.reserve(count);
    index_.Reserve(count);
  }

  // The index of `code`'s value, added value-initialised when new. Indexes count from 0 in
  // the order codes were first added.
  // REQUIRES: code != kAbsentSymbol; the table is still being filled.
  std::size_t Add(SymbolId code) {
    std::uint32_t& index = index_.Insert(code);
    if (index == 0) {
      keys_.push_back(code);
      values_.emplace_back();
      index = static_cast<std::uint32_t>(values_.size());  // stored plus one: 0 is "new"
    }
    return index - 1;
  }
  // The value at an index Add answered; valid until the next Add.
  Value& At(std::size_t index) { return values_[index]; }

  // The value of `code`, or nullptr.
  const Value* Find(SymbolId code) const {
    const std::uint32_t* index = index_.Find(code);
    return index == nullptr ? nullptr : &values_[*index - 1];
  }
  const Value* Find(std::string_view code) const {
    return symbols_ == nullptr ? nullptr : Find(symbols_->Find(code));
  }

  // The table the keys are ids of; null for a table built empty.
  const SymbolTable* symbols() const { return symbols_; }
  std::size_t size() const { return values_.size(); }
  bool empty() const { return values_.empty(); }

  class const_iterator {
   public:
    using value_type = std::pair<std::string_view, const Value&>;
    const_iterator(const SymbolKeyedTable* table, std::size_t i) : table_(table), i_(i) {}
    value_type operator*() const {
      return {table_->symbols_->Text(table_->keys_[i_]), table_->values_[i_]};
    }
    const_iterator& operator++() {
      ++i_;
      return *this;
    }
    bool operator==(const const_iterator& other) const { return i_ == other.i_; }
    bool operator!=(const const_iterator& other) const { return i_ != other.i_; }

   private:
    const SymbolKeyedTable* table_;
    std::size_t i_;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, values_.size()}; }

 private:
  const SymbolTable* symbols_ = nullptr;
  std::vector<SymbolId> keys_;  // by index
  std::vector<Value> values_;   // by index
  FlatIdMap<std::uint32_t> index_;
};

}  // namespace velmar
