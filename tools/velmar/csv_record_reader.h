// Reads the records of an RFC 4180 CSV text with libcsv, one at a time, keeping each
// record's own text so that it can be written back exactly as it was. Fields may be quoted
// and hold commas, quotes ("") and line breaks. A record that is malformed but that the
// reader can get past (a stray quote, more cells than the header) is returned with its
// problem and the reader resumes at the next line; an unterminated quote at the end of the
// input, or a record longer than kMaxRecordBytes, stops the reader with an error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <csv.h>

#include "line_source.h"

namespace velmar::cli {

struct CsvRecord {
  std::uint64_t number = 0;      // records counted from 1, the header being record 1
  std::uint64_t first_line = 0;  // lines counted from 1
  std::uint64_t last_line = 0;
  // Blank lines before the record, as read.
  std::string leading;
  // The record's text as read, with its line break(s).
  std::string text;
  std::vector<std::string> cells;
  // Empty for a well-formed record; else what is wrong with it (the cells are then empty).
  std::string problem;

  // `text` without its final line break ("\n" or "\r\n").
  std::string_view Body() const;
  // "record 7 (line 9)" or "record 7 (lines 9-11)".
  std::string Where() const;
};

class CsvRecordReader {
 public:
  static constexpr std::size_t kMaxRecordBytes = 8 << 20;

  // Reads from `lines`, which must outlive the reader. `first_line` and `first_record`
  // number the first line and record it reads. `width` is the header's number of cells: a
  // record with more is malformed; 0 before the header is known.
  CsvRecordReader(LineSource& lines, std::uint64_t first_line, std::uint64_t first_record, std::size_t width);
  ~CsvRecordReader();
  CsvRecordReader(const CsvRecordReader&) = delete;
  CsvRecordReader& operator=(const CsvRecordReader&) = delete;

  void set_width(std::size_t width) { width_ = width; }

  // The next record. False at the end of the input, and when the reader stopped: error()
  // then says why ("record 7 (line 9): unterminated quote at the end of the input").
  bool Next(CsvRecord& record);
  const std::string& error() const { return error_; }

  // Lines read so far.
  std::uint64_t lines_read() const { return line_; }

 private:
  static void OnCell(void* data, std::size_t length, void* self);
  static void OnRecordEnd(int terminator, void* self);
  void Reset();

  LineSource& lines_;
  std::uint64_t line_;  // lines read so far, counting from first_line - 1
  std::uint64_t next_record_;
  std::size_t width_;
  csv_parser parser_;
  CsvRecord* record_ = nullptr;
  bool ended_ = false;
  std::string error_;
};

// Appends `cell` to `out` as one CSV field: as it stands, or quoted with its quotes doubled
// when it holds a comma, a quote or a line break.
void AppendCsvCell(std::string& out, std::string_view cell);

}  // namespace velmar::cli
