/*
 * Splits text into records byte by byte and notes the first one the layout refuses, along with
 * signs that the text is no reference file. Feed keeps its state in members, Finish closes a last
 * record without a line feed, and both hand records to EndRecord. The two file scans share one
 * read loop and differ in the transform applied to each chunk before it is fed.
 */
#include "text_scan.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>

#include "refdata/blowfish.h"

namespace velmar::refdata_tool {

void TextScan::Feed(const char* data, std::size_t size) {
  // bytes_ advances in the loop header so that the `continue` paths below count their byte too.
  for (std::size_t i = 0; i < size; ++i, ++bytes_) {
    const auto byte = static_cast<unsigned char>(data[i]);
    if (byte == '\n' && bytes_ < kChunkSize) line_feed_in_first_chunk_ = true;
    // Only the first such byte is kept: once control_offset_ is 0 or more, the test fails.
    if (byte < 0x20 && byte != '\t' && byte != '\r' && byte != '\n' && control_offset_ < 0) {
      control_offset_ = static_cast<std::int64_t>(bytes_);
      control_byte_ = byte;
      control_line_ = line_feeds_ + 1;
    }
    if (layout_ == nullptr) {
      if (byte == '\n') ++line_feeds_;
      continue;
    }
    if (in_header_) {
      if (bytes_ < kChunkSize) {
        if (byte == '\n') {
          ++line_feeds_;
          record_line_ = line_feeds_ + 1;
          in_header_ = false;
        }
        continue;
      }
      // No line feed in the first chunk: the reader skipped all of it as the header, and
      // this byte begins the first record.
      in_header_ = false;
    }
    // A quote leaves field_empty_ as it is, so a field of just "" still counts as empty. A doubled
    // quote inside a quoted field toggles twice and changes nothing.
    if (byte == '"') {
      quoted_ = !quoted_;
    } else if (byte == ',' && !quoted_) {
      ++fields_;
      field_empty_ = true;
    } else if (byte == '\n') {
      ++line_feeds_;
      if (quoted_) {
        field_empty_ = false;
        continue;
      }
      EndRecord(fields_, fields_ == 1 && field_empty_);
      fields_ = 1;
      field_empty_ = true;
      record_line_ = line_feeds_ + 1;
    } else {
      field_empty_ = false;
    }
  }
}

void TextScan::Finish() {
  if (layout_ == nullptr || in_header_) return;
  // As the reader ends its data: an empty last field is dropped, and nothing left is no record.
  const int fields = fields_ - (field_empty_ ? 1 : 0);
  // With no final line feed, "a,b," ends with fields_ = 3 and gives 2 fields. After a final line
  // feed, fields_ is 1 and empty, which gives 0 and no record.
  if (fields > 0) EndRecord(fields, false);
}

void TextScan::EndRecord(int fields, bool empty_line) {
  if (!stopped_) {
    if (layout_->Accepts(fields)) {
      ++records_;
      return;
    }
    // The refused record falls through to the count below. With 3 good records, an empty line and
    // 5 more records, stop_record_ is 4 and records_left_ is 5; with only empty lines behind the
    // stop, records_left_ stays 0.
    stopped_ = true;
    stop_record_ = records_ + 1;
    stop_line_ = record_line_;
    stop_fields_ = fields;
  }
  if (!empty_line) ++records_left_;
}

std::string TextScan::Implausibility(const std::string& what) const {
  if (control_offset_ >= 0) {
    char byte[8];
    std::snprintf(byte, sizeof byte, "0x%02X", control_byte_);
    return what + " holds byte " + byte + " at offset " + std::to_string(control_offset_) + " (line " +
           std::to_string(control_line_) + "), which no reference file has";
  }
  // An empty text passes, and a text of 100 bytes without a line feed is reported with 100, not
  // 4096.
  if (bytes_ > 0 && !line_feed_in_first_chunk_) {
    return what + " has no line feed in its first " + std::to_string(std::min(bytes_, kChunkSize)) + " bytes";
  }
  return {};
}

std::string TextScan::DescribeStop(const std::string& path) const {
  const std::string fields = std::to_string(stop_fields_) + (stop_fields_ == 1 ? " field" : " fields");
  const std::string left = records_left_ == 1
                               ? "the record from there on"
                               : "the " + std::to_string(records_left_) + " records from there on";
  return path + ": line " + std::to_string(stop_line_) + " (record " + std::to_string(stop_record_) + ") has " +
         fields + ", not " + layout_->expected + ": loading would end there, and " + left +
         " would not be loaded";
}

namespace {

template <typename Transform>
FileScan ScanFile(const std::string& path, const Layout* layout, Transform transform) {
  FileScan scan(layout);
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) return scan;
  scan.opened = true;
  std::array<char, 4096> chunk;
  for (;;) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    const auto size = static_cast<std::size_t>(in.gcount());
    if (in.bad()) {
      scan.read_failed = true;
      return scan;
    }
    scan.size += size;
    // The transform may change the chunk in place and returns how many bytes to feed; it runs
    // before Feed reads them.
    scan.text.Feed(chunk.data(), transform(chunk.data(), size, scan));
    if (size < chunk.size() || !in) break;
  }
  scan.text.Finish();
  return scan;
}

}  // namespace

FileScan ScanPlainFile(const std::string& path, const Layout* layout) {
  return ScanFile(path, layout, [](char*, std::size_t size, FileScan&) { return size; });
}

FileScan ScanEncipheredFile(const std::string& path, std::string_view key, const Layout* layout) {
  const Blowfish cipher(key);
  return ScanFile(path, layout, [&](char* data, std::size_t size, FileScan& scan) {
    // Chunks of 4096 bytes are whole blocks, so only the last can leave a rest: a file of 4101
    // bytes ends with a chunk of 5, giving whole = 0 and partial_block = 5.
    const std::size_t whole = size / 8 * 8;
    scan.partial_block = size - whole;
    cipher.DecryptBuffer(reinterpret_cast<std::uint8_t*>(data), whole);
    return whole;
  });
}

}  // namespace velmar::refdata_tool
