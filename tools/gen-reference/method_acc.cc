// Adult critical care: "ACC1" / "ACC_CCUF" by unit function, one entry per number of
// organs supported (rules on the sum of the day counts), the unit function "90" an error.
#include <algorithm>
#include <string>
#include <vector>

#include "json_line.h"
#include "method_support.h"
#include "methods.h"

namespace velmar::gen {

// Adds the adult critical care tables to the shared reference, then writes one request line per
// period, each with a single episode. The day counts are drawn from one another, from the period's
// length down to the organ support, so that they fit together. All draws come from the context's
// one random stream, so adding, dropping or moving a draw changes the requests that follow for the
// same seed.
void AddAdultCriticalCare(GeneratorContext& context, RequestFile& requests) {
  ReferenceBuilder& ref = context.reference;
  Rng& rng = context.rng;

  const std::vector<std::string> units = {"01", "02", "03", "06", "07", "08",
                                          "09", "10", "11", "12"};
  for (const std::string& unit : units) ref.Validation("ACC_CCUF", unit);
  ref.Validation("ACC_CCUF", "90");
  for (int days = 0; days <= 999; ++days) ref.Validation("ACCDays", std::to_string(days));
  for (int days = 1; days <= 999; ++days) ref.List("ACC_SUPPORT_DAYS", std::to_string(days), 1);
  // These rule names are built again in the trigger loop below, so the two loops must cover the
  // same numbers of organs.
  for (int organs = 6; organs >= 1; --organs) {
    ref.Condition("ACC_ORG" + std::to_string(organs), "SumListValues", "ACCDays", 1, 8, organs,
                  "ACC_SUPPORT_DAYS");
  }
  for (const std::string& unit : units) {
    // The HRG number runs against the organ count: six organs give XC01Z, one gives XC06Z, and
    // XC07Z is left for the entry without an organ rule, added after them.
    for (int organs = 6; organs >= 1; --organs) {
      ref.Trigger("ACC1", "ACC_CCUF", unit, "ACC_ORG" + std::to_string(organs),
                  "XC0" + std::to_string(7 - organs) + "Z",
                  "Adult Critical Care " + std::to_string(organs) + " Organs Supported", "TRUE");
    }
    ref.Trigger("ACC1", "ACC_CCUF", unit, "TRUE", "XC07Z", "Adult Critical Care 0 Organs Supported", "TRUE");
  }
  ref.Trigger("ACC1", "ACC_CCUF", "90", "TRUE", "UZ13Z", "Adult Critical Care Error", "TRUE", "UZ13");

  // Periods of one to thirty days (mostly short); the support day counts fit the period,
  // now and then they do not (the method flags those).
  const std::size_t count = RequestCount(context);
  for (std::size_t n = 1; n <= count; ++n) {
    JsonObject episode;
    episode.Item("Id", "P1");
    const std::uint32_t u = rng.Below(100);
    // 60 in 100 periods take "01" outright, 39 draw from the whole list, which can give "01"
    // again, and one takes the error unit "90".
    episode.Item("ACC_CCUF", u < 60 ? "01" : u < 99 ? units[rng.Below(static_cast<std::uint32_t>(units.size()))] : "90");
    const int length = WeightedCount(rng, 1, {20, 18, 14, 10, 8, 6, 5, 4, 3, 3, 2, 2, 1, 1, 1, 1, 1});
    // Each draw is capped by what the earlier ones left, so level 2 and level 3 days together
    // never exceed the length, nor the two respiratory counts the level days. With length 5 and
    // level3 2, level2 is at most 3; if it is 1, the respiratory counts share 3 days.
    const int level3 = rng.Between(0, length);
    const int level2 = rng.Between(0, length - level3);
    const int levels = level2 + level3;
    const int advanced_resp = rng.Between(0, levels);
    const int basic_resp = rng.Between(0, levels - advanced_resp);
    auto support = [&](int most) { return std::to_string(rng.Percent(60) ? 0 : rng.Between(0, most)); };
    episode.Item("BCSD", support(length))
        .Item("ACSD", support(level3))
        .Item("BRSD", std::to_string(basic_resp))
        .Item("ARSD", std::to_string(advanced_resp))
        .Item("RSD", support(length))
        .Item("NSD", support(length))
        .Item("DSD", support(length))
        .Item("LSD", support(length))
        .Item("CCL2D", std::to_string(level2))
        .Item("CCL3D", std::to_string(level3));
    const int start = rng.Between(0, 700);
    episode.Item("CC_Start_Date", CompactDate(start));
    // The discharge day counts as a day of the period, hence the minus one. Two in 100 move it
    // back three days: start 10 and length 5 give day 11 instead of 14, and a length of 3 or less
    // ends before the start.
    episode.Item("CC_Discharge_Date", CompactDate(start + length - 1 + (rng.Percent(2) ? -3 : 0)));
    requests.lines.push_back(RequestLine("ACC", NumberedId("C", n), JsonObject(), {episode}));
  }
}

}  // namespace velmar::gen
