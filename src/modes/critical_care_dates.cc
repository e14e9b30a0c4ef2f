#include "modes/critical_care_dates.h"

#include <cstdint>
#include <limits>
#include <optional>

namespace velmar {
namespace {

struct CompactDate {
  std::int32_t year = 0;
  std::int32_t month = 0;
  std::int32_t day = 0;
};

// The blanks a C-locale conversion skips before a number.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A part as strtol reads it in base 10, but without its locale and errno: blanks, an
// optional sign, then digits up to the first other character. Empty when there are no
// digits or the number leaves the 32-bit range.
std::optional<std::int32_t> ReadPart(std::string_view part) {
  std::size_t i = 0;
  while (i < part.size() && IsBlank(part[i])) ++i;
  bool negative = false;
  if (i < part.size() && (part[i] == '+' || part[i] == '-')) {
    negative = part[i] == '-';
    ++i;
  }
  const std::size_t digits_start = i;
  std::int64_t value = 0;
  constexpr std::int64_t kLimit =
      static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + 1;
  for (; i < part.size() && part[i] >= '0' && part[i] <= '9'; ++i) {
    value = value * 10 + (part[i] - '0');
    if (value > kLimit) return std::nullopt;
  }
  if (i == digits_start) return std::nullopt;
  if (negative) value = -value;
  if (value > std::numeric_limits<std::int32_t>::max() ||
      value < std::numeric_limits<std::int32_t>::min()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

// Empty when the text is not eight characters or a part cannot be read.
std::optional<CompactDate> ReadCompactDate(std::string_view text) {
  if (text.size() != 8) return std::nullopt;
  // Eight digits, as nearly every date is: the parts read as ReadPart reads them.
  std::int32_t digits[8];
  bool all_digits = true;
  for (int i = 0; i < 8; ++i) {
    digits[i] = text[i] - '0';
    all_digits = all_digits && text[i] >= '0' && text[i] <= '9';
  }
  if (all_digits) {
    return CompactDate{digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3],
                       digits[4] * 10 + digits[5], digits[6] * 10 + digits[7]};
  }
  const auto year = ReadPart(text.substr(0, 4));
  const auto month = ReadPart(text.substr(4, 2));
  const auto day = ReadPart(text.substr(6, 2));
  if (!year || !month || !day) return std::nullopt;
  return CompactDate{*year, *month, *day};
}

bool IsLeapYear(std::int32_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

bool IsValid(const CompactDate& date) {
  if (date.year < 1583 || date.year > 4999) return false;
  if (date.month < 1 || date.month > 12) return false;
  if (date.day < 1 || date.day > 31) return false;
  switch (date.month) {
    case 4: case 6: case 9: case 11:
      return date.day <= 30;
    case 2:
      return date.day <= 28 || (date.day == 29 && IsLeapYear(date.year));
    default:
      return true;
  }
}

// Julian Day Number; every quotient is of non-negative numbers for the valid years.
std::int64_t JulianDayNumber(const CompactDate& date) {
  const std::int64_t a = (14 - date.month) / 12;
  const std::int64_t y = date.year + 4800 - a;
  const std::int64_t m = date.month + 12 * a - 3;
  return date.day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
}

}  // namespace

bool IsValidCompactDate(std::string_view text) {
  const auto date = ReadCompactDate(text);
  return date && IsValid(*date);
}

std::int32_t DaysBetweenCompactDates(std::string_view start, std::string_view end) {
  const auto from = ReadCompactDate(start);
  const auto to = ReadCompactDate(end);
  if (!from || !to) return 0;
  if (!IsValid(*from) || !IsValid(*to)) return -1;
  return static_cast<std::int32_t>(JulianDayNumber(*to) - JulianDayNumber(*from));
}

}  // namespace velmar
