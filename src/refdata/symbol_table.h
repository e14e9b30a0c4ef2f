// The texts of a reference set's codes and values, each held once: every code of the lists
// and validation lists, every trigger value, HRG and second code, every combination code
// and replacement. Each distinct text has an id, so that the code tables are keyed by a
// number and a record's code, once resolved to its id, is tested against any table by an
// integer lookup.
//
// Filled while the reference files load, only read afterwards: safe for concurrent use by
// any number of threads once filled. The texts live in arena blocks that never move, so the
// views Text() answers stay valid as long as the table does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace velmar {

// The id of a text in one SymbolTable; ids count from 1 in the order the texts were first
// interned.
using SymbolId = std::uint32_t;

// The id of every text a table does not hold. No table is keyed by it, so a code the
// reference data does not know is simply found nowhere.
inline constexpr SymbolId kAbsentSymbol = 0;

class SymbolTable {
 public:
  SymbolTable();
  SymbolTable(const SymbolTable&) = delete;
  SymbolTable& operator=(const SymbolTable&) = delete;
  ~SymbolTable();

  // The id of `text`, which is added (copied into the arena) when it is new. Texts are
  // compared byte for byte: case and white space count; the empty text is a text too.
  SymbolId Intern(std::string_view text);

  // The id of `text`, or kAbsentSymbol when the table does not hold it. Never adds.
  SymbolId Find(std::string_view text) const;

  // Asks for the slot Find(text) starts at, so that the lookups of many texts wait for
  // their slots together. Only a hint.
  void Prefetch(std::string_view text) const;

  // The text of `id`, valid for the life of the table.
  // REQUIRES: `id` was answered by this table's Intern (kAbsentSymbol gives "").
  std::string_view Text(SymbolId id) const { return texts_[id]; }

  // The number of distinct texts.
  std::size_t size() const { return texts_.size() - 1; }

  // Room for `count` texts in all, so that interning up to that many never rehashes.
  void Reserve(std::size_t count);

  // Forgets every text; every id and view answered before is void.
  void Clear();

 private:
  // Texts up to this long are kept in their slot too, so that finding one reads one slot.
  static constexpr std::size_t kInline = 15;
  static constexpr std::uint8_t kLong = 0xff;  // Slot::size of a text longer than kInline

  // An occupied slot holds an id; 0 marks an empty one. `hash` is the text's 32-bit hash,
  // which places the slot and is compared before the text.
  struct Slot {
    std::uint32_t hash = 0;
    SymbolId id = kAbsentSymbol;
    std::uint8_t size = 0;
    char text[kInline] = {};
  };

  static std::uint32_t Hash32(std::string_view text);
  std::size_t Home(std::uint32_t hash) const { return hash >> shift_; }
  bool Holds(const Slot& slot, std::uint32_t hash, std::string_view text) const;
  void Rehash(std::size_t slot_count);
  std::string_view Store(std::string_view text);

  std::vector<Slot> slots_;              // a power of two, at most 3/4 occupied
  unsigned shift_ = 32;                  // 32 - log2(slots_.size())
  std::vector<std::string_view> texts_;  // by id; texts_[0] is the absent id's ""
  std::vector<std::unique_ptr<char[]>> blocks_;  // the arena; blocks never move
  char* free_ = nullptr;                 // next free byte of the last block
  std::size_t free_left_ = 0;
};

}  // namespace velmar
