// Reads one enciphered reference file record by record, deciphering it while reading. Holds
// at most one 4,096-byte block of the file; reads once from start to end, never seeks.
#pragma once

#include <array>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "refdata/blowfish.h"

namespace velmar {

struct CsvOptions {
  bool skip_first_line = false;
  char delimiter = ',';
  char quote = '"';
};

class EncryptedCsvReader {
 public:
  static constexpr std::size_t kChunkSize = 4096;

  EncryptedCsvReader() = default;
  EncryptedCsvReader(const EncryptedCsvReader&) = delete;
  EncryptedCsvReader& operator=(const EncryptedCsvReader&) = delete;

  // Opens `path` in binary mode. False when it cannot be opened. With skip_first_line, the
  // first chunk is read and everything up to and including its first line feed is skipped.
  bool Open(const std::string& path, std::string_view key, const CsvOptions& options);

  // Reads the next record and returns its number of fields; 0 when no data is left.
  int NextRecord();

  // The fields of the record last read; valid until the next NextRecord().
  const std::vector<std::string>& record() const { return record_; }
  // The 1-based line of the deciphered text on which the record last read begins: every
  // line feed before it counts, the header's and quoted ones included, so a record that
  // spans lines moves the lines of the records after it.
  std::int64_t record_line() const { return record_line_; }

 private:
  bool ReadChunk();

  std::unique_ptr<Blowfish> cipher_;
  std::ifstream in_;
  std::array<std::uint8_t, kChunkSize> buffer_{};
  std::int32_t pos_ = 0;
  std::int32_t count_ = 0;
  std::vector<std::string> record_;
  std::int64_t line_feeds_ = 0;  // consumed so far
  std::int64_t record_line_ = 0;
  CsvOptions options_;
};

}  // namespace velmar
