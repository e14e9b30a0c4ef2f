// The floors' independent Blowfish: OpenSSL's low-level BF_* functions, used on blocks in
// the byte order of the reference files (two little-endian 32-bit halves).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace velmar::bench {

class OpenSslBlowfish {
 public:
  explicit OpenSslBlowfish(std::string_view key);
  ~OpenSslBlowfish();
  OpenSslBlowfish(const OpenSslBlowfish&) = delete;
  OpenSslBlowfish& operator=(const OpenSslBlowfish&) = delete;

  // In place, ECB. REQUIRES: `size` is a multiple of 8.
  void DecryptBuffer(std::uint8_t* data, std::size_t size) const;
  void EncryptBuffer(std::uint8_t* data, std::size_t size) const;

 private:
  struct Key;
  std::unique_ptr<Key> key_;
};

}  // namespace velmar::bench
