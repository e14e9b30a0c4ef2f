#include "file_cipher.h"

#include <algorithm>
#include <array>
#include <fstream>

#include "refdata/blowfish.h"

namespace velmar::refdata_tool {
namespace {

constexpr std::size_t kChunkSize = 4096;  // a multiple of 8, so blocks never straddle chunks

FileResult Transform(const std::string& in_path, const std::string& out_path,
                     std::string_view key, bool encipher) {
  FileResult result;
  std::ifstream in(in_path, std::ios::binary);
  if (!in.is_open()) {
    result.error = "cannot open " + in_path + " for reading";
    return result;
  }
  std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
  if (!out.is_open()) {
    result.error = "cannot open " + out_path + " for writing";
    return result;
  }

  const Blowfish cipher(key);
  std::array<std::uint8_t, kChunkSize> chunk;
  for (;;) {
    in.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
    std::size_t size = static_cast<std::size_t>(in.gcount());
    if (in.bad()) {
      result.error = "cannot read " + in_path;
      return result;
    }
    result.bytes_in += size;
    if (size % 8 != 0) {
      if (encipher) {
        const std::size_t whole = (size + 7) / 8 * 8;
        result.filler = whole - size;
        std::fill(chunk.begin() + static_cast<std::ptrdiff_t>(size),
                  chunk.begin() + static_cast<std::ptrdiff_t>(whole),
                  static_cast<std::uint8_t>(kFiller));
        size = whole;
      } else {
        result.undefined_tail = size % 8;
      }
    }
    if (encipher) {
      cipher.EncryptBuffer(chunk.data(), size);
    } else {
      cipher.DecryptBuffer(chunk.data(), size);
    }
    out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(size));
    if (!out) {
      result.error = "cannot write " + out_path;
      return result;
    }
    if (size < chunk.size() || !in) break;
  }
  out.close();
  if (!out) {
    result.error = "cannot write " + out_path;
    return result;
  }
  result.ok = true;
  return result;
}

}  // namespace

FileResult EncipherFile(const std::string& in, const std::string& out, std::string_view key) {
  return Transform(in, out, key, true);
}

FileResult DecipherFile(const std::string& in, const std::string& out, std::string_view key) {
  return Transform(in, out, key, false);
}

}  // namespace velmar::refdata_tool
