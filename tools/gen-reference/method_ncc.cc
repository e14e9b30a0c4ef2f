// Neonatal critical care: the day's dominant activity code (list "NCCHier") triggers
// "NCC1" / "CCAC"; the baby's age, gestation and weight add derived codes.
#include <cstdio>
#include <string>
#include <vector>

#include "method_critical_care_days.h"
#include "method_support.h"
#include "methods.h"

namespace velmar::gen {

// Adds the neonatal tables, then has CriticalCareStay write each stay as one request line with an
// episode per day. Unit, gestation, weight and the age on the first day are fixed for the stay
// before that call; the callback adds them to each day, moves the age on and draws the day's
// activity codes.
void AddNeonatalCriticalCare(GeneratorContext& context, RequestFile& requests) {
  ReferenceBuilder& ref = context.reference;
  Rng& rng = context.rng;

  const std::vector<std::string> units = {"13", "14", "15", "19"};
  for (const std::string& unit : units) ref.Validation("NCC_CCUF", unit);
  for (int age = 0; age <= 365; ++age) ref.Validation("Age_days", std::to_string(age));
  for (int weeks = 22; weeks <= 45; ++weeks) ref.Validation("GestLen", std::to_string(weeks));
  for (const char* band : {"0001_2000", "2001_9999"}) ref.Validation("PerWtBand", band);
  // This method does not add the hospital stage tables, so it lists the discharge methods itself;
  // its stays use "9", "1" and "4".
  for (const char* v : {"1", "2", "3", "4", "5", "8", "9"}) ref.Validation("DISMETH", v);
  struct Activity {
    const char* code;
    int rank;
    const char* hrg;
    const char* second;
  };
  // One row feeds the validation list, the hierarchy and the trigger, which keeps the three in
  // step.
  static constexpr Activity kActivities[] = {
      {"01", 100, "XA01Z", ""},     {"02", 95, "XA01Z", ""},      {"03", 90, "XA01Z", ""},
      {"62", 85, "UZ01Z", "UZ11"},  {"61", 80, "UZ01Z", "UZ21"},  {"09", 70, "XA02Z", ""},
      {"10", 65, "XA02Z", ""},      {"11", 50, "XA03Z", ""},      {"12", 45, "XA04Z", ""},
      {"14", 30, "XA05Z", ""},      {"99", 0, "XA05Z", ""}};
  for (const Activity& a : kActivities) {
    ref.Validation("CCAC", a.code);
    ref.List("NCCHier", a.code, a.rank);
    ref.Trigger("NCC1", "CCAC", a.code, "TRUE", a.hrg, "Neonatal Critical Care", "TRUE", a.second);
  }
  // A subset of the activities above: "61", "62" and "99" are in the tables, but no request uses
  // them.
  const std::vector<std::string> day_codes = {"01", "02", "03", "09", "10", "11", "12", "14"};

  // Babies from birth to a few weeks old, stays of one day to a month.
  const std::size_t count = RequestCount(context, 0.25);
  for (std::size_t n = 1; n <= count; ++n) {
    // One stay in ten lasts 10 to 30 days, the others 1 to 9.
    const int length = rng.Percent(10) ? rng.Between(10, 30)
                                       : WeightedCount(rng, 1, {25, 18, 14, 10, 8, 6, 5, 4, 3});
    const std::string unit = units[rng.Below(static_cast<std::uint32_t>(units.size()))];
    // The oldest case is 60 days at the start and 30 days long, so it ends at 89, well within the
    // ages validated above.
    const int first_age = rng.Percent(70) ? 0 : rng.Between(1, 60);
    const int gestation = rng.Percent(15) ? rng.Between(24, 33) : rng.Between(34, 42);
    // Birth weight in kilograms, to the gram.
    const int grams = gestation < 34 ? rng.Between(500, 2200) : rng.Between(1800, 4600);
    char weight[16];
    // The padding keeps the zeros after the point: 2005 grams become "2.005", where a plain number
    // would give "2.5".
    std::snprintf(weight, sizeof weight, "%d.%03d", grams / 1000, grams % 1000);
    const char* last = rng.Percent(1) ? "4" : "1";
    requests.lines.push_back(CriticalCareStay(
        context, "NCC", NumberedId("NCC", n), length, last, [&](JsonObject& day, int d) {
          day.Item("NCC_CCUF", unit);
          day.Item("Age_days", std::to_string(first_age + d));
          day.Item("GestLen", std::to_string(gestation));
          day.Item("PerWt", weight);
          // Drawn afresh for each day; about one day in twenty has no activity code and gets an
          // empty list.
          day.List("CCAC", DistinctPicks(rng, day_codes, WeightedCount(rng, 0, {5, 70, 25})));
        }));
  }
}

}  // namespace velmar::gen
