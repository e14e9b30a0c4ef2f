// The character sink over a caller's buffer that every document is written through.
// Characters are counted whether or not they fit, so a document that does not fit still
// reports its full length. Usable as a rapidjson output stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace velmar {

class OutputSink {
 public:
  using Ch = char;

  // `buffer` may be null only when `capacity` is 0; nothing is then stored.
  OutputSink(char* buffer, std::uint64_t capacity) : buffer_(buffer), capacity_(capacity) {}

  void Put(char c) {
    if (position_ < capacity_) buffer_[position_] = c;
    ++position_;
  }
  void Flush() {}

  // Room for up to `most` characters at once: they are written from the pointer Begin gives
  // up to the one End is given (at most `most` on), and then count, stored as far as they
  // fit, as Put's would. The room is the caller's buffer when they fit in it, else the
  // sink's own spill, copied in as far as it fits. No other call comes between the two.
  char* Begin(std::size_t most) {
    direct_ = position_ <= capacity_ && capacity_ - position_ >= most;
    if (direct_) return buffer_ + position_;
    spill_.resize(most);
    return spill_.data();
  }
  void End(const char* end) {
    if (direct_) {
      position_ = static_cast<std::uint64_t>(end - buffer_);
      return;
    }
    const auto count = static_cast<std::uint64_t>(end - spill_.data());
    if (position_ < capacity_) {
      const std::uint64_t fits = capacity_ - position_ < count ? capacity_ - position_ : count;
      std::memcpy(buffer_ + position_, spill_.data(), static_cast<std::size_t>(fits));
    }
    position_ += count;
  }

  // Adds the terminating NUL when the outermost object has closed: at the position when it
  // is below the capacity (the position then advances), otherwise in the last byte. With a
  // capacity of 0 nothing is stored.
  void Terminate();

  std::uint64_t position() const { return position_; }
  // The final position as the 32-bit result of the entry points; saturates rather than
  // wrapping for documents beyond 2 GiB.
  std::int32_t Result() const;

 private:
  char* buffer_;
  std::uint64_t capacity_;
  std::uint64_t position_ = 0;
  bool direct_ = false;  // Begin's room is the caller's buffer
  std::string spill_;    // Begin's room when the characters may not fit the buffer
};

}  // namespace velmar
