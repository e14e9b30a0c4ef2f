// Reads one enciphered reference file record by record, deciphering it while reading. The
// file is read and deciphered a block (kBlockSize) at a time into a buffer of the reader's
// own, and a record's fields are views into that buffer: no string is built per field. The
// buffer holds one block and the unread rest of the record before it; a record longer than
// that grows it to the record's size. Reads once from start to end, never seeks.
#pragma once

#include <cstddef>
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
  // The header (skip_first_line) is looked for in the first kChunkSize bytes only.
  static constexpr std::size_t kChunkSize = 4096;
  // How much of the file one read takes: a whole number of chunks, so of cipher blocks.
  static constexpr std::size_t kBlockSize = 64 * kChunkSize;

  EncryptedCsvReader();
  ~EncryptedCsvReader();
  EncryptedCsvReader(const EncryptedCsvReader&) = delete;
  EncryptedCsvReader& operator=(const EncryptedCsvReader&) = delete;

  // Opens `path` in binary mode. False when it cannot be opened. With skip_first_line, the
  // first chunk is read and everything up to and including its first line feed is skipped;
  // a first chunk without a line feed is skipped whole.
  bool Open(const std::string& path, std::string_view key, const CsvOptions& options);

  // Reads the next record and returns its number of fields; 0 when no data is left.
  // A quote character only switches quoting on and off and is not part of any field;
  // delimiters and line feeds inside quotes are field text.
  int NextRecord();

  // The fields of the record last read: views into the reader's buffer, valid until the
  // next NextRecord() or Open().
  const std::vector<std::string_view>& record() const { return record_; }
  // The 1-based line of the deciphered text on which the record last read begins: every
  // line feed before it counts, the header's and quoted ones included, so a record that
  // spans lines moves the lines of the records after it.
  std::int64_t record_line() const { return record_line_; }

 private:
  // Reads the next block after the data held, first moving the record being read (from
  // `keep`) to the front of the buffer; answers by how much the kept bytes moved back.
  // Clears more_ when the file has no more data.
  std::size_t Fill(std::size_t keep);

  std::unique_ptr<Blowfish> cipher_;
  std::ifstream in_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;  // first byte not yet read as a record
  std::size_t end_ = 0;    // end of the deciphered data in buffer_
  bool more_ = false;      // the file may hold more data after end_
  std::vector<std::string_view> record_;
  std::vector<std::size_t> bounds_;  // field starts and ends within buffer_, while reading
  std::int64_t line_feeds_ = 0;      // consumed so far
  std::int64_t record_line_ = 0;
  CsvOptions options_;
  bool special_[256] = {};  // the quote, the delimiter and the line feed
};

}  // namespace velmar
