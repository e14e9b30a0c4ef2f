// The velmar host's CSV record reader on fuzzed text held in memory. The first byte gives
// the header width (0: not known yet). The reader must end, number its records in order,
// give back each record's text exactly as it stood in the input, and hold a well-formed
// record to the width.
#include <cstdint>
#include <string>

#include "csv_record_reader.h"
#include "fuzz_support.h"
#include "line_source.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using velmar::fuzz::Expect;
  velmar::fuzz::InputReader input(data, size);
  const std::size_t width = input.Byte() % 8;
  const std::string_view text = input.Rest();

  velmar::cli::MemoryLineSource lines(text);
  velmar::cli::CsvRecordReader reader(lines, 1, 1, width);
  velmar::cli::CsvRecord record;
  std::string echoed;
  std::uint64_t last_number = 0;
  std::size_t count = 0;
  while (reader.Next(record)) {
    Expect(++count <= text.size() + 1, "more records than the input has bytes");
    Expect(record.number > last_number, "records out of order");
    last_number = record.number;
    Expect(record.first_line <= record.last_line, "a record ends before it starts");
    echoed += record.leading;
    echoed += record.text;
    if (record.problem.empty() && width > 0) {
      Expect(record.cells.size() <= width, "a well-formed record wider than the header");
    }
    if (!record.problem.empty()) Expect(record.cells.empty(), "a malformed record kept cells");
  }
  Expect(text.substr(0, echoed.size()) == echoed, "the records' texts are not the input's");
  return 0;
}
