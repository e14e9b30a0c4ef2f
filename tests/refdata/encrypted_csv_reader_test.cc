#include "refdata/encrypted_csv_reader.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "refdata/blowfish.h"
#include "support/enciphered_files.h"
#include "velmar/build_settings.h"

namespace velmar {
namespace {

using Records = std::vector<std::vector<std::string>>;

class EncryptedCsvReaderTest : public ::testing::Test {
 protected:
  // Writes `plain` as an enciphered file. Texts of a multiple of 8 bytes end exactly there.
  std::string Write(std::string_view plain) {
    const std::string path = (dir_.path() / ("file" + std::to_string(files_++))).string();
    velmar::testing::WriteEncipheredFile(path, plain);
    return path;
  }

  // Every record until NextRecord answers 0, which it must then keep answering.
  static Records ReadAll(EncryptedCsvReader& reader) {
    Records records;
    for (int count; (count = reader.NextRecord()) != 0;) {
      EXPECT_EQ(static_cast<std::size_t>(count), reader.record().size());
      records.emplace_back(reader.record().begin(), reader.record().end());
      if (records.size() > 100000) break;  // a reader that never ends
    }
    EXPECT_EQ(reader.NextRecord(), 0);
    EXPECT_EQ(reader.NextRecord(), 0);
    return records;
  }

  Records ReadFile(std::string_view plain, bool skip_first_line = false) {
    EncryptedCsvReader reader;
    CsvOptions options;
    options.skip_first_line = skip_first_line;
    EXPECT_TRUE(reader.Open(Write(plain), build::kReferenceKey, options));
    return ReadAll(reader);
  }

  velmar::testing::TempDir dir_;
  int files_ = 0;
};

TEST_F(EncryptedCsvReaderTest, SplitsRecordsAndFields) {
  struct Case {
    const char* what;
    std::string plain;  // a multiple of 8 bytes, so that the file ends exactly there
    Records expected;
  };
  const Case cases[] = {
      {"empty line is one empty field", "abc,de\n\n", {{"abc", "de"}, {""}}},
      {"trailing delimiter before a line feed", "abc,de,\n", {{"abc", "de", ""}}},
      {"trailing delimiter at the very end", "a,b,c,d,", {{"a", "b", "c", "d"}}},
      {"last record without a line feed", "ab,c\ndef", {{"ab", "c"}, {"def"}}},
      {"delimiter and line feed inside quotes", "\"a,b\",\"c\nd\",xyz\n",
       {{"a,b", "c\nd", "xyz"}}},
      {"quotes only switch the mode", "x\"y\"z,\"\",abcdef\n", {{"xyz", "", "abcdef"}}},
      {"doubled quote yields nothing", "\"a\"\"b\"x\n", {{"abx"}}},
      {"carriage return stays in the last field", "abc,de\r\nfgh,ij\r\n",
       {{"abc", "de\r"}, {"fgh", "ij\r"}}},
      {"bytes after the last line feed form a record", "a,b,c\n\x01\x02",
       {{"a", "b", "c"}, {"\x01\x02"}}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(c.plain.size() % 8, 0u) << c.what;
    EXPECT_EQ(ReadFile(c.plain), c.expected) << c.what;
  }
}

TEST_F(EncryptedCsvReaderTest, FillerAfterTheTextFormsEmptyRecords) {
  // 5 bytes, completed with three line feeds by the writer: the first ends the record, the
  // other two are records of one empty field, which no table's layout accepts.
  EXPECT_EQ(ReadFile("a,b\nc"), (Records{{"a", "b"}, {"c"}, {""}, {""}}));
}

TEST_F(EncryptedCsvReaderTest, EmptyFile) {
  EXPECT_TRUE(ReadFile("").empty());
  EXPECT_TRUE(ReadFile("", /*skip_first_line=*/true).empty());
}

// Records of an odd length put the chunk boundaries at every offset within a record,
// inside quotes and right at delimiters and line feeds among them.
TEST_F(EncryptedCsvReaderTest, RecordsSpanChunkBoundaries) {
  std::string plain;
  Records expected;
  for (int i = 0; plain.size() < 3 * EncryptedCsvReader::kChunkSize; ++i) {
    const std::string key = std::to_string(100000 + i);
    plain += key + ",\"v\n,l\",x\n";  // 15 bytes
    expected.push_back({key, "v\n,l", "x"});
  }
  const std::size_t fill = (8 - (plain.size() + 4) % 8) % 8;
  plain += "end," + std::string(fill, 'e');
  expected.push_back({"end", std::string(fill, 'e')});
  if (fill == 0) expected.back().pop_back();
  ASSERT_EQ(plain.size() % 8, 0u);
  EXPECT_EQ(ReadFile(plain), expected);
}

TEST_F(EncryptedCsvReaderTest, FieldLongerThanAChunk) {
  const std::string big(2 * EncryptedCsvReader::kChunkSize + 3, 'x');
  const std::string plain = "a," + big + ",b\n";
  ASSERT_EQ(plain.size() % 8, 0u);
  EXPECT_EQ(ReadFile(plain), (Records{{"a", big, "b"}}));
}

// The file is read a block at a time: records, quoted text and the quotes themselves fall
// across block edges at every offset, and a record longer than a block grows the buffer.
TEST_F(EncryptedCsvReaderTest, RecordsSpanBlockBoundaries) {
  std::string plain;
  Records expected;
  for (int i = 0; plain.size() < 2 * EncryptedCsvReader::kBlockSize + 100; ++i) {
    const std::string key = std::to_string(1000000 + i);
    plain += key + ",\"q\"\"\n,r\"s,\n";  // 21 bytes: odd, so every offset comes round
    expected.push_back({key, "q\n,rs", ""});
  }
  const std::string big(EncryptedCsvReader::kBlockSize + 5000, 'b');
  plain += "x,\"" + big + "\n\"," + big + "\n";
  expected.push_back({"x", big + "\n", big});
  Records read = ReadFile(plain);
  // The line feeds that complete the last block are records of one empty field.
  while (!read.empty() && read.back() == std::vector<std::string>{""}) read.pop_back();
  EXPECT_EQ(read, expected);
}

TEST_F(EncryptedCsvReaderTest, FileEndingExactlyOnAChunk) {
  const std::size_t size = 2 * EncryptedCsvReader::kChunkSize;
  // Ending with a line feed: nothing after the last record.
  const std::string plain = "a,b\n" + std::string(size - 9, 'z') + "\nc,d\n";
  ASSERT_EQ(plain.size(), size);
  EXPECT_EQ(ReadFile(plain), (Records{{"a", "b"}, {std::string(size - 9, 'z')}, {"c", "d"}}));

  // Ending inside a record: the record is still returned whole.
  const std::string open_end = std::string(size - 3, 'y') + ",ab";
  EXPECT_EQ(ReadFile(open_end), (Records{{std::string(size - 3, 'y'), "ab"}}));
}

TEST_F(EncryptedCsvReaderTest, SkipsTheFirstLine) {
  EXPECT_EQ(ReadFile("h1,h2\na,b\nc,dd\n\n", true), (Records{{"a", "b"}, {"c", "dd"}, {""}}));
  // Quotes are not considered while skipping: the header ends at its first line feed.
  EXPECT_EQ(ReadFile("\"h\nx,yz\n", true), (Records{{"x", "yz"}}));
  // No line feed at all: the whole text is header.
  EXPECT_TRUE(ReadFile("abcdefgh", true).empty());
}

// Loading errors name the line of the plain text as well as the record: a record begins on
// the line after the line feeds before it, quoted ones and the header's included.
TEST_F(EncryptedCsvReaderTest, RecordLineCountsEveryLineFeedBeforeTheRecord) {
  const std::string across_chunks(EncryptedCsvReader::kChunkSize, 'x');
  struct Case {
    const char* what;
    std::string plain;
    bool skip_first_line;
    std::vector<std::int64_t> lines;  // of each record, in order
  } cases[] = {
      {"plain lines", "a,b\nc,d\n\ne,f\n", false, {1, 2, 3, 4}},
      {"a quoted line feed", "a,\"b\nc\"\nd,e\n\"\n\n\"\nf\n", false, {1, 3, 4, 7}},
      {"after a header", "h1,h2\na,b\nc,d\n", true, {2, 3}},
      {"across a chunk edge", across_chunks + "\n\"y\n\",z\nw\n", false, {1, 2, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EncryptedCsvReader reader;
    CsvOptions options;
    options.skip_first_line = c.skip_first_line;
    std::string plain = c.plain;
    plain.resize((plain.size() + 7) / 8 * 8, ' ');  // no filler records
    ASSERT_TRUE(reader.Open(Write(plain), build::kReferenceKey, options));
    std::vector<std::int64_t> lines;
    while (reader.NextRecord() != 0 && lines.size() < 10) lines.push_back(reader.record_line());
    // The spaces that complete the last block form one more record on the last line.
    ASSERT_FALSE(lines.empty());
    if (plain != c.plain) lines.pop_back();
    EXPECT_EQ(lines, c.lines);
  }
}

TEST_F(EncryptedCsvReaderTest, HeaderLongerThanAChunkIsSkippedOnlyInItsFirstChunk) {
  const std::string header(EncryptedCsvReader::kChunkSize + 3, 'h');
  const std::string plain = header + "\na,b\n";
  ASSERT_EQ(plain.size() % 8, 0u);
  EXPECT_EQ(ReadFile(plain, true), (Records{{"hhh"}, {"a", "b"}}));
}

TEST_F(EncryptedCsvReaderTest, UnopenableFile) {
  EncryptedCsvReader reader;
  EXPECT_FALSE(reader.Open((dir_.path() / "missing.csv.enc").string(), build::kReferenceKey,
                           CsvOptions{}));
}

TEST_F(EncryptedCsvReaderTest, OtherDelimiterAndQuote) {
  EncryptedCsvReader reader;
  CsvOptions options;
  options.delimiter = ';';
  options.quote = '\'';
  ASSERT_TRUE(reader.Open(Write("a;'b;c',\"d\nee;f\n"), build::kReferenceKey, options));
  EXPECT_EQ(ReadAll(reader), (Records{{"a", "b;c,\"d"}, {"ee", "f"}}));
}

// A file whose length is not a multiple of 8 has no defined last characters, but reading
// it must not depend on what the buffer held before: the partial block is deciphered with
// zeros in place of the missing bytes. The full blocks before it decipher exactly.
TEST_F(EncryptedCsvReaderTest, PartialLastBlockIsDecipheredWithZeros) {
  std::string plain(EncryptedCsvReader::kChunkSize - 1, 'q');
  plain += "\nrec,abcd";  // a full chunk, then one block
  std::vector<std::uint8_t> bytes(plain.begin(), plain.end());
  const Blowfish cipher(build::kReferenceKey);
  cipher.EncryptBuffer(bytes.data(), bytes.size());
  bytes.resize(bytes.size() - 3);  // cut the last block short

  std::vector<std::uint8_t> tail(bytes.end() - 5, bytes.end());
  cipher.DecryptBuffer(tail.data(), tail.size());
  const std::string expected_tail(tail.begin(), tail.end());
  // The comparison below assumes the tail splits as one plain field.
  ASSERT_EQ(expected_tail.find_first_of("\",\n"), std::string::npos);

  const auto path = dir_.path() / "short.csv.enc";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

  EncryptedCsvReader reader;
  ASSERT_TRUE(reader.Open(path.string(), build::kReferenceKey, CsvOptions{}));
  EXPECT_EQ(ReadAll(reader),
            (Records{{std::string(EncryptedCsvReader::kChunkSize - 1, 'q')}, {expected_tail}}));
}

}  // namespace
}  // namespace velmar
