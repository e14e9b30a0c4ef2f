// Non-admitted consultations: one outpatient attendance, most without a procedure.
#include <string>
#include <vector>

#include "json_line.h"
#include "method_support.h"
#include "methods.h"

namespace velmar::gen {

// Writes one request line per outpatient attendance, each with a single episode, over the same
// stage tables as admitted care. The tables are added by whichever of the two methods runs first;
// the later call returns at once and draws nothing.
void AddNonAdmittedConsultations(GeneratorContext& context, RequestFile& requests) {
  AddHospitalStageTables(context);
  Rng& rng = context.rng;
  const std::vector<std::string>& specialties = Specialties();

  const std::size_t count = RequestCount(context);
  for (std::size_t n = 1; n <= count; ++n) {
    const std::string& main_specialty = specialties[rng.Below(static_cast<std::uint32_t>(specialties.size()))];
    JsonObject episode;
    // The nested draws for FIRSTATT give "1" in 35 of 100 attendances, "2" in 58.5 and "3" in 6.5.
    episode.Item("Id", "1")
        .Item("Age", std::to_string(rng.Percent(15) ? rng.Between(0, 18) : rng.Between(19, 95)))
        .Item("SEX", rng.Percent(50) ? "1" : "2")
        .Item("MAINSPEF", main_specialty)
        .Item("TRETSPEF", rng.Percent(85) ? main_specialty : specialties[rng.Below(static_cast<std::uint32_t>(specialties.size()))])
        .Item("FIRSTATT", rng.Percent(35) ? "1" : rng.Percent(90) ? "2" : "3");
    std::vector<std::string> procedures;
    // Counts start at 0 with weight 65, so most attendances carry an empty procedure list.
    for (int p = WeightedCount(rng, 0, {65, 25, 7, 3}); p > 0; --p) {
      procedures.push_back(context.codes.AnyValidOpcs(rng));
    }
    episode.List("Procedure", procedures);
    requests.lines.push_back(RequestLine("NAC", NumberedId("O", n), JsonObject(), {episode}));
  }
}

}  // namespace velmar::gen
