// The description of each HRG, as field 6 of TriggerAndRulesToHrg.csv.enc gives it. Grouping
// never reads them; they are kept for hosts and the explain trace to name an HRG by.
//
// Keyed by the HRG's SymbolId in the SymbolTable of its reference set. The texts live in one
// block, each ended by a NUL, so that a host can be handed a C string. Filled while the
// trigger file loads, only read afterwards: safe for concurrent reads; the texts stay valid
// for the life of the object or until Clear().
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "refdata/flat_id_map.h"
#include "refdata/symbol_table.h"

namespace velmar {

class HrgDescriptions {
 public:
  // Keeps `description` for `hrg` unless `hrg` has one already: the first description met
  // stands. An empty description is no description, so a later record may still give one.
  void Offer(SymbolId hrg, std::string_view description) {
    if (description.empty() || hrg == kAbsentSymbol) return;
    std::uint32_t& at = offsets_.Insert(hrg);
    if (at != 0) return;
    at = static_cast<std::uint32_t>(text_.size()) + 1;
    text_.append(description);
    text_.push_back('\0');
  }

  // The NUL-terminated description of `hrg`, or nullptr when it has none.
  const char* Find(SymbolId hrg) const {
    const std::uint32_t* at = offsets_.Find(hrg);
    return at == nullptr ? nullptr : text_.data() + (*at - 1);
  }

  std::size_t size() const { return offsets_.size(); }
  void Clear() {
    offsets_ = FlatIdMap<std::uint32_t>();
    text_.clear();
  }

 private:
  FlatIdMap<std::uint32_t> offsets_;  // the HRG's text begins at text_[offset - 1]
  std::string text_;
};

}  // namespace velmar
