// Reads the records of an RFC 4180 CSV text with libcsv, one at a time, keeping each
// record's own text so that it can be written back exactly as it was. Fields may be quoted
// and hold commas, quotes ("") and line breaks. Blank lines between records are skipped. A
// record that is malformed but that the reader can get past (a stray quote, more cells than
// the header, more bytes than the limit) is returned with its problem and the cells read
// before it, and the reader resumes at the next line; an unterminated quote at the end of
// the input stops the reader with an error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <csv.h>

#include "line_source.h"

namespace velmar::cli {

struct CsvRecord {
  std::uint64_t number = 0;      // records counted from 1, the header being record 1
  std::uint64_t first_line = 0;  // lines counted from 1
  std::uint64_t last_line = 0;
  // The record's text as read, with its line break(s); empty when `cut`.
  std::string text;
  // Its cells; for a malformed record, the whole cells read before the fault, at most as
  // many as the header has.
  std::vector<std::string> cells;
  // Empty for a well-formed record; else what is wrong with it.
  std::string problem;
  // Longer than the reader's limit: its text is not kept, and the reader goes on after the
  // line where the limit was reached (the line source skips what is left of a cut line).
  bool cut = false;

  // `text` without its final line break ("\n" or "\r\n").
  std::string_view Body() const;
  // "record 7 (line 9)" or "record 7 (lines 9-11)".
  std::string Where() const;
};

class CsvRecordReader {
 public:
  // Reads from `lines`, which must outlive the reader. `first_line` and `first_record`
  // number the first line and record it reads. `width` is the header's number of cells: a
  // record with more is malformed; 0 before the header is known. A record of more than
  // `max_record_bytes` (its line breaks included), or that holds a line `lines` cut, is
  // malformed (problem "longer than N bytes, the limit of --max-line-bytes").
  CsvRecordReader(LineSource& lines, std::uint64_t first_line, std::uint64_t first_record, std::size_t width,
                  std::size_t max_record_bytes);
  ~CsvRecordReader();
  CsvRecordReader(const CsvRecordReader&) = delete;
  CsvRecordReader& operator=(const CsvRecordReader&) = delete;

  void set_width(std::size_t width) { width_ = width; }
  // For a reader that needs only the first `cells` cells of a record (the spell key, say):
  // the cells after them of a one-line record without quotes are left empty, though still
  // counted (cells.size() stays the record's number of cells). Records wider than the header
  // and records the parser reads keep all their cells. REQUIRES, while it is set: the caller
  // writes no cell of the records it reads into the same CsvRecord again.
  void set_cells_kept(std::size_t cells) { cells_kept_ = cells; }

  // The next record. False at the end of the input, and when the reader stopped: error()
  // then says why ("record 7 (line 9): unterminated quote at the end of the input").
  bool Next(CsvRecord& record);
  const std::string& error() const { return error_; }

  // Lines read so far.
  std::uint64_t lines_read() const { return line_; }
  // The number the next record will get, and a way to pass it over (for a record that the
  // text being read leaves out).
  std::uint64_t next_record() const { return next_record_; }
  void SkipRecord() { ++next_record_; }

 private:
  static void OnCell(void* data, std::size_t length, void* self);
  static void OnRecordEnd(int terminator, void* self);
  void AddCell(std::string_view cell);
  // The cells of a one-line record (its line break included), as libcsv would give them;
  // false, with nothing done, when the line holds a quote.
  bool SplitPlainLine(std::string_view line);
  void Reset();
  // Parses one line of the record; false when the line breaks the quoting rules.
  bool Feed(std::string_view line);

  LineSource& lines_;
  std::uint64_t line_;  // lines read so far, counting from first_line - 1
  std::uint64_t next_record_;
  std::size_t width_;
  std::size_t max_record_bytes_;
  std::string parse_line_;
  csv_parser parser_;
  CsvRecord* record_ = nullptr;
  std::size_t cells_used_ = 0;  // cells of *record_ filled so far
  std::size_t cells_kept_ = std::numeric_limits<std::size_t>::max();
  // The record last split with cells kept, whose cells from clean_from_ on are all empty.
  const CsvRecord* clean_record_ = nullptr;
  std::size_t clean_from_ = 0;
  bool ended_ = false;
  std::string error_;
};

// Appends `cell` to `out` as one CSV field: as it stands, or quoted with its quotes doubled
// when it holds a comma, a quote or a line break.
void AppendCsvCell(std::string& out, std::string_view cell);

}  // namespace velmar::cli
