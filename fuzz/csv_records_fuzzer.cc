// The velmar host's CSV record reader on fuzzed text held in memory. The first byte gives
// the header width (0: not known yet), the second the record limit (in units of 16 bytes).
// The reader must end, number its records in order, give back each record's text exactly as
// it stood in the input (unless it was over the limit), and hold every record's cells to the
// width. The cells of a record without a quote, which the reader cuts at the commas itself,
// must be those libcsv gives for the same line.
#include <csv.h>

#include <cstdint>
#include <string>
#include <vector>

#include "csv_record_reader.h"
#include "fuzz_support.h"
#include "line_source.h"

namespace {

// The cells libcsv gives one line, parsed as the reader parses: strict, spaces kept, a line
// feed (its carriage return taken off) the only terminator.
std::vector<std::string> LibcsvCells(std::string_view line) {
  std::string text(line);
  if (text.ends_with("\r\n")) text.erase(text.size() - 2, 1);
  std::vector<std::string> cells;
  csv_parser parser;
  csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI);
  csv_set_space_func(&parser, [](unsigned char) { return 0; });
  csv_set_term_func(&parser, [](unsigned char c) { return c == '\n' ? 1 : 0; });
  csv_parse(
      &parser, text.data(), text.size(),
      [](void* data, std::size_t length, void* out) {
        static_cast<std::vector<std::string>*>(out)->emplace_back(static_cast<const char*>(data), length);
      },
      nullptr, &cells);
  csv_free(&parser);
  return cells;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using velmar::fuzz::Expect;
  velmar::fuzz::InputReader input(data, size);
  const std::size_t width = input.Byte() % 8;
  const std::size_t max_record_bytes = 16 * (1 + std::size_t{input.Byte()});
  const std::string_view text = input.Rest();

  velmar::cli::MemoryLineSource lines(text);
  velmar::cli::CsvRecordReader reader(lines, 1, 1, width, max_record_bytes);
  velmar::cli::CsvRecord record;
  std::size_t at = 0;  // where the last record's text ended in the input
  std::uint64_t last_number = 0;
  std::size_t count = 0;
  while (reader.Next(record)) {
    Expect(++count <= text.size() + 1, "more records than the input has bytes");
    Expect(record.number > last_number, "records out of order");
    last_number = record.number;
    Expect(record.first_line <= record.last_line, "a record ends before it starts");
    if (width > 0) Expect(record.cells.size() <= width, "a record with more cells than the header");
    if (record.cut) {
      Expect(!record.problem.empty() && record.text.empty(), "a record over the limit without its problem");
      continue;
    }
    Expect(record.text.size() <= max_record_bytes, "a record over the limit kept");
    if (record.problem.empty() && record.first_line == record.last_line && record.text.ends_with('\n') &&
        record.text.find('"') == std::string::npos) {
      Expect(record.cells == LibcsvCells(record.text), "a record without quotes cut otherwise than libcsv cuts it");
    }
    at = text.find(record.text, at);
    Expect(at != std::string_view::npos, "a record's text is not the input's");
    at += record.text.size();
  }
  return 0;
}
