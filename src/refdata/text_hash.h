// The hash of every text the tables are keyed by: codes, names, the request's item names.
// It reads the text a word at a time (eight bytes, or two overlapping four-byte halves of a
// short text), so that the codes and names of a few characters cost a multiplication or
// two. Not a cryptographic hash: the texts come from the reference files and the requests,
// and every table compares the texts themselves, so a collision only costs a probe.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

// The hash is a handful of instructions for a short text: inlined wherever it is used.
#if defined(_MSC_VER)
#define VELMAR_HASH_INLINE __forceinline
#else
#define VELMAR_HASH_INLINE [[gnu::always_inline]] inline
#endif

namespace velmar {

namespace text_hash {

// Little-endian loads written byte by byte, so that they can be evaluated at compile time
// (a name given as a literal is hashed by the compiler); optimisers make each one load.
constexpr std::uint64_t Byte(const char* p, int i) {
  return static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
}

constexpr std::uint64_t Load32(const char* p) {
  return Byte(p, 0) | Byte(p, 1) | Byte(p, 2) | Byte(p, 3);
}

constexpr std::uint64_t Load64(const char* p) {
  return Load32(p) | (Load32(p + 4) << 32);
}

// Folds the 128-bit product of `a` and `b` into 64 bits of well-mixed hash (the high half
// depends on every bit of both factors).
constexpr std::uint64_t Mix(std::uint64_t a, std::uint64_t b) {
#if defined(__SIZEOF_INT128__)
  __extension__ typedef unsigned __int128 Wide;  // __extension__: no -Wpedantic warning
  const Wide product = static_cast<Wide>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
#else
  // Compilers without a 128-bit type: the high half from four 32-bit products.
  const std::uint64_t a_lo = a & 0xffffffffu, a_hi = a >> 32;
  const std::uint64_t b_lo = b & 0xffffffffu, b_hi = b >> 32;
  const std::uint64_t cross = (a_lo * b_lo >> 32) + (a_hi * b_lo & 0xffffffffu) + a_lo * b_hi;
  const std::uint64_t hi = a_hi * b_hi + (a_hi * b_lo >> 32) + (cross >> 32);
  return (a * b) ^ hi;
#endif
}

inline constexpr std::uint64_t kSeed0 = 0xa0761d6478bd642full;
inline constexpr std::uint64_t kSeed1 = 0xe7037ed1a0b428dbull;
inline constexpr std::uint64_t kSeed2 = 0x8ebc6af09c88c6e3ull;

}  // namespace text_hash

// Whether the `n` bytes at `a` and at `b` are the same, for the short texts of codes and
// names: a word or two from each end of both, overlapping, in place of a call to memcmp.
VELMAR_HASH_INLINE constexpr bool SameShortText(const char* a, const char* b, std::size_t n) {
  using namespace text_hash;
  if (n >= 8) {
    if (n > 16) return std::string_view(a, n) == std::string_view(b, n);
    return Load64(a) == Load64(b) && Load64(a + n - 8) == Load64(b + n - 8);
  }
  if (n >= 4) return Load32(a) == Load32(b) && Load32(a + n - 4) == Load32(b + n - 4);
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// The longest text CopyShortText copies.
inline constexpr std::size_t kShortTextCopy = 24;

// Copies the `n` bytes at `src` to `dst` (which do not overlap) for the short texts of codes
// and names: a word or two from each end, overlapping, where a call to memcpy would cost more
// than the copy.
// REQUIRES: n <= kShortTextCopy.
VELMAR_HASH_INLINE void CopyShortText(char* dst, const char* src, std::size_t n) {
  if (n >= 8) {
    std::memcpy(dst, src, 8);
    if (n > 16) std::memcpy(dst + 8, src + 8, 8);
    std::memcpy(dst + n - 8, src + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(dst, src, 4);
    std::memcpy(dst + n - 4, src + n - 4, 4);
  } else {
    for (std::size_t i = 0; i < n; ++i) dst[i] = src[i];
  }
}

// A 64-bit hash of `text`; equal texts hash alike on every platform of one byte order.
VELMAR_HASH_INLINE constexpr std::uint64_t HashText(std::string_view text) {
  using namespace text_hash;
  const char* p = text.data();
  std::size_t n = text.size();
  std::uint64_t a = 0;
  std::uint64_t b = 0;
  if (n <= 8) {
    if (n >= 4) {
      a = Load32(p);
      b = Load32(p + n - 4);
    } else if (n > 0) {
      a = (static_cast<std::uint64_t>(static_cast<unsigned char>(p[0])) << 16) |
          (static_cast<std::uint64_t>(static_cast<unsigned char>(p[n >> 1])) << 8) |
          static_cast<unsigned char>(p[n - 1]);
      b = 0;
    } else {
      a = 0;
      b = 0;
    }
  } else {
    std::uint64_t h = kSeed0 ^ n;
    while (n > 16) {
      h = Mix(Load64(p) ^ kSeed1, Load64(p + 8) ^ h);
      p += 16;
      n -= 16;
    }
    // The last eight bytes (and the eight before them, when there are more than eight
    // left), overlapping what was read already: no byte-by-byte tail.
    a = Load64(p + n - 8);
    b = n > 8 ? Load64(p) : 0;
    return Mix(a ^ kSeed1, Mix(b ^ kSeed2, h) ^ text.size());
  }
  return Mix(a ^ kSeed1, Mix(b ^ kSeed2, kSeed0 ^ text.size()));
}

// HashText folded to 32 bits, for the tables that keep a 32-bit hash beside each text.
VELMAR_HASH_INLINE constexpr std::uint32_t HashText32(std::string_view text) {
  const std::uint64_t h = HashText(text);
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

}  // namespace velmar
