// Emergency medicine: every pairing of an investigation with a treatment has its HRG under
// "EM" / "Combination" as the text "I <i>+T <t>"; children have their own gate group for
// some pairings; the patient group can override the result ("EM" / "AEPatGroup").
#include <string>
#include <vector>

#include "json_line.h"
#include "method_support.h"
#include "methods.h"

namespace velmar::gen {
namespace {

// Fills the emergency tables with an entry for each pairing of investigation and treatment, its
// HRG worked out from two cost ranks, and then writes one attendance per request line. The bounds
// here drive the validation lists, the pairings and the codes the requests pick from, so a change
// to them reaches all three. The rank formulas are fitted to these bounds and must be changed with
// them.
constexpr int kInvestigations = 24;  // "24" is "no investigation"
constexpr int kTreatments = 57;      // and "99" is "no treatment"

// The higher the rank, the less the investigation or treatment costs.
int InvestigationRank(int code) { return (code - 1) / 6; }       // 0..3
// Codes 1 to 57 fall into ranks 0 to 3. "99" needs its own case, since the division would give it
// rank 6 and push the HRG number past its range.
int TreatmentRank(int code) { return code == 99 ? 3 : (code - 1) / 15; }

// The number runs from 1 to 10, clear of VB11Z and VB99Z, which are used for children and the
// patient group. Investigation 8 with treatment 20 has ranks 1 and 1, so 1 + 2 + 1 gives VB04Z.
// Different ranks can share an HRG: 1 with 0 and 0 with 2 both give VB03Z.
std::string Hrg(int investigation, int treatment) {
  return "VB" + TwoDigits(1 + 2 * InvestigationRank(investigation) + TreatmentRank(treatment)) + "Z";
}

}  // namespace

void AddEmergencyMedicine(GeneratorContext& context, RequestFile& requests) {
  ReferenceBuilder& ref = context.reference;
  Rng& rng = context.rng;

  std::vector<std::string> investigations, treatments;
  for (int i = 1; i <= kInvestigations; ++i) investigations.push_back(TwoDigits(i));
  for (int t = 1; t <= kTreatments; ++t) treatments.push_back(TwoDigits(t));
  treatments.push_back("99");
  for (const std::string& i : investigations) ref.Validation("Invest", i);
  for (const std::string& t : treatments) ref.Validation("Treat", t);
  static constexpr const char* kPatientGroups[] = {"10", "20", "30", "40", "50", "60", "70", "80"};
  for (const char* group : kPatientGroups) ref.Validation("AEPatGroup", group);

  for (int age = 0; age <= 15; ++age) ref.List("EM_AGE_CHILD", std::to_string(age), 1);
  ref.Condition("EM_CHILD", "DataItemInList", "Age", 1, 1, 0, "EM_AGE_CHILD");

  std::vector<int> treatment_numbers;
  for (int t = 1; t <= kTreatments; ++t) treatment_numbers.push_back(t);
  treatment_numbers.push_back(99);
  for (int i = 1; i <= kInvestigations; ++i) {
    for (int t : treatment_numbers) {
      const std::string value = "I " + TwoDigits(i) + "+T " + TwoDigits(t);
      const std::string hrg = Hrg(i, t);
      const std::string text = "Emergency medicine investigation " + TwoDigits(i) +
                               " with treatment " + TwoDigits(t);
      // Picks about one pairing in ten by arithmetic, without a random draw, so the choice does
      // not depend on the seed. Investigation 1 with treatment 3 gives 10 and gets a child entry,
      // added ahead of the general entry for the same text.
      if ((i * 7 + t) % 10 == 0) {
        ref.Trigger("EM", "Combination", value, "TRUE", "VB11Z", text + " child", "EM_CHILD");
      }
      ref.Trigger("EM", "Combination", value, "TRUE", hrg, text, "TRUE");
    }
  }
  ref.Trigger("EM", "AEPatGroup", "70", "TRUE", "VB99Z",
              "Emergency medicine patient dead on arrival", "TRUE");
  ref.Trigger("EM", "AEPatGroup", "80", "TRUE", "UZ01Z",
              "Emergency medicine other patient group keeps its pairing", "TRUE");

  // Attendances: mostly adults, one to six investigations and treatments, a few with none.
  const std::size_t count = RequestCount(context);
  // Treatments "01" to "20", which 70 in 100 attendances draw from. The list must hold at least 20
  // codes for this range to be valid.
  std::vector<std::string> common_treatments(treatments.begin(), treatments.begin() + 20);
  for (std::size_t n = 1; n <= count; ++n) {
    JsonObject episode;
    episode.Item("Id", NumberedId("A", n));
    const int band = rng.Between(0, 99);
    // 15 in 100 are children, up to 15 as in "EM_AGE_CHILD", 65 are aged 16 to 79 and 20 are 80 or
    // over.
    episode.Item("Age", std::to_string(band < 15   ? rng.Between(0, 15)
                                        : band < 80 ? rng.Between(16, 79)
                                                    : rng.Between(80, 101)));
    // One attendance in 100 has no patient group item at all, rather than an empty one.
    if (!rng.Percent(1)) {
      const std::uint32_t g = rng.Below(1000);
      const char* group = g < 600 ? "10" : g < 700 ? "20" : g < 750 ? "30" : g < 850 ? "40"
                        : g < 900 ? "50" : g < 970 ? "60" : g < 975 ? "70" : "80";
      episode.Item("AEPatGroup", group);
    }
    const int invest = rng.Percent(7) ? 0 : WeightedCount(rng, 1, {35, 25, 18, 10, 7, 5});
    const int treat = rng.Percent(5) ? 0 : WeightedCount(rng, 1, {30, 28, 18, 12, 7, 5});
    // Leaves out the last code, "24": a request without an investigation has an empty list
    // instead.
    std::vector<std::string> i_codes(investigations.begin(), investigations.end() - 1);
    episode.List("Invest", DistinctPicks(rng, i_codes, invest));
    episode.List("Treat", DistinctPicks(rng, rng.Percent(70) ? common_treatments : treatments, treat));
    requests.lines.push_back(RequestLine("EM", NumberedId("EM", n), JsonObject(), {episode}));
  }
}

}  // namespace velmar::gen
