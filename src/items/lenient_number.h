// Reading numbers from item values.
#pragma once

#include <cstdint>
#include <string_view>

namespace velmar {

// The leading decimal integer of `text`: leading white space skipped, an optional sign, then
// digits up to the first other character; 0 when there are no digits. Saturates at the
// 32-bit limits instead of overflowing.
std::int32_t ReadLenientInt(std::string_view text);

// Strict: true and `out` set only when the whole of `text` is an optional sign followed by
// at least one decimal digit, within the 32-bit range.
bool ParseDecimalInt(std::string_view text, std::int32_t& out);

}  // namespace velmar
