// The character sink over a caller's buffer that every document is written through.
// Characters are counted whether or not they fit, so a document that does not fit still
// reports its full length. Usable as a rapidjson output stream.
#pragma once

#include <cstddef>
#include <cstdint>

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
};

}  // namespace velmar
