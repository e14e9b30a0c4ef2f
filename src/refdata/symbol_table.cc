/*
 * Interns texts. A hash table with linear probing leads from a text to its id, and texts_ leads
 * from the id back to a view of the arena copy. Intern probes from the hash's home slot and, on a
 * miss, stores the text and fills the empty slot it reached; Find runs the same probe without
 * adding. Rehash sets the slot count and shift_ together, because Home is right only while the two
 * agree.
 */
#include "refdata/symbol_table.h"

#include <cstring>

#include "refdata/prefetch.h"
#include "refdata/text_hash.h"

namespace velmar {
namespace {

constexpr std::size_t kBlockBytes = 64 * 1024;
// A power of two above 1: probes wrap with size - 1 as a mask, and one slot would make Home shift
// by 32.
constexpr std::size_t kInitialSlots = 64;

}  // namespace

SymbolTable::SymbolTable() : texts_(1) { Rehash(kInitialSlots); }

SymbolTable::~SymbolTable() = default;

// In line in Find and Intern: a call would cost as much as the hash of a short code.
VELMAR_HASH_INLINE std::uint32_t SymbolTable::Hash32(std::string_view text) {
  return HashText32(text);
}

// Callers rule out an empty slot first: its zero hash and size could pass for the empty text.
VELMAR_HASH_INLINE bool SymbolTable::Holds(const Slot& slot, std::uint32_t hash, std::string_view text) const {
  if (slot.hash != hash) return false;
  if (slot.size == kLong) return texts_[slot.id] == text;
  return slot.size == text.size() && SameShortText(slot.text, text.data(), text.size());
}

void SymbolTable::Prefetch(std::string_view text) const {
  VELMAR_PREFETCH(&slots_[Home(Hash32(text))]);
}

SymbolId SymbolTable::Find(std::string_view text) const {
  const std::uint32_t hash = Hash32(text);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = Home(hash);; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.id == kAbsentSymbol) return kAbsentSymbol;
    if (Holds(slot, hash, text)) return slot.id;
  }
}

SymbolId SymbolTable::Intern(std::string_view text) {
  const std::uint32_t hash = Hash32(text);
  std::size_t mask = slots_.size() - 1;
  std::size_t i = Home(hash);
  for (;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.id == kAbsentSymbol) break;
    if (Holds(slot, hash, text)) return slot.id;
  }
  // At most half full: a search for a text the table lacks ends at the first empty slot.
  if ((texts_.size() + 1) * 2 > slots_.size()) {
    // texts_ counts id 0 too, so 64 slots take 31 texts and the 32nd doubles them. The slot found
    // above is then stale; the new search compares nothing, as the text is known to be absent.
    Rehash(slots_.size() * 2);
    mask = slots_.size() - 1;
    for (i = Home(hash); slots_[i].id != kAbsentSymbol; i = (i + 1) & mask) {
    }
  }
  const SymbolId id = static_cast<SymbolId>(texts_.size());
  texts_.push_back(Store(text));
  Slot& slot = slots_[i];
  slot.hash = hash;
  slot.id = id;
  if (text.size() <= kInline) {
    slot.size = static_cast<std::uint8_t>(text.size());
    if (!text.empty()) std::memcpy(slot.text, text.data(), text.size());
  } else {
    slot.size = kLong;
  }
  return id;
}

void SymbolTable::Reserve(std::size_t count) {
  texts_.reserve(count + 1);
  std::size_t slot_count = slots_.size();
  while ((count + 1) * 2 > slot_count) slot_count *= 2;
  if (slot_count != slots_.size()) Rehash(slot_count);
}

void SymbolTable::Clear() {
  texts_.assign(1, std::string_view());
  blocks_.clear();
  free_ = nullptr;
  free_left_ = 0;
  // Emptied first, because Rehash carries every occupied slot over.
  slots_.clear();
  Rehash(kInitialSlots);
}

void SymbolTable::Rehash(std::size_t slot_count) {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(slot_count, Slot{});
  shift_ = 32;
  // 64 slots give shift_ 26, so Home answers 0 to 63.
  for (std::size_t n = slot_count; n > 1; n >>= 1) --shift_;
  const std::size_t mask = slot_count - 1;
  for (const Slot& slot : old) {
    if (slot.id == kAbsentSymbol) continue;
    std::size_t i = Home(slot.hash);
    while (slots_[i].id != kAbsentSymbol) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

std::string_view SymbolTable::Store(std::string_view text) {
  if (text.empty()) return {};
  // Opening a new block abandons the rest of the current one: less than 16384 bytes, as longer
  // texts that do not fit go elsewhere.
  if (text.size() > free_left_) {
    // A text longer than a block gets a block of its own; the current block stays open.
    if (text.size() > kBlockBytes / 4) {
      blocks_.push_back(std::make_unique<char[]>(text.size()));
      std::memcpy(blocks_.back().get(), text.data(), text.size());
      return {blocks_.back().get(), text.size()};
    }
    blocks_.push_back(std::make_unique<char[]>(kBlockBytes));
    free_ = blocks_.back().get();
    free_left_ = kBlockBytes;
  }
  char* at = free_;
  std::memcpy(at, text.data(), text.size());
  free_ += text.size();
  free_left_ -= text.size();
  return {at, text.size()};
}

}  // namespace velmar
