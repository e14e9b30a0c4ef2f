// A data item's name with its hash, made where the name is given: for a name written as a
// literal, as most names in the code are, the compiler works the hash out, so that finding
// the item in a record (NameMap) or in the catalogue (ItemKind) hashes nothing at run time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "refdata/text_hash.h"

namespace velmar {

// A view of the name: the text must outlive the ItemName. Sixteen bytes, so that it is
// passed in two registers.
class ItemName {
 public:
  VELMAR_HASH_INLINE constexpr ItemName(const char* name) : ItemName(std::string_view(name)) {}
  VELMAR_HASH_INLINE ItemName(const std::string& name) : ItemName(std::string_view(name)) {}
  VELMAR_HASH_INLINE constexpr ItemName(std::string_view name)
      : data_(name.data()), size_(static_cast<std::uint32_t>(name.size())), hash_(Hash(name)) {}
  // A name kept as text with its hash worked out once, when it was kept.
  // REQUIRES: `hash` == Hash(name).
  constexpr ItemName(std::string_view name, std::uint32_t hash)
      : data_(name.data()), size_(static_cast<std::uint32_t>(name.size())), hash_(hash) {}

  constexpr std::string_view name() const { return {data_, size_}; }
  constexpr std::uint32_t hash() const { return hash_; }
  constexpr operator std::string_view() const { return name(); }

  VELMAR_HASH_INLINE static constexpr std::uint32_t Hash(std::string_view name) {
    return HashText32(name);
  }

 private:
  const char* data_;
  std::uint32_t size_;  // item names are short
  std::uint32_t hash_;
};

}  // namespace velmar
