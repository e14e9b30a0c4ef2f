// Hashing and equality for tables keyed by std::string that are looked up by
// std::string_view, so that a lookup never builds a string. A table looked up this way
// must hash with NameHash itself (its third template argument); then use both together
// with boost's compatible-key find: table.find(view, NameHash(), NameEqual()).
#pragma once

#include <cstddef>
#include <string_view>

#include "refdata/text_hash.h"

namespace velmar {

struct NameHash {
  std::size_t operator()(std::string_view s) const {
    return static_cast<std::size_t>(HashText(s));
  }
};

struct NameEqual {
  bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};

}  // namespace velmar
