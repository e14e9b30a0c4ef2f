#include "record/resolved_codes.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

#include "refdata/text_hash.h"

namespace velmar {
namespace {

constexpr std::size_t kBlockCodes = 32;
// Codes are built in raw room and never destroyed one by one.
static_assert(std::is_trivially_destructible_v<ResolvedCodes::Code>);

// Whether `code` still describes `value`: the same short text, byte for byte.
bool Describes(const ResolvedCodes::Code& code, const std::string& value) {
  return code.size == value.size() && code.size <= ResolvedCodes::Code::kKept &&
         SameShortText(code.text, value.data(), value.size());
}

}  // namespace

const ResolvedCodes::Code* ResolvedCodes::Check(const std::vector<std::string>& values,
                                                const SymbolTable* symbols) {
  Entry* entry = nullptr;
  for (Entry& e : entries_) {
    if (e.list == &values && e.symbols == symbols) {
      entry = &e;
      break;
    }
  }
  const std::size_t count = values.size();
  if (entry == nullptr) {
    const std::size_t capacity = std::max<std::size_t>(count, 4);
    entries_.push_back(Entry{&values, symbols, Allocate(capacity), capacity});
    entry = &entries_.back();
  } else if (count > entry->capacity) {
    // A grown list gets new room; codes handed out before keep describing the old values.
    entry->capacity = count * 2;
    entry->codes = Allocate(entry->capacity);
  }
  Code* codes = entry->codes;
  for (std::size_t i = 0; i < count; ++i) {
    Code& code = codes[i];
    const std::string& value = values[i];
    if (Describes(code, value)) continue;
    code.id = symbols != nullptr ? symbols->Find(value) : kAbsentSymbol;
    if (value.size() <= Code::kKept) {
      code.size = static_cast<std::uint8_t>(value.size());
      CopyShortText(code.text, value.data(), value.size());
    } else {
      code.size = Code::kNotKept;
    }
  }
  entry->checked_in = scopes_ > 0 ? scope_ : 0;
  return codes;
}

ResolvedCodes::Code* ResolvedCodes::Allocate(std::size_t count) {
  if (count > free_left_) {
    if (!inline_taken_ && count <= kInlineCodes) {
      inline_taken_ = true;
      free_bytes_ = inline_;
      free_left_ = kInlineCodes;
    } else {
      const std::size_t size = std::max(count, kBlockCodes);
      // Operator new[] of unsigned char is aligned for any fundamental type, so for Code.
      blocks_.push_back(std::make_unique_for_overwrite<unsigned char[]>(size * sizeof(Code)));
      free_bytes_ = blocks_.back().get();
      free_left_ = size;
    }
  }
  // Built as they are handed out: the room is raw until then.
  unsigned char* bytes = free_bytes_;
  for (std::size_t i = 0; i < count; ++i) ::new (bytes + i * sizeof(Code)) Code();
  free_bytes_ += count * sizeof(Code);
  free_left_ -= count;
  return std::launder(reinterpret_cast<Code*>(bytes));
}

void ResolvedCodes::Clear() {
  entries_.clear();
  blocks_.clear();
  free_bytes_ = nullptr;
  free_left_ = 0;
  inline_taken_ = false;
}

}  // namespace velmar
