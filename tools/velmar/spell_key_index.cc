/*
 * Maps each distinct key to the line it was first given with, using an append-only arena of
 * entries and an open-addressing table that points into it. FirstLine grows the table when needed,
 * probes linearly from the hash's low bits, and reads the arena through KeyAt only where the tags
 * agree. A view from KeyAt points into the arena, so an append can invalidate it.
 */
#include "spell_key_index.h"

#include <functional>

namespace velmar::cli {
namespace {

// A slot holds an arena offset in its low 40 bits (an arena of up to 1 TiB) and 24 bits of
// the hash above them, which settle most probes without reading the arena.
constexpr int kOffsetBits = 40;
constexpr std::uint64_t kOffsetMask = (std::uint64_t{1} << kOffsetBits) - 1;

std::uint64_t Hash(std::string_view key) { return std::hash<std::string_view>{}(key); }

// Seven bits a byte, lowest first, with the high bit set while more follow: 300 becomes 0xAC 0x02.
void PutVarint(std::string& out, std::uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

std::uint64_t GetVarint(const char*& at) {
  std::uint64_t value = 0;
  for (int shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(*at++);
    value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
    if (byte < 0x80) return value;
  }
}

}  // namespace

std::string_view SpellKeyIndex::KeyAt(std::uint64_t offset, std::uint64_t& line) const {
  const char* at = arena_.data() + offset;
  const std::uint64_t length = GetVarint(at);
  const std::string_view key(at, length);
  at += length;
  line = GetVarint(at);
  return key;
}

std::uint64_t SpellKeyIndex::FirstLine(std::string_view key, std::uint64_t line) {
  // Some slot is always empty, so every probe ends: with 1024 slots the 717th key grows the table
  // (7170 > 7168).
  if ((size_ + 1) * 10 > slots_.size() * 7) Grow();
  const std::uint64_t hash = Hash(key);
  const std::uint64_t tag = hash >> kOffsetBits;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const std::uint64_t slot = slots_[i];
    if (slot == 0) {
      // The plus one keeps an entry at offset 0 with tag 0 distinct from an empty slot.
      slots_[i] = (tag << kOffsetBits) | (arena_.size() + 1);
      PutVarint(arena_, key.size());
      arena_.append(key);
      PutVarint(arena_, line);
      ++size_;
      return 0;
    }
    if (slot >> kOffsetBits != tag) continue;
    std::uint64_t first = 0;
    if (KeyAt((slot & kOffsetMask) - 1, first) == key) return first;
  }
}

void SpellKeyIndex::Grow() {
  std::vector<std::uint64_t> old = std::move(slots_);
  slots_.assign(old.empty() ? 1024 : old.size() * 2, 0);
  const std::size_t mask = slots_.size() - 1;
  for (const std::uint64_t slot : old) {
    if (slot == 0) continue;
    std::uint64_t line = 0;
    // A slot lacks the hash's low bits, so the key is hashed again.
    std::size_t i = Hash(KeyAt((slot & kOffsetMask) - 1, line)) & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

}  // namespace velmar::cli
