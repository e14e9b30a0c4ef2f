// The cipher against the published Blowfish test vectors and against OpenSSL's Blowfish.
// OpenSSL 3 marks the low-level BF_* functions deprecated; they serve here only as an
// independent implementation to compare with.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>

#include "refdata/blowfish.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velmar {
namespace {

std::string Bytes(std::uint64_t big_endian) {
  std::string out(8, '\0');
  for (int i = 0; i < 8; ++i) out[i] = static_cast<char>(big_endian >> (56 - 8 * i));
  return out;
}

// A block laid out as the files store it: each half a little-endian word.
std::vector<std::uint8_t> FileBlock(std::uint64_t halves) {
  std::vector<std::uint8_t> out(8);
  const auto left = static_cast<std::uint32_t>(halves >> 32);
  const auto right = static_cast<std::uint32_t>(halves);
  for (int i = 0; i < 4; ++i) {
    out[i] = static_cast<std::uint8_t>(left >> (8 * i));
    out[4 + i] = static_cast<std::uint8_t>(right >> (8 * i));
  }
  return out;
}

struct Vector {
  std::string key;
  std::uint64_t plain;
  std::uint64_t cipher;
};

// Eric Young's vectors (8-byte keys) and Bruce Schneier's text-key vectors, written in the
// published big-endian notation: the high 32 bits are the left half.
const Vector kVectors[] = {
    {Bytes(0x0000000000000000), 0x0000000000000000, 0x4EF997456198DD78},
    {Bytes(0xFFFFFFFFFFFFFFFF), 0xFFFFFFFFFFFFFFFF, 0x51866FD5B85ECB8A},
    {Bytes(0x3000000000000000), 0x1000000000000001, 0x7D856F9A613063F2},
    {Bytes(0x1111111111111111), 0x1111111111111111, 0x2466DD878B963C9D},
    {Bytes(0x0123456789ABCDEF), 0x1111111111111111, 0x61F9C3802281B096},
    {Bytes(0x1111111111111111), 0x0123456789ABCDEF, 0x7D0CC630AFDA1EC7},
    {Bytes(0xFEDCBA9876543210), 0x0123456789ABCDEF, 0x0ACEAB0FC6A0A28D},
    {Bytes(0x7CA110454A1A6E57), 0x01A1D6D039776742, 0x59C68245EB05282B},
    {"abcdefghijklmnopqrstuvwxyz", 0x424C4F5746495348, 0x324ED0FEF413A203},
    {"Who is John Galt?", 0xFEDCBA9876543210, 0xCC91732B8022F684},
};

TEST(BlowfishTest, PublishedVectorsAsWords) {
  for (const Vector& v : kVectors) {
    const Blowfish cipher(v.key);
    std::uint32_t left = static_cast<std::uint32_t>(v.plain >> 32);
    std::uint32_t right = static_cast<std::uint32_t>(v.plain);
    cipher.EncryptWords(left, right);
    EXPECT_EQ((std::uint64_t{left} << 32 | right), v.cipher) << std::hex << v.plain;
    cipher.DecryptWords(left, right);
    EXPECT_EQ((std::uint64_t{left} << 32 | right), v.plain) << std::hex << v.cipher;
  }
}

// In file byte order the published blocks appear with each half byte-swapped.
TEST(BlowfishTest, PublishedVectorsInFileByteOrder) {
  for (const Vector& v : kVectors) {
    const Blowfish cipher(v.key);
    std::vector<std::uint8_t> block = FileBlock(v.plain);
    cipher.EncryptBuffer(block.data(), block.size());
    EXPECT_EQ(block, FileBlock(v.cipher)) << std::hex << v.plain;
    cipher.DecryptBuffer(block.data(), block.size());
    EXPECT_EQ(block, FileBlock(v.plain)) << std::hex << v.cipher;
  }
}

TEST(BlowfishTest, BufferIsEcbBlockByBlock) {
  const Blowfish cipher("Q_8374birchend");
  std::vector<std::uint8_t> data(24);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i % 8);
  cipher.EncryptBuffer(data.data(), data.size());
  // No chaining: equal plain blocks give equal cipher blocks.
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 8, data.begin() + 8));
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 8, data.begin() + 16));
}

TEST(BlowfishTest, PartialLastBlockIsCompletedWithZeros) {
  const Blowfish cipher("Q_8374birchend");
  const std::vector<std::uint8_t> plain = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k'};

  std::vector<std::uint8_t> whole(16, 0);
  std::copy(plain.begin(), plain.end(), whole.begin());
  cipher.EncryptBuffer(whole.data(), whole.size());

  // Bytes beyond the size must neither change nor take part.
  std::vector<std::uint8_t> partial = plain;
  partial.resize(16, 0xA5);
  cipher.EncryptBuffer(partial.data(), plain.size());
  EXPECT_TRUE(std::equal(whole.begin(), whole.begin() + 11, partial.begin()));
  EXPECT_TRUE(std::all_of(partial.begin() + 11, partial.end(), [](auto b) { return b == 0xA5; }));

  // Deciphering the whole zero-completed block gives the text back.
  cipher.DecryptBuffer(whole.data(), whole.size());
  EXPECT_TRUE(std::equal(plain.begin(), plain.end(), whole.begin()));
  EXPECT_TRUE(std::all_of(whole.begin() + 11, whole.end(), [](auto b) { return b == 0; }));
}

TEST(BlowfishTest, EmptyKeyActsAsOneZeroByte) {
  const Blowfish empty("");
  const Blowfish zero(std::string_view("\0", 1));
  std::uint32_t l1 = 1, r1 = 2, l2 = 1, r2 = 2;
  empty.EncryptWords(l1, r1);
  zero.EncryptWords(l2, r2);
  EXPECT_EQ(l1, l2);
  EXPECT_EQ(r1, r2);
}

TEST(BlowfishTest, AgreesWithOpenSslOnRandomKeysAndData) {
  std::mt19937 random(20240611);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int trial = 0; trial < 200; ++trial) {
    // Lengths past 72 bytes check that both ignore the bytes beyond the schedule's reach.
    const std::size_t key_length = 1 + static_cast<std::size_t>(trial % 80);
    std::string key(key_length, '\0');
    for (char& c : key) c = static_cast<char>(byte(random));
    const Blowfish cipher(key);
    BF_KEY reference;
    BF_set_key(&reference, static_cast<int>(key.size()),
               reinterpret_cast<const unsigned char*>(key.data()));

    for (int block = 0; block < 8; ++block) {
      const std::uint32_t left = random();
      const std::uint32_t right = random();
      BF_LONG expected[2] = {left, right};
      BF_encrypt(expected, &reference);
      std::uint32_t l = left, r = right;
      cipher.EncryptWords(l, r);
      ASSERT_EQ(l, expected[0]) << "key length " << key_length;
      ASSERT_EQ(r, expected[1]) << "key length " << key_length;

      BF_decrypt(expected, &reference);
      cipher.DecryptWords(l, r);
      ASSERT_EQ(l, left);
      ASSERT_EQ(r, right);
      ASSERT_EQ(expected[0], left);
      ASSERT_EQ(expected[1], right);
    }
  }
}

// OpenSSL reads the halves big-endian, the files little-endian: with every 4 bytes reversed
// the two agree on whole buffers.
TEST(BlowfishTest, BufferAgreesWithOpenSslEcbOnSwappedHalves) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> byte(0, 255);
  const std::string key = "Q_8374birchend";
  const Blowfish cipher(key);
  BF_KEY reference;
  BF_set_key(&reference, static_cast<int>(key.size()),
             reinterpret_cast<const unsigned char*>(key.data()));

  std::vector<std::uint8_t> data(4096);
  for (auto& b : data) b = static_cast<std::uint8_t>(byte(random));
  std::vector<std::uint8_t> swapped = data;
  for (std::size_t i = 0; i < swapped.size(); i += 4) std::reverse(&swapped[i], &swapped[i + 4]);

  cipher.EncryptBuffer(data.data(), data.size());
  for (std::size_t i = 0; i < swapped.size(); i += 8) {
    BF_ecb_encrypt(&swapped[i], &swapped[i], &reference, BF_ENCRYPT);
  }
  for (std::size_t i = 0; i < swapped.size(); i += 4) std::reverse(&swapped[i], &swapped[i + 4]);
  EXPECT_EQ(data, swapped);
}

}  // namespace
}  // namespace velmar
