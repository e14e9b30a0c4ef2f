// Renal dialysis: "Renal" / "RenalMod" by modality, gated by the site of dialysis, with
// entries for access, blood-borne virus status and age.
#include <string>
#include <vector>

#include "json_line.h"
#include "method_support.h"
#include "methods.h"

namespace velmar::gen {

// Writes the reference records of the dialysis method, then a file of random sessions that use the
// same codes. Validation values, lists and rules come first because each trigger names an entry
// rule and a gate, and the builder requires both to exist. The rule TRUE is not defined here, so
// AddBaseTables must have run before. Only the session loop draws from the shared generator, so a
// draw added or moved there changes the later sessions and whatever is generated after this call.
void AddRenalDialysis(GeneratorContext& context, RequestFile& requests) {
  ReferenceBuilder& ref = context.reference;
  Rng& rng = context.rng;

  for (const char* v : {"HD", "HDF", "CAPD", "APD", "OTH"}) ref.Validation("RenalMod", v);
  for (const char* v : {"HOSP", "SAT", "HOME"}) ref.Validation("RenalSite", v);
  for (const char* v : {"AVF", "AVG", "CVC", "PDC"}) ref.Validation("RenalAccess", v);
  for (const char* v : {"POS", "NEG", "UNK"}) ref.Validation("RenalBBV", v);

  ref.List("NRD_SITE_HOSP", "HOSP", 1);
  ref.List("NRD_SITE_SAT", "SAT", 1);
  ref.List("NRD_SITE_HOME", "HOME", 1);
  ref.List("NRD_ACCESS_AVF", "AVF", 1);
  // Grafts sit in the fistula list, so NRD_AVF covers either access, as the texts "via Fistula or
  // Graft" need. CVC is in no list and ends at the entries that do not test the access.
  ref.List("NRD_ACCESS_AVF", "AVG", 1);
  ref.List("NRD_BBV_POS", "POS", 1);
  for (int age = 0; age <= 18; ++age) ref.List("NRD_AGE_CHILD", std::to_string(age), 1);

  ref.Condition("NRD_HOSP", "DataItemInList", "RenalSite", 1, 1, 0, "NRD_SITE_HOSP");
  ref.Condition("NRD_SAT", "DataItemInList", "RenalSite", 1, 1, 0, "NRD_SITE_SAT");
  ref.Condition("NRD_HOME", "DataItemInList", "RenalSite", 1, 1, 0, "NRD_SITE_HOME");
  ref.Condition("NRD_AVF", "DataItemInList", "RenalAccess", 1, 1, 0, "NRD_ACCESS_AVF");
  // Positions 1 to 3 span as many statuses as a session below can carry: HBV, HCV and HIV.
  ref.Condition("NRD_BBV", "DataItemInList", "RenalBBV", 1, 3, 0, "NRD_BBV_POS");
  ref.Condition("NRD_CHILD", "DataItemInList", "Age", 1, 1, 0, "NRD_AGE_CHILD");
  // A repeated name adds a second condition to the same rule. The texts of the entries using the
  // combined rules name both facts, so neither condition can go alone.
  ref.Condition("NRD_BBV_AVF", "DataItemInList", "RenalBBV", 1, 3, 0, "NRD_BBV_POS");
  ref.Condition("NRD_BBV_AVF", "DataItemInList", "RenalAccess", 1, 1, 0, "NRD_ACCESS_AVF");
  ref.Condition("NRD_AVF_CHILD", "DataItemInList", "RenalAccess", 1, 1, 0, "NRD_ACCESS_AVF");
  ref.Condition("NRD_AVF_CHILD", "DataItemInList", "Age", 1, 1, 0, "NRD_AGE_CHILD");

  for (const char* modality : {"HD", "HDF"}) {
    auto add = [&](const char* rule, const char* hrg, const char* text, const char* gate) {
      ref.Trigger("Renal", "RenalMod", modality, rule, hrg, text, gate);
    };
    // Within each gate the entries run from the narrowest rule to TRUE. A hospital session with
    // AVF and a POS status fits NRD_BBV_AVF, NRD_BBV and NRD_AVF alike; listing the combined rule
    // first puts LD04A ahead of LD03A and LD02A.
    add("NRD_BBV_AVF", "LD04A", "Hospital Haemodialysis via Fistula or Graft with Blood Borne Virus", "NRD_HOSP");
    add("NRD_BBV", "LD03A", "Hospital Haemodialysis via Catheter with Blood Borne Virus", "NRD_HOSP");
    add("NRD_AVF_CHILD", "LD02B", "Hospital Haemodialysis via Fistula or Graft 18 years and under", "NRD_HOSP");
    add("NRD_AVF", "LD02A", "Hospital Haemodialysis via Fistula or Graft 19 years and over", "NRD_HOSP");
    add("NRD_CHILD", "LD01B", "Hospital Haemodialysis via Catheter 18 years and under", "NRD_HOSP");
    add("TRUE", "LD01A", "Hospital Haemodialysis via Catheter 19 years and over", "NRD_HOSP");
    add("NRD_BBV_AVF", "LD08A", "Satellite Haemodialysis via Fistula or Graft with Blood Borne Virus", "NRD_SAT");
    add("NRD_BBV", "LD07A", "Satellite Haemodialysis via Catheter with Blood Borne Virus", "NRD_SAT");
    add("NRD_AVF", "LD06A", "Satellite Haemodialysis via Fistula or Graft", "NRD_SAT");
    add("TRUE", "LD05A", "Satellite Haemodialysis via Catheter", "NRD_SAT");
    add("TRUE", "LD09A", "Home Haemodialysis or Filtration", "NRD_HOME");
  }
  // Peritoneal entries do not depend on the site, so their gate is TRUE and only age splits them.
  ref.Trigger("Renal", "RenalMod", "CAPD", "NRD_CHILD", "LD12B", "Continuous Ambulatory Peritoneal Dialysis 18 years and under", "TRUE");
  ref.Trigger("Renal", "RenalMod", "CAPD", "TRUE", "LD12A", "Continuous Ambulatory Peritoneal Dialysis 19 years and over", "TRUE");
  ref.Trigger("Renal", "RenalMod", "APD", "NRD_CHILD", "LD13B", "Automated Peritoneal Dialysis 18 years and under", "TRUE");
  ref.Trigger("Renal", "RenalMod", "APD", "TRUE", "LD13A", "Automated Peritoneal Dialysis 19 years and over", "TRUE");
  ref.Trigger("Renal", "RenalMod", "OTH", "TRUE", "UZ01Z", "Renal Dialysis Error", "TRUE", "UZ14");

  // Sessions: haemodialysis mostly in hospital or a satellite unit, peritoneal at home;
  // statuses mostly negative, written in either case; now and then one left out.
  const std::size_t count = RequestCount(context);
  for (std::size_t n = 1; n <= count; ++n) {
    JsonObject episode;
    episode.Item("Id", "D1");
    const std::uint32_t m = rng.Below(100);
    // The limits are cumulative: about 55% HD, 23% HDF, 10% APD, 10% CAPD and 2% OTH.
    const char* modality = m < 55 ? "HD" : m < 78 ? "HDF" : m < 88 ? "APD" : m < 98 ? "CAPD" : "OTH";
    // The first letter is enough here: only APD and CAPD begin with A or C.
    const bool peritoneal = modality[0] == 'A' || modality[0] == 'C';
    episode.Item("RenalMod", modality);
    // Drawn for peritoneal sessions too, although their site is fixed to HOME.
    const std::uint32_t s = rng.Below(100);
    episode.Item("RenalSite", peritoneal ? "HOME" : s < 45 ? "HOSP" : s < 92 ? "SAT" : "HOME");
    if (!rng.Percent(3)) {
      const std::uint32_t a = rng.Below(100);
      episode.Item("RenalAccess", peritoneal ? "PDC" : a < 55 ? "AVF" : a < 65 ? "AVG" : "CVC");
    }
    for (const char* status : {"HBV", "HCV", "HIV"}) {
      if (rng.Percent(2)) continue;
      const std::uint32_t v = rng.Below(100);
      std::string value = v < 3 ? "POS" : v < 93 ? "NEG" : "UNK";
      if (rng.Percent(10)) {
        // Works only on capital letters, which all three values consist of: 'P' is 15 after 'A'
        // and becomes 'p'.
        for (char& c : value) c = static_cast<char>(c - 'A' + 'a');  // the method upper-cases
      }
      episode.Item(status, value);
    }
    // The two ranges meet at 18 and 19, the border of NRD_AGE_CHILD.
    episode.Item("Age", std::to_string(rng.Percent(3) ? rng.Between(2, 18) : rng.Between(19, 92)));
    requests.lines.push_back(RequestLine("NRD", NumberedId("NRD", n), JsonObject(), {episode}));
  }
}

}  // namespace velmar::gen
