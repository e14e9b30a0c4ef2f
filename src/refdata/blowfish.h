// Blowfish (16 rounds, 64-bit blocks) with the standard key schedule. Blocks are handled as
// the reference files store them: bytes 0-3 are the left half and bytes 4-7 the right half,
// each a little-endian 32-bit word.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velmar {

class Blowfish {
 public:
  // The schedule takes the key's bytes cyclically and reads at most its first 72 (the
  // standard's own limit is 56). An empty key acts as a single zero byte.
  explicit Blowfish(std::string_view key);

  // One block as two words (the standard, word-level form of the cipher).
  void EncryptWords(std::uint32_t& left, std::uint32_t& right) const;
  void DecryptWords(std::uint32_t& left, std::uint32_t& right) const;

  // In place, ECB, ceil(size / 8) blocks in file byte order. A partial last block is
  // completed with zero bytes in a scratch block and only its `size % 8` bytes written back.
  void EncryptBuffer(std::uint8_t* data, std::size_t size) const;
  void DecryptBuffer(std::uint8_t* data, std::size_t size) const;

 private:
  std::uint32_t F(std::uint32_t x) const;

  std::array<std::uint32_t, 18> p_;
  std::array<std::array<std::uint32_t, 256>, 4> s_;
};

}  // namespace velmar
