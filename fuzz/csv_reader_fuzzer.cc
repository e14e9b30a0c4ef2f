// EncryptedCsvReader on fuzzed plain text, enciphered with the build's key into a scratch
// file. The first byte chooses the options:
//   bit 0      skip the first line;
//   bit 1      complete the text with line feeds to whole cipher blocks (else a partial
//              last block is enciphered as the cipher does one);
//   bits 2-3   the delimiter: ',' ',' ';' '\t';
//   bits 4-5   the quote: '"' '"' '\'' and, hostile, ',' (the delimiter's own byte).
// Every record must come from bytes of the file and the reading must end.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "refdata/encrypted_csv_reader.h"
#include "velmar/build_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using velmar::fuzz::Expect;
  static const std::string path = velmar::fuzz::ScratchPath("reader.csv.enc");

  velmar::fuzz::InputReader input(data, size);
  const std::uint8_t options_byte = input.Byte();
  const std::string_view plain = input.Rest();
  velmar::CsvOptions options;
  options.skip_first_line = options_byte & 1;
  options.delimiter = ",,;\t"[(options_byte >> 2) & 3];
  options.quote = "\"\"',"[(options_byte >> 4) & 3];
  Expect(velmar::fuzz::WriteEnciphered(path, plain, velmar::build::kReferenceKey, options_byte & 2),
         "cannot write the scratch file");
  const std::size_t file_size = (options_byte & 2) ? (plain.size() + 7) / 8 * 8 : plain.size();

  velmar::EncryptedCsvReader reader;
  Expect(reader.Open(path, velmar::build::kReferenceKey, options), "cannot open the scratch file");
  std::size_t records = 0;
  std::size_t field_bytes = 0;
  for (int n = reader.NextRecord(); n != 0; n = reader.NextRecord()) {
    Expect(n > 0 && static_cast<std::size_t>(n) == reader.record().size(),
           "the field count differs from the record");
    for (const std::string& field : reader.record()) field_bytes += field.size();
    // Every record but a last one without its line feed consumes a line feed.
    Expect(++records <= file_size + 1, "more records than the file has bytes");
  }
  Expect(field_bytes <= file_size, "more field bytes than the file has");
  Expect(reader.NextRecord() == 0, "data after the end");
  return 0;
}
