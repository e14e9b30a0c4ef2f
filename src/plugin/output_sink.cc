/*
 * Ends a document and reports its length: 300 characters into 256 bytes leave 255 and the NUL, and
 * return 300.
 */
#include "plugin/output_sink.h"

#include <limits>

namespace velmar {

void OutputSink::Terminate() {
  if (position_ < capacity_) {
    buffer_[position_++] = '\0';
  } else if (capacity_ > 0) {
    buffer_[capacity_ - 1] = '\0';
  }
}

std::int32_t OutputSink::Result() const {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
  return static_cast<std::int32_t>(position_ < kMax ? position_ : kMax);
}

}  // namespace velmar
