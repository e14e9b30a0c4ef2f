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
                                 std::size_t width)
    : lines_(lines), line_(first_line - 1), next_record_(first_record), width_(width) {
  Reset();
}

CsvRecordReader::~CsvRecordReader() { csv_free(&parser_); }

void CsvRecordReader::Reset() {
  if (csv_init(&parser_, CSV_STRICT | CSV_STRICT_FINI) != 0) throw std::bad_alloc();
  csv_set_space_func(&parser_, NoSpace);
  csv_set_term_func(&parser_, LineFeed);
}

void CsvRecordReader::OnCell(void* data, std::size_t length, void* self) {
  auto& reader = *static_cast<CsvRecordReader*>(self);
  reader.record_->cells.emplace_back(static_cast<const char*>(data), length);
}

void CsvRecordReader::OnRecordEnd(int, void* self) { static_cast<CsvRecordReader*>(self)->ended_ = true; }

bool CsvRecordReader::Next(CsvRecord& record) {
  if (!error_.empty()) return false;
  record.leading.clear();
  record.text.clear();
  record.cells.clear();
  record.problem.clear();
  record_ = &record;
  ended_ = false;
  std::string_view line;
  std::string parse_line;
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
    if (!started && IsBlank(line)) {
      record.leading.append(line);
      continue;
    }
    if (!started) {
      started = true;
      record.number = next_record_++;
      record.first_line = line_;
    }
    record.last_line = line_;
    record.text.append(line);
    if (record.text.size() > kMaxRecordBytes) {
      error_ = record.Where() + ": longer than " + std::to_string(kMaxRecordBytes >> 20) +
               " MiB, an unterminated quote?";
      return false;
    }
    std::string_view feed = line;
    if (feed.ends_with("\r\n")) {
      parse_line.assign(feed.substr(0, feed.size() - 2));
      parse_line.push_back('\n');
      feed = parse_line;
    }
    const std::size_t parsed = csv_parse(&parser_, feed.data(), feed.size(), OnCell, OnRecordEnd, this);
    if (parsed != feed.size()) {
      record.problem = "malformed quoting at line " + std::to_string(line_) + " (a quote inside an unquoted "
                       "cell, or text after a closing quote)";
      csv_free(&parser_);
      Reset();
      break;
    }
    if (ended_) break;
  }
  record_ = nullptr;
  if (record.problem.empty() && width_ > 0 && record.cells.size() > width_) {
    record.problem = std::to_string(record.cells.size()) + " cells, the header has " + std::to_string(width_);
  }
  if (!record.problem.empty()) record.cells.clear();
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
