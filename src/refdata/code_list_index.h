// Which lists hold a code, and with which number, arranged by code: for every SymbolId the
// (list, number) pairs of the lists that hold it, in list order, side by side in one
// array. A rule condition asks whether one of a record's few codes is in one of some two
// thousand lists; arranged this way the answers for a code lie together, so the record's
// codes stay in the cache across all its conditions, where a table per list would be
// fetched anew for nearly every condition.
//
// Built once by its Builder and only read afterwards: safe for concurrent reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "refdata/prefetch.h"
#include "refdata/symbol_table.h"

namespace velmar {

class CodeListIndex {
 public:
  struct Entry {
    std::uint32_t list;
    std::int32_t number;
  };
  static constexpr std::size_t kEntriesPerLine = 64 / sizeof(Entry);

  // Collects (list, code, number) in file order, then builds the index.
  class Builder {
   public:
    // A later Add of the same list and code replaces the number of an earlier one.
    // REQUIRES: code != kAbsentSymbol.
    void Add(std::uint32_t list, SymbolId code, std::int32_t number) {
      items_.push_back(Item{code, list, number});
    }
    // Fills `index` for codes up to `symbol_count` (the SymbolTable's size) and `codes`
    // with each list's codes in ascending id order (one vector per list, `lists` of them).
    void Build(std::size_t symbol_count, std::size_t lists, CodeListIndex& index,
               std::vector<std::vector<SymbolId>>& codes);

   private:
    struct Item {
      SymbolId code;
      std::uint32_t list;
      std::int32_t number;
    };
    std::vector<Item> items_;
  };

  // Asks for the memory Find reads for `code`, in two steps, so that a batch of codes
  // waits once for each: where its entries begin, then (once that has been read) the
  // entries themselves. Only hints; any id is allowed.
  void PrefetchPlace(SymbolId code) const {
    if (code < heads_.size()) VELMAR_PREFETCH(&heads_[code]);
  }
  void PrefetchEntries(SymbolId code) const {
    if (code >= heads_.size()) return;
    const Head& head = heads_[code];
    const Entry* entry = entries_.data() + head.begin;
    VELMAR_PREFETCH(entry);
    // The entries of a code in many lists reach into the next line.
    if (head.end - head.begin > kEntriesPerLine / 2) VELMAR_PREFETCH(entry + kEntriesPerLine);
  }

  // The number `list` gives `code`, or nullptr when the list does not hold it (always for
  // kAbsentSymbol and for ids beyond those the index was built for).
  const std::int32_t* Find(std::uint32_t list, SymbolId code) const {
    if (code >= heads_.size()) return nullptr;
    const Head& head = heads_[code];
    // Most codes a rule asks about are in none of its lists: the head's bits say so for
    // most of them without reading the entries.
    if ((head.lists >> (list % 64) & 1) == 0) return nullptr;
    const Entry* entry = entries_.data() + head.begin;
    const Entry* end = entries_.data() + head.end;
    // A code is in a few lists: a scan in list order beats a binary search.
    for (; entry != end && entry->list <= list; ++entry) {
      if (entry->list == list) return &entry->number;
    }
    return nullptr;
  }

 private:
  // Where a code's entries lie, and bit (list % 64) set for each list that holds it.
  struct Head {
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
    std::uint64_t lists = 0;
  };
  std::vector<Head> heads_;  // by SymbolId
  std::vector<Entry> entries_;
};

}  // namespace velmar
