// Reads a reference file's plain text, a piece at a time, the way the plug-in splits it
// (EncryptedCsvReader: fields split at commas and records at line feeds outside double
// quotes, the header line skipped up to the first line feed of the first 4,096 bytes), to
// tell before anything is enciphered where a table's loading would end, and to tell from a
// deciphered text whether it can be a reference file at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "reference_layout.h"

namespace velmar::refdata_tool {

class TextScan {
 public:
  // With a null `layout` only the text's plausibility is looked at.
  explicit TextScan(const Layout* layout) : layout_(layout), in_header_(layout && layout->header) {}

  void Feed(const char* data, std::size_t size);
  // The text has ended: its last record counts even without a line feed.
  // REQUIRES: called once, after the last Feed.
  void Finish();

  // Why the text cannot be a reference file, in words ("the deciphered text holds byte 0x03
  // at offset 17 (line 1), which no reference file has"); empty when it can. Reference files
  // hold no bytes below 0x20 but tab, carriage return and line feed, and a line feed within
  // their first 4,096 bytes. `what` names the text: "the deciphered text", "the text".
  std::string Implausibility(const std::string& what) const;

  // Where loading would end before the text's end: the record of another field count
  // (1-based, header not counted), the line it begins on, its field count, and the records
  // from it to the end that would not be loaded (empty lines not counted). stop_record() is
  // 0 when the text would be read to its end, or only empty lines would be left.
  // REQUIRES: Finish() was called and a layout was given.
  std::int64_t stop_record() const { return records_left_ > 0 ? stop_record_ : 0; }
  std::int64_t stop_line() const { return stop_line_; }
  int stop_fields() const { return stop_fields_; }
  std::int64_t records_left() const { return records_left_; }
  // "PATH: line 1500 (record 1500) has 1 field, not 2: loading would end there, and the
  // 1463 records from there on would not be loaded". REQUIRES: stop_record() > 0.
  std::string DescribeStop(const std::string& path) const;

 private:
  static constexpr std::uint64_t kChunkSize = 4096;  // the reader's, where the header ends

  void EndRecord(int fields, bool empty_line);

  const Layout* layout_;
  std::uint64_t bytes_ = 0;
  std::int64_t control_offset_ = -1;
  unsigned char control_byte_ = 0;
  std::int64_t control_line_ = 0;
  bool line_feed_in_first_chunk_ = false;

  bool in_header_;
  std::int64_t line_feeds_ = 0;
  std::int64_t record_line_ = 1;
  int fields_ = 1;
  bool field_empty_ = true;
  bool quoted_ = false;
  std::int64_t records_ = 0;  // accepted, before the stop
  bool stopped_ = false;
  std::int64_t stop_record_ = 0;
  std::int64_t stop_line_ = 0;
  int stop_fields_ = 0;
  std::int64_t records_left_ = 0;
};

// A whole file scanned.
struct FileScan {
  explicit FileScan(const Layout* layout) : text(layout) {}
  bool opened = false;
  bool read_failed = false;
  std::uint64_t size = 0;           // bytes in the file
  std::uint64_t partial_block = 0;  // ScanEncipheredFile: bytes after the last whole 8-byte
                                    // block, which no key deciphers reliably; not scanned
  TextScan text;
};

// The plain file at `path`, read in chunks (memory stays bounded whatever its size).
FileScan ScanPlainFile(const std::string& path, const Layout* layout);
// The enciphered file at `path`, deciphered with `key` chunk by chunk as it is scanned.
FileScan ScanEncipheredFile(const std::string& path, std::string_view key, const Layout* layout);

}  // namespace velmar::refdata_tool
