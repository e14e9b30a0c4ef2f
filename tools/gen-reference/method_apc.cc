// Admitted patient care: spells of one to a few consultant episodes with their diagnoses
// and procedures, over the shared core tables and the hospital stages.
#include <string>
#include <vector>

#include "json_line.h"
#include "method_support.h"
#include "methods.h"

namespace velmar::gen {

// Makes sure the hospital stage tables exist, then writes one request line per spell. What belongs
// to the patient or the admission is drawn once per spell and repeated in its episodes; durations,
// treatment specialty, diagnoses and procedures are drawn anew for each episode. The table call
// draws random numbers too, but only the first time in a run, so the order in which the methods
// are generated affects the output for a given seed.
void AddAdmittedPatientCare(GeneratorContext& context, RequestFile& requests) {
  AddHospitalStageTables(context);
  Rng& rng = context.rng;
  const std::vector<std::string>& specialties = Specialties();

  const std::size_t count = RequestCount(context, 0.5);
  for (std::size_t n = 1; n <= count; ++n) {
    const int episodes = WeightedCount(rng, 1, {80, 12, 4, 2, 1, 1});
    const bool day_case = rng.Percent(40);
    // Day cases are never emergencies, and for them the second draw is not made. That leaves 60%
    // of the other 60%, about 36 spells in 100, as emergencies.
    const bool emergency = !day_case && rng.Percent(60);
    // The child band ends at 18, like the "HOSP_AGE_CHILD" list of the stage tables.
    const int age = rng.Percent(12) ? rng.Between(0, 18) : rng.Between(19, 99);
    const char* sex = rng.Percent(50) ? "1" : "2";
    const char* method = emergency ? "21" : rng.Percent(80) ? "11" : "12";
    const std::string& main_specialty = specialties[rng.Below(static_cast<std::uint32_t>(specialties.size()))];
    std::vector<JsonObject> list;
    for (int e = 1; e <= episodes; ++e) {
      JsonObject episode;
      // Only the last episode carries a real discharge; earlier ones get destination "98" and
      // method "8", both of which are in the validation lists. A day case has duration 0 in every
      // episode.
      episode.Item("Id", std::to_string(e))
          .Item("PROCODET", "02")  // OPCS-4
          .Item("Age", std::to_string(age))
          .Item("SEX", sex)
          .Item("CLASSPAT", day_case ? "2" : "1")
          .Item("ADMISORC", "19")
          .Item("ADMIMETH", method)
          .Item("DISDEST", e == episodes ? (rng.Percent(95) ? "19" : "79") : "98")
          .Item("DISMETH", e == episodes ? (rng.Percent(97) ? "1" : "4") : "8")
          .Item("EpiDur", std::to_string(day_case ? 0 : WeightedCount(rng, 0, {10, 20, 15, 12, 10, 8, 6, 5, 4, 3, 3, 2, 2})))
          .Item("MAINSPEF", main_specialty)
          .Item("TRETSPEF", rng.Percent(80) ? main_specialty : specialties[rng.Below(static_cast<std::uint32_t>(specialties.size()))])
          .Item("NEOCARE", "8")
          .Item("CRITICALCAREDAYS", "0")
          .Item("REHABILITATIONDAYS", "0")
          .Item("SPCDAYS", rng.Percent(2) ? "3" : "0");
      std::vector<std::string> diagnoses;
      // Codes are drawn independently, so one can occur twice in an episode. They come from the
      // valid part of the universe, which must not be empty.
      for (int d = WeightedCount(rng, 1, {20, 15, 12, 10, 9, 8, 7, 6, 5, 4, 2, 2}); d > 0; --d) {
        diagnoses.push_back(context.codes.AnyValidIcd(rng));
      }
      episode.List("Diagnosis", diagnoses);
      std::vector<std::string> procedures;
      // A day case has at least one procedure, while about a third of the other episodes have none
      // and get an empty list.
      const int procedure_count = day_case ? WeightedCount(rng, 1, {70, 20, 10})
                                           : WeightedCount(rng, 0, {35, 25, 15, 10, 6, 4, 3, 2});
      for (int p = procedure_count; p > 0; --p) {
        // The count covers the procedures alone. The two qualifiers are drawn separately, so a
        // procedure adds one to three codes, and a count of 2 can give a list of six.
        procedures.push_back(context.codes.AnyValidOpcs(rng));
        // Approach and site codes follow the procedure they qualify.
        if (rng.Percent(15)) procedures.push_back(context.codes.approach[rng.Below(static_cast<std::uint32_t>(context.codes.approach.size()))]);
        if (rng.Percent(20)) procedures.push_back(context.codes.site[rng.Below(static_cast<std::uint32_t>(context.codes.site.size()))]);
      }
      episode.List("Procedure", procedures);
      list.push_back(std::move(episode));
    }
    requests.lines.push_back(RequestLine("APC", NumberedId("S", n), JsonObject(), list));
  }
}

}  // namespace velmar::gen
