// OpenSSL 3 marks the BF_* functions deprecated; they are the independent cipher here.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "support/openssl_floor.h"

#include <cstring>

#include <openssl/blowfish.h>

namespace velmar::bench {

// Defined here so that the header needs no OpenSSL include.
struct OpenSslBlowfish::Key {
  BF_KEY schedule;
};

OpenSslBlowfish::OpenSslBlowfish(std::string_view key) : key_(std::make_unique<Key>()) {
  BF_set_key(&key_->schedule, static_cast<int>(key.size()),
             reinterpret_cast<const unsigned char*>(key.data()));
}

// Has to stand where Key is complete, because unique_ptr deletes it here.
OpenSslBlowfish::~OpenSslBlowfish() = default;

namespace {

template <bool kDecrypt>
void Transform(const BF_KEY& schedule, std::uint8_t* data, std::size_t size) {
  // Bytes short of a whole block at the end stay untouched: with 20 bytes, blocks start at 0 and 8
  // and the last 4 are left.
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    std::uint32_t halves[2];
    std::memcpy(halves, data + i, 8);  // little-endian host: the file's own word order
    // BF_encrypt and BF_decrypt take word values, unlike BF_ecb_encrypt, which would read the
    // bytes as big-endian.
    BF_LONG words[2] = {halves[0], halves[1]};
    if constexpr (kDecrypt) {
      BF_decrypt(words, &schedule);
    } else {
      BF_encrypt(words, &schedule);
    }
    halves[0] = static_cast<std::uint32_t>(words[0]);
    halves[1] = static_cast<std::uint32_t>(words[1]);
    std::memcpy(data + i, halves, 8);
  }
}

}  // namespace

void OpenSslBlowfish::DecryptBuffer(std::uint8_t* data, std::size_t size) const {
  Transform<true>(key_->schedule, data, size);
}

void OpenSslBlowfish::EncryptBuffer(std::uint8_t* data, std::size_t size) const {
  Transform<false>(key_->schedule, data, size);
}

}  // namespace velmar::bench
