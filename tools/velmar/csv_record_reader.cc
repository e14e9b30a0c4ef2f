#include "csv_record_reader.h"

#include <new>

namespace velmar::cli {
namespace {

// Spaces are data: a cell keeps the spaces around it, as RFC 4180 has it.
int NoSpace(unsigned char) { return 0; }
// Records end at line feeds only; the carriage return of "\r\n" is taken off before parsing.
int LineFeed(unsigned char c) { return c == '\n' ? 1 : 0; }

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
  auto& reader = *static_cast<CsvRecordReader*>(self);
  reader.record_->cells.emplace_back(static_cast<const char*>(data), length);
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
  record.cells.clear();
  record.problem.clear();
  record.cut = false;
  record_ = &record;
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
