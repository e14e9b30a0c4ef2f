/*
 * Creates scratch directories under names that do not collide, and writes text files enciphered in
 * whole 8-byte blocks.
 */
#include "support/enciphered_files.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <random>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "refdata/blowfish.h"

namespace velmar::testing {

namespace {

std::filesystem::path MakeUniqueDir() {
  static std::atomic<unsigned> counter{0};
  std::random_device device;
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    const std::string name = "velmar-test-" + std::to_string(device()) + "-" +
                             std::to_string(stamp) + "-" + std::to_string(counter++);
    // With an error code a failed attempt does not throw, so the loop can go on to another name.
    std::error_code error;
    // create_directory answers false (without error) when the name is already taken.
    if (std::filesystem::create_directory(base / name, error)) return base / name;
  }
  ADD_FAILURE() << "cannot create a temporary directory under " << base;
  // This fallback is the shared temporary directory itself, which is why the destructor compares
  // against it before removing anything.
  return base;
}

}  // namespace

TempDir::TempDir() : path_(MakeUniqueDir()) {}

TempDir::~TempDir() {
  if (path_ == std::filesystem::temp_directory_path()) return;  // creation failed
  std::error_code error;
  std::filesystem::remove_all(path_, error);
}

std::string TempDir::Prefix() const { return path_.string() + "/"; }

void WriteEncipheredFile(const std::filesystem::path& path, std::string_view plain,
                         std::string_view key) {
  std::vector<std::uint8_t> bytes(plain.begin(), plain.end());
  // Rounds up to a full block: 13 bytes become 16 with three line feeds, while 16 stay 16 and an
  // empty text stays empty.
  bytes.resize((bytes.size() + 7) / 8 * 8, static_cast<std::uint8_t>('\n'));
  Blowfish(key).EncryptBuffer(bytes.data(), bytes.size());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so the check after it also sees errors that appear only then.
  out.close();
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

}  // namespace velmar::testing
