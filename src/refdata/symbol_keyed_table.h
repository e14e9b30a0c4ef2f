// A table from a code's SymbolId to a value of its own (the gate groups of a trigger value,
// the entries of a combination code). Each value lies in its code's slot of a FlatIdMap,
// so that finding a code reaches its value in the same cache line: a search starts here
// for every code it looks up, and each hop to memory elsewhere is a cache miss. Iteration
// gives (code text, value) pairs in the order the codes were first added.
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
#include "refdata/prefetch.h"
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
    const std::size_t slots = flat_id::SlotsFor(count);
    if (slots > slots_.size()) Rehash(slots);
  }

  // The index of `code`'s value, added value-initialised when new. Indexes count from 0 in
  // the order codes were first added.
  // REQUIRES: code != kAbsentSymbol; the table is still being filled.
  std::size_t Add(SymbolId code) {
    if ((keys_.size() + 1) * 2 > slots_.size()) Rehash(flat_id::SlotsFor(keys_.size() + 1));
    Slot& slot = Place(code);
    if (slot.id == kAbsentSymbol) {
      slot.id = code;
      slot.index = static_cast<std::uint32_t>(keys_.size());
      keys_.push_back(code);
    }
    return slot.index;
  }
  // The value at an index Add answered; valid until the next Add.
  Value& At(std::size_t index) { return Place(keys_[index]).value; }

  // The value of `code`, or nullptr.
  const Value* Find(SymbolId code) const {
    if (keys_.empty() || code == kAbsentSymbol) return nullptr;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = flat_id::Home(code, shift_);; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (slot.id == code) return &slot.value;
      if (slot.id == kAbsentSymbol) return nullptr;
    }
  }
  const Value* Find(std::string_view code) const {
    return symbols_ == nullptr ? nullptr : Find(symbols_->Find(code));
  }

  // Asks for the slot Find(code) starts at. Only a hint; any id is allowed.
  void Prefetch(SymbolId code) const {
    if (!slots_.empty()) VELMAR_PREFETCH(&slots_[flat_id::Home(code, shift_)]);
  }

  // The table the keys are ids of; null for a table built empty.
  const SymbolTable* symbols() const { return symbols_; }
  std::size_t size() const { return keys_.size(); }
  bool empty() const { return keys_.empty(); }

  class const_iterator {
   public:
    using value_type = std::pair<std::string_view, const Value&>;
    const_iterator(const SymbolKeyedTable* table, std::size_t i) : table_(table), i_(i) {}
    value_type operator*() const {
      const SymbolId key = table_->keys_[i_];
      return {table_->symbols_->Text(key), *table_->Find(key)};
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
  const_iterator end() const { return {this, keys_.size()}; }

 private:
  struct Slot {
    SymbolId id = kAbsentSymbol;  // kAbsentSymbol: empty
    std::uint32_t index = 0;      // the code's place in keys_
    Value value{};
  };

  // The slot holding `code`, or the empty slot where it belongs.
  // REQUIRES: at least one slot is empty.
  Slot& Place(SymbolId code) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = flat_id::Home(code, shift_);
    while (slots_[i].id != kAbsentSymbol && slots_[i].id != code) i = (i + 1) & mask;
    return slots_[i];
  }

  void Rehash(std::size_t slot_count) {
    std::vector<Slot> old = std::move(slots_);
    slots_.clear();
    slots_.resize(slot_count);
    shift_ = flat_id::ShiftFor(slot_count);
    for (Slot& slot : old) {
      if (slot.id != kAbsentSymbol) Place(slot.id) = std::move(slot);
    }
  }

  const SymbolTable* symbols_ = nullptr;
  std::vector<SymbolId> keys_;  // by index
  std::vector<Slot> slots_;     // a power of two, at most half full; empty until the first Add
  unsigned shift_ = 32;
};

}  // namespace velmar
