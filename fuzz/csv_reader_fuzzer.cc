// EncryptedCsvReader on fuzzed plain text, enciphered with the build's key into a scratch
// file. The first byte chooses the options:
//   bit 0      skip the first line;
//   bit 1      complete the text with line feeds to whole cipher blocks (else a partial
//              last block is enciphered as the cipher does one);
//   bits 2-3   the delimiter: ',' ',' ';' '\t';
//   bits 4-5   the quote: '"' '"' '\'' and, hostile, ',' (the delimiter's own byte).
// Every record must be the one a plain reading of the whole deciphered file gives, a byte
// at a time (below), and the reading must end.
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "refdata/blowfish.h"
#include "refdata/encrypted_csv_reader.h"
#include "velmar/build_settings.h"

namespace {

using Record = std::vector<std::string>;

// The records of `text` (the whole deciphered file) as the reader must form them: the
// header looked for in the first chunk only; a quote switches quoting and is dropped;
// outside quotes the delimiter ends a field and a line feed the record; at the end of the
// text the last record ends, less an empty last field.
std::vector<Record> PlainReading(const std::string& text, const velmar::CsvOptions& options) {
  std::size_t i = 0;
  if (options.skip_first_line) {
    const std::size_t window = std::min(text.size(), velmar::EncryptedCsvReader::kChunkSize);
    const std::size_t feed = text.find('\n');
    i = feed < window ? feed + 1 : window;
  }
  std::vector<Record> records;
  Record record(1);
  bool quoted = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == options.quote) {
      quoted = !quoted;
    } else if (!quoted && c == options.delimiter) {
      record.emplace_back();
    } else if (c == '\n' && !quoted) {
      records.push_back(std::move(record));
      record.assign(1, std::string());
    } else {
      record.back().push_back(c);
    }
  }
  if (record.back().empty()) record.pop_back();
  if (!record.empty()) records.push_back(std::move(record));
  return records;
}

}  // namespace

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

  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  velmar::Blowfish(velmar::build::kReferenceKey)
      .DecryptBuffer(reinterpret_cast<std::uint8_t*>(text.data()), text.size());
  const std::vector<Record> expected = PlainReading(text, options);

  velmar::EncryptedCsvReader reader;
  Expect(reader.Open(path, velmar::build::kReferenceKey, options), "cannot open the scratch file");
  std::size_t records = 0;
  std::size_t field_bytes = 0;
  for (int n = reader.NextRecord(); n != 0; n = reader.NextRecord()) {
    Expect(n > 0 && static_cast<std::size_t>(n) == reader.record().size(),
           "the field count differs from the record");
    for (std::string_view field : reader.record()) field_bytes += field.size();
    Expect(records < expected.size() &&
               Record(reader.record().begin(), reader.record().end()) == expected[records],
           "a record differs from the plain reading of the text");
    // Every record but a last one without its line feed consumes a line feed.
    Expect(++records <= file_size + 1, "more records than the file has bytes");
  }
  Expect(records == expected.size(), "fewer records than the plain reading of the text");
  Expect(field_bytes <= file_size, "more field bytes than the file has");
  Expect(reader.NextRecord() == 0, "data after the end");
  return 0;
}
