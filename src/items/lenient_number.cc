/*
 * Two readers of decimal integers share one digit loop and one 32-bit clamp: the lenient one
 * clamps what it finds, while the strict one refuses a value the clamp would change.
 */
#include "items/lenient_number.h"

#include <limits>

namespace velmar {
namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Accumulates digits from `i`; saturates so that absurd inputs cannot overflow.
std::int64_t Digits(std::string_view text, std::size_t& i) {
  std::int64_t v = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    // Growth stops once v reaches 2^40, which keeps the product far inside 64 bits, yet i still
    // passes the remaining digits so the caller sees where the number ends.
    if (v < (std::int64_t{1} << 40)) v = v * 10 + (text[i] - '0');
    ++i;
  }
  return v;
}

std::int32_t Clamp(std::int64_t v) {
  if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

}  // namespace

std::int32_t ReadLenientInt(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::int64_t v = Digits(text, i);
  return Clamp(negative ? -v : v);
}

bool ParseDecimalInt(std::string_view text, std::int32_t& out) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::size_t start = i;
  const std::int64_t v = Digits(text, i);
  // Ten digits stay below 2^40, so v is exact after this test. Leading zeros count too:
  // "00000000001" is refused.
  if (i == start || i != text.size() || i - start > 10) return false;
  const std::int64_t s = negative ? -v : v;
  // 2147483648 is refused and -2147483648 accepted.
  if (s != Clamp(s)) return false;
  out = static_cast<std::int32_t>(s);
  return true;
}

}  // namespace velmar
