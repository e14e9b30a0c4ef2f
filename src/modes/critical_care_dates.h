// Dates of the critical-care methods: compact eight-character texts YYYYMMDD.
//
// Each part (year, month, day) is read the way a strict base-10 string-to-integer
// conversion reads it: leading white space and one sign are allowed, reading stops at the
// first character that is not a digit, and a part with no digits is unreadable. A part that
// reads but is out of range ("0A" reads as 0, "-1" as -1) makes the date invalid rather
// than unreadable; the two are told apart by DaysBetweenCompactDates.
#pragma once

#include <cstdint>
#include <string_view>

namespace velmar {

// True when `text` is exactly eight characters and its parts read as a date from 1583 to
// 4999 of the Gregorian calendar (month 1 to 12, day within the month, 29 February only in
// leap years).
bool IsValidCompactDate(std::string_view text);

// The days from `start` to `end` (negative when `end` is earlier). Answers 0 when either
// text is not eight characters long or one of its parts cannot be read, and -1 when both
// read but either is not a valid date; so -1 is also the answer for two valid dates one day
// apart backwards, which the callers treat alike.
std::int32_t DaysBetweenCompactDates(std::string_view start, std::string_view end);

}  // namespace velmar
