#include "csv_record_reader.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>

namespace velmar::cli {
namespace {

// Spaces are data: a cell keeps the spaces around it, as RFC 4180 has it.
int NoSpace(unsigned char) { return 0; }
// Records end at line feeds only; the carriage return of "\r\n" is taken off before parsing.
int LineFeed(unsigned char c) { return c == '\n' ? 1 : 0; }

// The bytes of `word` equal to `byte`, each marked by its top bit (exactly: no borrow runs
// from one byte into the next).
std::uint64_t Matches(std::uint64_t word, unsigned char byte) {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  const std::uint64_t x = word ^ (0x0101010101010101ULL * byte);
  return ~(((x & kLow7) + kLow7) | x | kLow7);
}

// The commas of `text`, eight bytes at a time (one record's line is read this way by the
// process that reads the whole input); false when it holds a quote.
bool CountCommas(std::string_view text, std::size_t& commas) {
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if (Matches(word, '"') != 0) return false;
    commas += static_cast<std::size_t>(std::popcount(Matches(word, ',')));
  }
  for (; i < text.size(); ++i) {
    if (text[i] == '"') return false;
    commas += text[i] == ',' ? 1 : 0;
  }
  return true;
}

bool IsBlank(std::string_view line) { return line == "\n" || line == "\r\n" || line == "\r"; }

}  // namespace

std::string_view CsvRecord::Body() const {
  std::string_view body = text;
  if (body.ends_with('\n')) body.remove_suffix(1);
  if (body.ends_with('\r')) body.remove_suffix(1);
  return body;
}

std::string CsvRecord::Where() const {
  std::string text = "record " + std::to_string(number) + " (line";
  if (last_line > first_line) {
    text += "s " + std::to_string(first_line) + "-" + std::to_string(last_line);
  } else {
    text += " " + std::to_string(first_line);
  }
  return text + ")";
}

CsvRecordReader::CsvRecordReader(LineSource& lines, std::uint64_t first_line, std::uint64_t first_record,
                                 std::size_t width, std::size_t max_record_bytes)
    : lines_(lines), line_(first_line - 1), next_record_(first_record), width_(width),
      max_record_bytes_(max_record_bytes) {
  Reset();
}

CsvRecordReader::~CsvRecordReader() { csv_free(&parser_); }

void CsvRecordReader::Reset() {
  if (csv_init(&parser_, CSV_STRICT | CSV_STRICT_FINI) != 0) throw std::bad_alloc();
  csv_set_space_func(&parser_, NoSpace);
  csv_set_term_func(&parser_, LineFeed);
  // libcsv grows its cell buffer by this many bytes at a time (128 by default): a cell of
  // megabytes would take tens of thousands of reallocations.
  csv_set_blk_size(&parser_, 64 * 1024);
}

void CsvRecordReader::OnCell(void* data, std::size_t length, void* self) {
  static_cast<CsvRecordReader*>(self)->AddCell(std::string_view(static_cast<const char*>(data), length));
}

void CsvRecordReader::AddCell(std::string_view cell) {
  // The strings of the record's last cells are reused: no allocation per cell of a record
  // read into the same CsvRecord as the one before.
  std::vector<std::string>& cells = record_->cells;
  if (clean_record_ == record_ && cells_used_ >= clean_from_) clean_from_ = cells_used_ + 1;
  if (cells_used_ < cells.size()) {
    // Most cells of an extract are empty, and clearing costs less than an assign.
    if (cell.empty()) {
      cells[cells_used_].clear();
    } else {
      cells[cells_used_].assign(cell);
    }
  } else {
    cells.emplace_back(cell);
  }
  ++cells_used_;
}

bool CsvRecordReader::SplitPlainLine(std::string_view line) {
  // What libcsv makes of a line without quotes: its cells between the commas, the line
  // break ("\n", or "\r\n" as Feed gives it) left out.
  line.remove_suffix(line.ends_with("\r\n") ? 2 : 1);
  std::size_t commas = 0;
  if (!CountCommas(line, commas)) return false;
  const std::size_t count = 1 + commas;
  // A record wider than the header is written afresh from its cells: all of them then.
  const std::size_t fill = width_ > 0 && count > width_ ? count : std::min(count, cells_kept_);
  std::size_t start = 0;
  for (std::size_t i = 0; cells_used_ < fill; ++i) {
    if (i == line.size() || line[i] == ',') {
      AddCell(line.substr(start, i - start));
      start = i + 1;
    }
  }
  std::vector<std::string>& cells = record_->cells;
  if (cells.size() < count) cells.resize(count);
  // The cells past the kept ones are empty already when this record was split so before.
  const std::size_t dirty = clean_record_ == record_ ? std::min(clean_from_, count) : count;
  for (std::size_t i = fill; i < dirty; ++i) cells[i].clear();
  clean_record_ = record_;
  clean_from_ = fill;
  cells_used_ = count;
  return true;
}

void CsvRecordReader::OnRecordEnd(int, void* self) { static_cast<CsvRecordReader*>(self)->ended_ = true; }

bool CsvRecordReader::Feed(std::string_view line) {
  if (line.ends_with("\r\n")) {
    parse_line_.assign(line.substr(0, line.size() - 2));
    parse_line_.push_back('\n');
    line = parse_line_;
  }
  return csv_parse(&parser_, line.data(), line.size(), OnCell, OnRecordEnd, this) == line.size();
}

bool CsvRecordReader::Next(CsvRecord& record) {
  if (!error_.empty()) return false;
  record.text.clear();
  record.problem.clear();
  record.cut = false;
  record_ = &record;
  cells_used_ = 0;
  ended_ = false;
  std::string_view line;
  bool started = false;
  for (;;) {
    if (!lines_.Next(line)) {
      if (lines_.failed()) {
        error_ = "read error after line " + std::to_string(line_);
        return false;
      }
      if (!started) return false;
      // The last record lacks its line break: finishing the parse submits it.
      if (csv_fini(&parser_, OnCell, OnRecordEnd, this) != 0) {
        error_ = record.Where() + ": unterminated quote at the end of the input";
        return false;
      }
      break;
    }
    ++line_;
    if (!started && !lines_.cut() && IsBlank(line)) continue;
    if (!started) {
      started = true;
      record.number = next_record_++;
      record.first_line = line_;
    }
    record.last_line = line_;
    if (lines_.cut() || record.text.size() + line.size() > max_record_bytes_) {
      // The cells this line completes are kept, the rest of it is gone: the record ends here
      // and the reader starts afresh on the next line.
      Feed(line);
      record.cut = true;
      record.text = std::string();
      record.problem = OverTheLineLimit(max_record_bytes_);
      csv_free(&parser_);
      Reset();
      break;
    }
    record.text.append(line);
    // Most records are one line without a quote: cut at the commas without the parser,
    // which is left as it was, between records.
    if (record.first_line == line_ && line.ends_with('\n')) {
      if (SplitPlainLine(line)) break;
    }
    if (!Feed(line)) {
      record.problem = "malformed quoting at line " + std::to_string(line_) + " (a quote inside an unquoted "
                       "cell, or text after a closing quote)";
      csv_free(&parser_);
      Reset();
      break;
    }
    if (ended_) break;
  }
  record_ = nullptr;
  record.cells.resize(cells_used_);
  if (width_ > 0 && record.cells.size() > width_) {
    if (record.problem.empty()) {
      record.problem = std::to_string(record.cells.size()) + " cells, the header has " + std::to_string(width_);
    }
    record.cells.resize(width_);
  }
  return true;
}

void AppendCsvCell(std::string& out, std::string_view cell) {
  if (cell.find_first_of(",\"\r\n") == std::string_view::npos) {
    out.append(cell);
    return;
  }
  const std::size_t at = out.size();
  out.resize(at + 2 * cell.size() + 2);
  const std::size_t written = csv_write(out.data() + at, out.size() - at, cell.data(), cell.size());
  out.resize(at + written);
}

}  // namespace velmar::cli
