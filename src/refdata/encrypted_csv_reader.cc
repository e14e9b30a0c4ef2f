#include "refdata/encrypted_csv_reader.h"

#include <algorithm>
#include <cstring>

namespace velmar {

EncryptedCsvReader::EncryptedCsvReader() = default;
EncryptedCsvReader::~EncryptedCsvReader() = default;

bool EncryptedCsvReader::Open(const std::string& path, std::string_view key,
                              const CsvOptions& options) {
  cipher_ = std::make_unique<Blowfish>(key);
  if (in_.is_open()) in_.close();
  in_.clear();
  in_.open(path, std::ios::in | std::ios::binary);
  begin_ = 0;
  end_ = 0;
  more_ = false;
  options_ = options;
  record_.clear();
  bounds_.clear();
  line_feeds_ = 0;
  record_line_ = 0;
  std::fill(std::begin(special_), std::end(special_), false);
  special_[static_cast<unsigned char>(options_.quote)] = true;
  special_[static_cast<unsigned char>(options_.delimiter)] = true;
  special_[static_cast<unsigned char>('\n')] = true;
  if (!in_.is_open() || !in_.good()) return false;
  more_ = true;

  if (options_.skip_first_line) {
    Fill(0);
    // Quotes are not considered here; a header with no line feed in the first chunk
    // skips that whole chunk.
    const char* data = buffer_.data();
    const std::size_t window = std::min(kChunkSize, end_);
    const void* feed = std::memchr(data, '\n', window);
    if (feed != nullptr) {
      begin_ = static_cast<std::size_t>(static_cast<const char*>(feed) - data) + 1;
      line_feeds_ = 1;
    } else {
      begin_ = window;
    }
  }
  return true;
}

std::size_t EncryptedCsvReader::Fill(std::size_t keep) {
  const std::size_t kept = end_ - keep;
  if (keep > 0 && kept > 0) std::memmove(buffer_.data(), buffer_.data() + keep, kept);
  end_ = kept;
  // Room for at least a chunk; a record longer than the buffer doubles it.
  if (buffer_.size() < kBlockSize) {
    buffer_.resize(kBlockSize);
  } else if (buffer_.size() - end_ < kChunkSize) {
    buffer_.resize(std::max(buffer_.size() * 2, end_ + kBlockSize));
  }
  // A whole number of chunks, so that every read but the last ends on a cipher block.
  const std::size_t want = (buffer_.size() - end_) / kChunkSize * kChunkSize;
  in_.read(buffer_.data() + end_, static_cast<std::streamsize>(want));
  const std::size_t got = static_cast<std::size_t>(in_.gcount());
  if (got > 0) cipher_->DecryptBuffer(reinterpret_cast<std::uint8_t*>(buffer_.data() + end_), got);
  end_ += got;
  // Only a full read can be followed by more data. A stream that went bad cannot give the
  // next block, so the data ends there too instead of reading on from a spent stream.
  if (got != want || !in_.good()) more_ = false;
  return keep;
}

int EncryptedCsvReader::NextRecord() {
  record_.clear();
  bounds_.clear();
  record_line_ = line_feeds_ + 1;
  const char quote = options_.quote;
  const char delimiter = options_.delimiter;

  // Fields are written back compacted over the text they came from (quotes left out), so
  // that each is one view: `w` writes, `r` reads, `field` is where the current field begins.
  std::size_t start = begin_;
  std::size_t r = start;
  std::size_t w = start;
  std::size_t field = start;
  bool quoted = false;
  for (;;) {
    if (r >= end_ && more_) {
      const std::size_t moved = Fill(start);
      start -= moved;
      r -= moved;
      w -= moved;
      field -= moved;
      for (std::size_t& bound : bounds_) bound -= moved;
    }
    if (r >= end_) break;
    char* text = buffer_.data();
    while (r < end_) {
      // Ordinary bytes a run at a time; only the three bytes that mean something are
      // looked at one by one.
      std::size_t run_end = r;
      while (run_end < end_ && !special_[static_cast<unsigned char>(text[run_end])]) ++run_end;
      if (run_end > r) {
        if (w != r) std::memmove(text + w, text + r, run_end - r);
        w += run_end - r;
        r = run_end;
        continue;
      }
      const char byte = text[r++];
      if (byte == quote) {
        quoted = !quoted;
      } else if (!quoted && byte == delimiter) {
        bounds_.push_back(field);
        bounds_.push_back(w);
        field = w;
      } else if (byte == '\n') {
        ++line_feeds_;
        if (!quoted) {
          bounds_.push_back(field);
          bounds_.push_back(w);
          begin_ = r;
          for (std::size_t i = 0; i < bounds_.size(); i += 2) {
            record_.emplace_back(text + bounds_[i], bounds_[i + 1] - bounds_[i]);
          }
          return static_cast<int>(record_.size());
        }
        text[w++] = '\n';
      } else {
        text[w++] = byte;
      }
    }
  }
  // The data ended inside the record: it is complete as it stands, less an empty last field.
  begin_ = r;
  if (w != field) {
    bounds_.push_back(field);
    bounds_.push_back(w);
  }
  const char* text = buffer_.data();
  for (std::size_t i = 0; i < bounds_.size(); i += 2) {
    record_.emplace_back(text + bounds_[i], bounds_[i + 1] - bounds_[i]);
  }
  return static_cast<int>(record_.size());
}

}  // namespace velmar
