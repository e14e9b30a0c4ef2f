// A set of short texts in a table of its own, found by the text's hash. The sets of allowed
// values of single-valued items (sex, admission method, age, days, ...) are checked by the
// value's text once per record; through the reference set's SymbolTable, a table of
// megabytes, every such check is a cache miss, where in a table of the set's own (at most
// 32 KiB) the few values records carry stay in the cache from record to record.
//
// Built once and only read afterwards: safe for concurrent reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "refdata/text_hash.h"

namespace velmar {

class ShortTextSet {
 public:
  static constexpr std::size_t kMaxValues = 1024;
  static constexpr std::size_t kMaxText = 11;

  // A table that holds nothing and answers nothing: see held().
  ShortTextSet() = default;
  // The table of `values` when there are at most kMaxValues, none longer than kMaxText
  // bytes; otherwise one that holds nothing (held() false). A value given twice is held once.
  explicit ShortTextSet(const std::vector<std::string_view>& values) {
    if (values.empty() || values.size() > kMaxValues) return;
    for (std::string_view value : values) {
      if (value.size() > kMaxText) return;
    }
    std::size_t slots = 4;
    while (slots < values.size() * 2) slots *= 2;  // at most half full
    slots_.resize(slots);
    mask_ = slots - 1;
    for (std::string_view value : values) {
      const std::uint32_t hash = HashText32(value);
      std::size_t i = hash & mask_;
      for (; slots_[i].size != kEmpty; i = (i + 1) & mask_) {
        if (Holds(slots_[i], hash, value)) break;
      }
      Slot& slot = slots_[i];
      slot.hash = hash;
      slot.size = static_cast<std::uint8_t>(value.size());
      CopyShortText(slot.text, value.data(), value.size());
    }
  }

  // Whether the set's values are in this table; when not, Contains must not be asked.
  bool held() const { return !slots_.empty(); }

  // Whether `text` is one of the values, compared exactly.
  // REQUIRES: held().
  bool Contains(std::string_view text) const {
    if (text.size() > kMaxText) return false;
    const std::uint32_t hash = HashText32(text);
    for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
      const Slot& slot = slots_[i];
      if (slot.size == kEmpty) return false;
      if (Holds(slot, hash, text)) return true;
    }
  }

 private:
  static constexpr std::uint8_t kEmpty = 0xff;
  struct Slot {
    std::uint32_t hash = 0;
    std::uint8_t size = kEmpty;
    char text[kMaxText] = {};
  };

  static bool Holds(const Slot& slot, std::uint32_t hash, std::string_view text) {
    return slot.hash == hash && slot.size == text.size() &&
           SameShortText(slot.text, text.data(), text.size());
  }

  std::vector<Slot> slots_;  // a power of two, at most half full; empty when not held
  std::size_t mask_ = 0;
};

}  // namespace velmar
