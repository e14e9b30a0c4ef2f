#include "modes/critical_care_dates.h"

#include <cstdint>
#include <string_view>

#include <gtest/gtest.h>

namespace velmar {
namespace {

struct ValidityCase {
  std::string_view text;
  bool valid;
};

TEST(IsValidCompactDateTest, CalendarRules) {
  const ValidityCase cases[] = {
      {"20200229", true},   // divisible by 4
      {"20190229", false},
      {"19000229", false},  // divisible by 100 only
      {"20000229", true},   // divisible by 400
      {"20200230", false},
      {"20200431", false},
      {"20200630", true},
      {"20200931", false},
      {"20201131", false},
      {"20201231", true},
      {"20200132", false},
      {"20200100", false},
      {"20200001", false},
      {"20201301", false},
      {"15830101", true},
      {"15821231", false},
      {"49991231", true},
      {"50000101", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidCompactDate(c.text), c.valid) << c.text;
}

TEST(IsValidCompactDateTest, PartsReadLikeABase10Conversion) {
  const ValidityCase cases[] = {
      {"2020 101", true},    // leading blank before the month
      {"2020\t101", true},
      {"2020+101", true},    // sign
      {"20201 01", true},    // reading stops at the blank: month 1
      {"2020011x", true},    // day 1, stops at the letter
      {"2020-101", false},   // month -1
      {"2020 +01", false},   // sign after a blank but no digit in the part
      {"2020+ 01", false},   // blank after the sign: no digits
      {"2020AB01", false},   // no digits in the month
      {"2020010A", false},   // day 0
      {"+2020101", false},   // year "+202" is 202
      {"2020010", false},    // seven characters
      {"202001011", false},  // nine characters
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidCompactDate(c.text), c.valid) << c.text;
}

struct DaysCase {
  std::string_view start;
  std::string_view end;
  std::int32_t days;
};

TEST(DaysBetweenCompactDatesTest, DifferenceOfValidDates) {
  const DaysCase cases[] = {
      {"20200401", "20200401", 0},
      {"20200228", "20200301", 2},      // leap year
      {"20190228", "20190301", 1},
      {"19000228", "19000301", 1},      // not a leap year
      {"20000228", "20000301", 2},
      {"20191231", "20200101", 1},
      {"20200101", "20210101", 366},
      {"20210101", "20220101", 365},
      {"20200405", "20200401", -4},     // end before start
      {"15830101", "49991231", 1248033},
      {"19700101", "20000101", 10957},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DaysBetweenCompactDates(c.start, c.end), c.days) << c.start << " " << c.end;
  }
}

TEST(DaysBetweenCompactDatesTest, UnreadableGivesZeroInvalidGivesMinusOne) {
  const DaysCase cases[] = {
      // Not eight characters, or a part without digits: 0.
      {"2020040", "20200410", 0},
      {"20200401", "202004101", 0},
      {"2020AB01", "20200410", 0},
      {"20200401", "2020A101", 0},
      {"", "", 0},
      // Readable but not a date: -1, whichever side it is on.
      {"20200230", "20200310", -1},
      {"20200401", "20201301", -1},
      {"15821231", "20200101", -1},
      {"20200101", "50000101", -1},
      {"2020-101", "20200101", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DaysBetweenCompactDates(c.start, c.end), c.days) << c.start << " " << c.end;
  }
}

}  // namespace
}  // namespace velmar
