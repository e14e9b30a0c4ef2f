// The stage tables of the admitted and outpatient methods beyond "Core1": a few hundred
// codes each, keyed as the stages look them up.
#include <string>
#include <vector>

#include "method_support.h"
#include "methods.h"
#include "shared_tables.h"

namespace velmar::gen {

const std::vector<std::string>& Specialties() {
  static const std::vector<std::string> specialties = [] {
    std::vector<std::string> codes;
    for (int code : {100, 101, 102, 103, 104, 105, 106, 107, 108, 110, 111, 115, 120, 130, 140,
                     143, 145, 150, 160, 170, 171, 180, 190, 191, 300, 301, 302, 303, 304, 305,
                     306, 307, 308, 309, 310, 311, 314, 315, 316, 317, 318, 319, 320, 321, 340,
                     350, 352, 360, 361, 370, 400, 410, 420, 430, 450, 460, 500, 501, 502, 503,
                     560, 650, 651, 700, 710, 711, 712, 713, 715, 800, 810, 811, 812, 822, 900}) {
      codes.push_back(std::to_string(code));
    }
    return codes;
  }();
  return specialties;
}

void AddHospitalStageTables(GeneratorContext& context) {
  if (context.hospital_stages_added) return;
  context.hospital_stages_added = true;
  ReferenceBuilder& ref = context.reference;
  const CodeUniverse& codes = context.codes;
  Rng& rng = context.rng;

  // Validation lists of the hospital data items.
  for (const char* v : {"0", "1", "2", "9"}) ref.Validation("SEX", v);
  for (const char* v : {"19", "29", "37", "39", "40", "49", "51", "52", "53", "54", "65", "66", "79", "85", "87", "88", "98", "99"}) {
    ref.Validation("ADMISORC", v);
    ref.Validation("DISDEST", v);
  }
  for (const char* v : {"11", "12", "13", "21", "22", "23", "24", "25", "28", "31", "32", "81", "82", "83", "98", "99"}) {
    ref.Validation("ADMIMETH", v);
  }
  for (const char* v : {"1", "2", "3", "4", "5", "8", "9"}) ref.Validation("DISMETH", v);
  for (const char* v : {"1", "2", "3", "4", "5", "8", "9"}) ref.Validation("CLASSPAT", v);
  for (const char* v : {"0", "1", "2", "3", "8", "9"}) ref.Validation("NEOCARE", v);
  for (const char* v : {"1", "2", "3", "4", "5"}) ref.Validation("FIRSTATT", v);
  for (const std::string& s : Specialties()) {
    ref.Validation("MAINSPEF", s);
    ref.Validation("TRETSPEF", s);
  }
  for (int days = 0; days <= 730; ++days) ref.Validation("EpiDur", std::to_string(days));
  for (int order = 1; order <= 87; ++order) ref.Validation("EPIORDER", std::to_string(order));
  // Approach and site codes stand among the procedures.
  for (const std::string& code : codes.approach) ref.Validation("OPCS", code);
  for (const std::string& code : codes.site) ref.Validation("OPCS", code);

  for (int age = 0; age <= 18; ++age) ref.List("HOSP_AGE_CHILD", std::to_string(age), 1);
  ref.Condition("HOSP_CHILD", "DataItemInList", "Age", 1, 1, 0, "HOSP_AGE_CHILD");
  for (int days = 1; days <= 365; ++days) ref.List("HOSP_SPC_DAYS", std::to_string(days), 1);
  ref.Condition("HOSP_SPC", "DataItemInList", "SPCDAYS", 1, 1, 0, "HOSP_SPC_DAYS");

  auto hrg = [&] { return codes.AnyHrg(rng); };
  auto trigger = [&](const char* stage, const char* field, const std::string& value,
                     const std::string& result, const char* rule = "TRUE") {
    ref.Trigger(stage, field, value, rule, result, HrgText(result), "TRUE");
  };

  // Trauma ("Core4"): a major-trauma hierarchy over a few hundred codes.
  for (std::size_t i = 0; i < codes.valid_icd; i += 97) {
    ref.List("MTPH", codes.icd[i], rng.Between(1, 100));
    trigger("Core4", "ICD", codes.icd[i], hrg());
  }
  for (std::size_t i = 0; i < codes.valid_opcs; i += 89) {
    ref.List("MTPH", codes.opcs[i], rng.Between(1, 100));
    trigger("Core4", "OPCS", codes.opcs[i], hrg());
  }
  // Burns ("Core7" on no code, refined by "Core3" on the HRG's first four characters);
  // global exceptions ("Core5" on no code).
  const std::string burns = Format("JB%02dZ", rng.Between(10, 99));
  for (std::size_t i = 7; i < codes.valid_icd; i += 499) ref.List("HOSP_BURNS", codes.icd[i], 1);
  ref.Condition("HOSP_BURN", "DataItemInList", "Diagnosis", 1, 99, 0, "HOSP_BURNS");
  trigger("Core7", "Default", "0", burns, "HOSP_BURN");
  trigger("Core3", "HRG6", burns.substr(0, 4), burns);
  for (int i = 0; i < 12; ++i) {
    const std::string list = Format("HOSP_EXCEPTION_%02d", i);
    const std::string rule = Format("HOSP_EXCEPT_%02d", i);
    for (std::size_t c = 11 + static_cast<std::size_t>(i); c < codes.valid_opcs; c += 997) ref.List(list, codes.opcs[c], 1);
    ref.Condition(rule, "DataItemInList", "Procedure", 1, 24, 0, list);
    trigger("Core5", "Default", "0", hrg(), rule.c_str());
  }
  // Outpatient alternative HRGs by main specialty.
  for (const std::string& s : Specialties()) trigger("Core6", "MAINSPEF", s, Format("WF0%dA", rng.Between(1, 2)));
  // Best practice markers by HRG; payment by results by diagnosis.
  for (std::size_t i = 0; i < codes.hrgs.size(); i += 50) trigger("ABP1", "HRG7", codes.hrgs[i], Format("BP%02dZ", static_cast<int>(i / 50) % 100));
  for (std::size_t i = 0; i < codes.valid_icd; i += 41) trigger("PBC1", "ICD", codes.icd[i], Format("PBC0%dA", rng.Between(1, 9)));
  // Specialist palliative care by treatment specialty, with the "SPC3" fallback.
  for (const char* stage : {"USPC1", "USPC2"}) trigger(stage, "TRETSPEF", "315", Format("SD0%dA", rng.Between(1, 9)), "HOSP_SPC");
  trigger("USPC3", "SPC", "SPC3", "SD99A", "HOSP_SPC");
  // Unbundled procedures, each stage over its own few codes.
  static constexpr const char* kUnbundled[] = {"Uassess", "UChem1", "UChem2", "UDrugs", "URad",
                                               "URadiot1", "URadiot2", "Urehab", "URenal"};
  for (std::size_t s = 0; s < std::size(kUnbundled); ++s) {
    for (std::size_t i = s; i < codes.valid_opcs; i += 131) {
      trigger(kUnbundled[s], "OPCS", codes.opcs[i], Format("S%c%02dZ", static_cast<char>('A' + s), rng.Between(1, 99)));
    }
  }
  // Procedures that count for no dominance.
  for (std::size_t i = 3; i < codes.valid_opcs; i += 53) ref.List("PNCO", codes.opcs[i], 1);
}

}  // namespace velmar::gen
