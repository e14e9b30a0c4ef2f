// Paediatric critical care: the day's dominant activity code (list "PCCHier") triggers
// "PCC1" / "CCAC"; "PCC2" / "HRG6" refines an HRG by the procedures of the day.
#include <string>
#include <vector>

#include "method_critical_care_days.h"
#include "method_support.h"
#include "methods.h"

namespace velmar::gen {

// Writes the reference records of the paediatric method, then random stays built day by day. One
// table of activities feeds the validation values, the ranks in PCCHier, the PCC1 triggers and the
// pool the days draw from, so a new activity needs only a new row. The rule TRUE must already
// exist, and PCC_NIV is written before the PCC2 trigger that names it.
void AddPaediatricCriticalCare(GeneratorContext& context, RequestFile& requests) {
  ReferenceBuilder& ref = context.reference;
  Rng& rng = context.rng;

  const std::vector<std::string> units = {"04", "05", "06", "07", "16", "17", "18", "19", "92"};
  for (const std::string& unit : units) ref.Validation("PCC_CCUF", unit);
  struct Activity {
    const char* code;
    int rank;
    const char* hrg;
    const char* second;
  };
  static constexpr Activity kActivities[] = {
      {"05", 100, "XB01Z", ""}, {"06", 90, "XB02Z", ""}, {"07", 80, "XB03Z", ""},
      {"13", 75, "XB03Z", ""},  {"08", 70, "XB04Z", ""}, {"11", 60, "XB05Z", ""},
      {"52", 30, "XB06Z", ""},  {"53", 29, "XB06Z", ""}, {"57", 20, "XB07Z", ""},
      {"58", 19, "XB07Z", ""},  {"21", 3, "XB07Z", "UZ01"}};
  std::vector<std::string> codes;
  for (const Activity& a : kActivities) {
    ref.Validation("CCAC", a.code);
    ref.List("PCCHier", a.code, a.rank);
    codes.emplace_back(a.code);
  }
  // Code 99 is accepted and ranked 0 but has no trigger; it also stays out of `codes`, so no
  // generated day carries it.
  ref.Validation("CCAC", "99");
  ref.List("PCCHier", "99", 0);
  for (const char* v : {"1", "2", "3", "4", "5", "8", "9"}) ref.Validation("DISMETH", v);
  // Non-invasive ventilation, in the procedures the validator accepts.
  for (const char* code : {"E852", "E856"}) {
    ref.List("PCC_NIV_OPCS", code, 1);
    ref.Validation("OPCS", code);
  }
  ref.Condition("PCC_NIV", "DataItemInList", "Procedure", 1, 24, 0, "PCC_NIV_OPCS");
  for (const Activity& a : kActivities) {
    // `second` is empty except for code 21; an empty one still writes its comma, which keeps the
    // number of fields constant.
    ref.Trigger("PCC1", "CCAC", a.code, "TRUE", a.hrg, "Paediatric Critical Care", "TRUE", a.second);
  }
  // The trigger value is XB05 without the final letter, while activity 11 yields XB05Z.
  ref.Trigger("PCC2", "HRG6", "XB05", "PCC_NIV", "XB04Z",
              "Paediatric Critical Care Advanced Critical Care 2", "TRUE");

  // Stays of one day to a few weeks; one to three activity codes a day; the child's
  // diagnoses and, on some days, procedures.
  const std::size_t count = RequestCount(context, 0.25);
  for (std::size_t n = 1; n <= count; ++n) {
    // The 14 weights add up to 100 and give 1 to 14 days, a single day in about 25% of draws; the
    // long stays start at 15, so the ranges do not overlap.
    const int length = rng.Percent(5) ? rng.Between(15, 40)
                                      : WeightedCount(rng, 1, {25, 18, 14, 10, 8, 6, 5, 4, 3, 2, 2, 1, 1, 1});
    // Unit and diagnoses are drawn once per stay and repeated on each day; activities and
    // procedures are drawn anew inside the callback.
    const std::string unit = units[rng.Below(static_cast<std::uint32_t>(units.size()))];
    std::vector<std::string> diagnoses;
    for (int i = WeightedCount(rng, 1, {40, 30, 20, 10}); i > 0; --i) {
      diagnoses.push_back(context.codes.AnyValidIcd(rng));
    }
    const char* last = rng.Percent(3) ? "4" : "1";
    requests.lines.push_back(CriticalCareStay(
        context, "PCC", NumberedId("PCC", n), length, last, [&](JsonObject& day, int) {
          day.Item("PCC_CCUF", unit);
          day.List("CCAC", DistinctPicks(rng, codes, WeightedCount(rng, 1, {50, 35, 15})));
          day.List("Diagnosis", diagnoses);
          std::vector<std::string> procedures;
          // Added explicitly so that the PCC_NIV rule has days to match, whatever the random codes
          // below turn out to be.
          if (rng.Percent(15)) procedures.emplace_back("E852");
          for (int p = WeightedCount(rng, 0, {60, 25, 15}); p > 0; --p) {
            procedures.push_back(context.codes.AnyValidOpcs(rng));
          }
          day.List("Procedure", procedures);
        }));
  }
}

}  // namespace velmar::gen
