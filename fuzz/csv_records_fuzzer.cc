// The velmar host's CSV record reader on fuzzed text held in memory. The first byte gives
// the header width (0: not known yet), the second the record limit (in units of 16 bytes).
// The reader must end, number its records in order, give back each record's text exactly as
// it stood in the input (unless it was over the limit), and hold every record's cells to the
// width.
#include <cstdint>
#include <string>

#include "csv_record_reader.h"
#include "fuzz_support.h"
#include "line_source.h"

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
    at = text.find(record.text, at);
    Expect(at != std::string_view::npos, "a record's text is not the input's");
    at += record.text.size();
  }
  return 0;
}
