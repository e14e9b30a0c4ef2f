// Generates a synthetic reference set at a real set's scale and the grouping requests that
// go with it. The same options give the same files, byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmar::gen {

inline constexpr std::uint64_t kDefaultSeed = 20240611;

struct GeneratorOptions {
  double scale = 1.0;  // 1 gives the volumes of a real set; REQUIRES: > 0
  std::uint64_t seed = kDefaultSeed;
  std::string out;          // folder for the six .csv.enc files and requests/<method>.jsonl
  bool write_plain = false;  // also write the plain files into <out>/plain
};

struct GeneratedFile {
  std::string name;       // "Lists.csv.enc", "requests/em.jsonl"
  std::size_t records = 0;  // records (header not counted) or requests
  std::size_t bytes = 0;    // plain text bytes (for the reference files, before filler)
};

struct GeneratorResult {
  bool ok = false;
  std::string error;
  std::vector<GeneratedFile> files;  // the six reference files, then the request files
};

// Writes the set into options.out (created when missing), enciphered with `key`.
GeneratorResult Generate(const GeneratorOptions& options, std::string_view key);

}  // namespace velmar::gen
