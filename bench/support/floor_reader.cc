/*
 * Deciphers six fixed files and either splits them into field views while counting, or only
 * measures their text. ReadReferenceFloor adds to the counts it is given and gives up at the first
 * unreadable file; PlainTextBytes leaves such a file out of its sum. Both reuse one byte buffer
 * from file to file, so the field views Split makes are good only until the next file is read.
 */
#include "support/floor_reader.h"

#include <cstdio>
#include <vector>

#include "support/openssl_floor.h"

namespace velmar::bench {
namespace {

constexpr const char* kFiles[] = {"ValidationLists.csv.enc", "Lists.csv.enc",
                                  "RuleDefs.csv.enc",        "TriggerAndRulesToHrg.csv.enc",
                                  "Combination.csv.enc",     "Code.csv.enc"};
// Matched to kFiles by index, so both arrays must keep the same order and length.
constexpr bool kHeader[] = {false, false, false, true, true, false};

bool ReadWhole(const std::string& path, std::vector<std::uint8_t>& data) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  std::fseek(file, 0, SEEK_END);
  const long size = std::ftell(file);
  std::fseek(file, 0, SEEK_SET);
  data.resize(static_cast<std::size_t>(size < 0 ? 0 : size));
  const std::size_t got = std::fread(data.data(), 1, data.size(), file);
  std::fclose(file);
  return got == data.size();
}

// Records as the reference reader forms them; fields are views into the text.
void Split(const char* text, std::size_t size, bool skip_header, FloorCounts& counts,
           std::vector<std::string_view>& fields) {
  std::size_t i = 0;
  if (skip_header) {
    while (i < size && text[i] != '\n') ++i;
    if (i < size) ++i;
  }
  // Quotes only switch this state and stay inside the views. The record `a,"b,c"` has two fields
  // of 1 and 5 bytes, which adds 6 to the checksum.
  bool quoted = false;
  std::size_t start = i;
  fields.clear();
  for (; i < size; ++i) {
    const char c = text[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && c == ',') {
      fields.emplace_back(text + start, i - start);
      start = i + 1;
    } else if (!quoted && c == '\n') {
      fields.emplace_back(text + start, i - start);
      start = i + 1;
      ++counts.records;
      counts.fields += fields.size();
      for (std::string_view f : fields) counts.checksum += f.size();
      fields.clear();
    }
  }
}

}  // namespace

bool ReadReferenceFloor(const std::string& folder, std::string_view key, FloorCounts& counts) {
  const OpenSslBlowfish cipher(key);
  std::vector<std::uint8_t> data;
  std::vector<std::string_view> fields;
  for (std::size_t f = 0; f < std::size(kFiles); ++f) {
    if (!ReadWhole(folder + "/" + kFiles[f], data)) return false;
    // Rounds down to whole blocks, as DecryptBuffer requires: of 21 bytes, 16 are deciphered and
    // the last 5 stay as read.
    cipher.DecryptBuffer(data.data(), data.size() / 8 * 8);
    counts.bytes += data.size();
    Split(reinterpret_cast<const char*>(data.data()), data.size(), kHeader[f], counts, fields);
  }
  return true;
}

std::size_t PlainTextBytes(const std::string& folder, std::string_view key) {
  const OpenSslBlowfish cipher(key);
  std::vector<std::uint8_t> data;
  std::size_t total = 0;
  for (const char* name : kFiles) {
    if (!ReadWhole(folder + "/" + name, data)) continue;
    cipher.DecryptBuffer(data.data(), data.size() / 8 * 8);
    // A text ending in three line feeds loses two. The size > 1 test keeps data[size - 2] in
    // range, so an empty file adds 0.
    std::size_t size = data.size();
    // The last record's own line feed stays; only the filler after it goes.
    while (size > 1 && data[size - 1] == '\n' && data[size - 2] == '\n') --size;
    total += size;
  }
  return total;
}

}  // namespace velmar::bench
