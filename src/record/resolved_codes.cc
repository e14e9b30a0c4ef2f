#include "record/resolved_codes.h"

#include <algorithm>
#include <cstring>

#include "refdata/text_hash.h"

namespace velmar {
namespace {

constexpr std::size_t kBlockCodes = 32;

// Whether `code` still describes `value`: the same short text, byte for byte.
bool Describes(const ResolvedCodes::Code& code, const std::string& value) {
  return code.size == value.size() && code.size <= ResolvedCodes::Code::kKept &&
         SameShortText(code.text, value.data(), value.size());
}

}  // namespace

const ResolvedCodes::Code* ResolvedCodes::Resolve(const std::vector<std::string>& values,
                                                  const SymbolTable* symbols) {
  Entry* entry = nullptr;
  for (Entry& e : entries_) {
    if (e.list == &values && e.symbols == symbols) {
      entry = &e;
      break;
    }
  }
  const std::size_t count = values.size();
  if (entry != nullptr && scopes_ > 0 && entry->checked_in == scope_) return entry->codes;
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
      if (!value.empty()) std::memcpy(code.text, value.data(), value.size());
    } else {
      code.size = Code::kNotKept;
    }
  }
  entry->checked_in = scopes_ > 0 ? scope_ : 0;
  return codes;
}

ResolvedCodes::Code* ResolvedCodes::Allocate(std::size_t count) {
  if (count > free_left_) {
    const std::size_t size = std::max(count, kBlockCodes);
    blocks_.push_back(std::make_unique<Code[]>(size));
    free_ = blocks_.back().get();
    free_left_ = size;
  }
  Code* codes = free_;
  free_ += count;
  free_left_ -= count;
  return codes;
}

void ResolvedCodes::Clear() {
  entries_.clear();
  blocks_.clear();
  free_ = nullptr;
  free_left_ = 0;
}

}  // namespace velmar
