#include "refdata/encrypted_csv_reader.h"

#include <algorithm>

namespace velmar {

bool EncryptedCsvReader::Open(const std::string& path, std::string_view key,
                              const CsvOptions& options) {
  cipher_ = std::make_unique<Blowfish>(key);
  if (in_.is_open()) in_.close();
  in_.clear();
  in_.open(path, std::ios::in | std::ios::binary);
  pos_ = 0;
  count_ = 0;
  options_ = options;
  record_.clear();
  line_feeds_ = 0;
  record_line_ = 0;
  if (!in_.is_open() || !in_.good()) return false;

  if (options_.skip_first_line) {
    ReadChunk();
    const auto* begin = buffer_.data();
    const auto* end = begin + count_;
    const auto* feed = std::find(begin, end, static_cast<std::uint8_t>('\n'));
    // Quotes are not considered here; a header with no line feed in the first chunk
    // skips that whole chunk.
    pos_ = static_cast<std::int32_t>(feed == end ? count_ : feed - begin + 1);
    if (feed != end) line_feeds_ = 1;
  }
  return true;
}

bool EncryptedCsvReader::ReadChunk() {
  in_.read(reinterpret_cast<char*>(buffer_.data()), static_cast<std::streamsize>(kChunkSize));
  count_ = static_cast<std::int32_t>(in_.gcount());
  pos_ = 0;
  if (count_ > 0) cipher_->DecryptBuffer(buffer_.data(), static_cast<std::size_t>(count_));
  return count_ > 0;
}

int EncryptedCsvReader::NextRecord() {
  record_.clear();
  record_.emplace_back();
  record_line_ = line_feeds_ + 1;
  bool quoted = false;
  const auto quote = static_cast<std::uint8_t>(options_.quote);
  const auto delimiter = static_cast<std::uint8_t>(options_.delimiter);

  for (;;) {
    if (pos_ >= count_ && in_.good()) ReadChunk();
    while (pos_ < count_) {
      // Ordinary bytes go into the field a run at a time; only the three bytes that mean
      // something are looked at one by one.
      std::int32_t end = pos_;
      while (end < count_) {
        const std::uint8_t b = buffer_[static_cast<std::size_t>(end)];
        if (b == quote || b == delimiter || b == '\n') break;
        ++end;
      }
      if (end > pos_) {
        record_.back().append(reinterpret_cast<const char*>(buffer_.data()) + pos_,
                              static_cast<std::size_t>(end - pos_));
        pos_ = end;
        continue;
      }
      const std::uint8_t byte = buffer_[static_cast<std::size_t>(pos_++)];
      if (byte == quote) {
        quoted = !quoted;
      } else if (!quoted && byte == delimiter) {
        record_.emplace_back();
      } else if (byte == '\n') {
        ++line_feeds_;
        if (!quoted) return static_cast<int>(record_.size());
        record_.back().push_back('\n');
      } else {
        record_.back().push_back(static_cast<char>(byte));
      }
    }
    // Only a full chunk can be followed by more data. A stream that went bad cannot give
    // the next chunk, so the data ends there too instead of looping on the spent buffer.
    if (count_ != static_cast<std::int32_t>(kChunkSize) || !in_.good()) break;
  }
  if (record_.back().empty()) record_.pop_back();
  return static_cast<int>(record_.size());
}

}  // namespace velmar
