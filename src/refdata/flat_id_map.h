// An open-addressing table keyed by SymbolId: one array of slots, linear probing, no node
// or string per entry, so that a lookup is a multiplication and, mostly, one cache line.
// The trigger and combination tables are built on it.
//
// Filled while the reference files load (sized first with Reserve where the count is known)
// and only read afterwards: safe for concurrent reads. Insertion may move the slots, so no
// pointer into a table is kept while it is being filled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "refdata/symbol_table.h"

namespace velmar {

namespace flat_id {

// The home slot of `id` in a table of 2^(32 - shift) slots: Fibonacci hashing, which spreads
// ids given out one after the other over the whole table.
inline std::size_t Home(SymbolId id, unsigned shift) {
  return static_cast<std::uint32_t>(id * 0x9E3779B1u) >> shift;
}

// The slot count (a power of two, at least 8) that holds `count` keys at most half full:
// most lookups ask for a code the table does not hold, and a search for one ends at the
// first empty slot, which a fuller table puts far away.
inline std::size_t SlotsFor(std::size_t count) {
  std::size_t slots = 8;
  while (count * 2 > slots) slots *= 2;
  return slots;
}

inline unsigned ShiftFor(std::size_t slots) {
  unsigned shift = 32;
  for (std::size_t n = slots; n > 1; n >>= 1) --shift;
  return shift;
}

}  // namespace flat_id

// SymbolId to a Value (a small, trivially copyable one: a number, an index).
template <typename Value>
class FlatIdMap {
 public:
  struct Slot {
    SymbolId id = kAbsentSymbol;  // kAbsentSymbol: empty
    Value value{};
  };

  // Room for `count` keys in all without growing.
  void Reserve(std::size_t count) {
    const std::size_t slots = flat_id::SlotsFor(count);
    if (slots > slots_.size()) Rehash(slots);
  }

  // The value of `id`, added value-initialised when new.
  // REQUIRES: id != kAbsentSymbol.
  Value& Insert(SymbolId id) {
    if ((size_ + 1) * 2 > slots_.size()) Rehash(flat_id::SlotsFor(size_ + 1));
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = flat_id::Home(id, shift_);
    for (; slots_[i].id != kAbsentSymbol; i = (i + 1) & mask) {
      if (slots_[i].id == id) return slots_[i].value;
    }
    ++size_;
    slots_[i].id = id;
    return slots_[i].value;
  }

  // The value of `id`, or nullptr (always for kAbsentSymbol).
  const Value* Find(SymbolId id) const {
    if (size_ == 0 || id == kAbsentSymbol) return nullptr;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = flat_id::Home(id, shift_);; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (slot.id == id) return &slot.value;
      if (slot.id == kAbsentSymbol) return nullptr;
    }
  }

  std::size_t size() const { return size_; }

  // Calls f(id, value) for every key, in slot order.
  template <typename F>
  void ForEach(F&& f) const {
    for (const Slot& slot : slots_) {
      if (slot.id != kAbsentSymbol) f(slot.id, slot.value);
    }
  }

 private:
  void Rehash(std::size_t slot_count) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(slot_count, Slot{});
    shift_ = flat_id::ShiftFor(slot_count);
    const std::size_t mask = slot_count - 1;
    for (const Slot& slot : old) {
      if (slot.id == kAbsentSymbol) continue;
      std::size_t i = flat_id::Home(slot.id, shift_);
      while (slots_[i].id != kAbsentSymbol) i = (i + 1) & mask;
      slots_[i] = slot;
    }
  }

  std::vector<Slot> slots_;
  unsigned shift_ = 32;
  std::size_t size_ = 0;
};

}  // namespace velmar
