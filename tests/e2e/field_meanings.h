// What each item of the schema means, for the field page docs/fields.md: the one part of the
// page the schema cannot tell. Looked up by the method, the table the item stands in and its
// name, the most particular first. An item of the schema missing here fails the page's test.
#pragma once

#include <map>
#include <string>

namespace velmar::testing {

// `section` is "request spell", "request episode", "response spell" or "response episode".
inline std::string FieldMeaning(const std::string& method, const std::string& section, const std::string& item) {
  // Built once, on the first call, and shared by later ones; C++ guards the initialisation of a
  // local static if several threads arrive together. A key takes one of three forms: the bare
  // item, the section and the item, or the method, the section and the item, joined by single
  // spaces. A bare key such as `Age` answers for whatever method and section ask, so an item that
  // means different things needs the longer forms: `EpiDur` is an episode's length in one section
  // and the spell's in another. A repeated key compiles, but the map keeps only one of the two
  // entries.
  static const std::map<std::string, std::string> meanings = {
      // Requests.
      {"request spell Id", "the spell's identifier, given back in the response"},
      {"request episode Id", "the episode's identifier, given back in the response"},
      {"APC request episode Id",
       "the episode's identifier, given back in the response; it must be the episode's order in the spell (`01`, "
       "`02`, ...), which the method checks"},
      {"PROCODET", "the code of the provider, the organisation that gave the care"},
      {"Age", "the patient's age in years (at the start of the episode, the attendance or the dialysis)"},
      {"SEX", "the patient's sex"},
      {"CLASSPAT", "the patient classification (ordinary admission, day case, regular attender, ...)"},
      {"ADMISORC", "the source of admission"},
      {"ADMIMETH", "the method of admission (elective, emergency, ...)"},
      {"DISDEST", "the discharge destination"},
      {"DISMETH", "the discharge method"},
      {"request episode EpiDur", "the length of the episode in days"},
      {"MAINSPEF", "the main specialty of the consultant"},
      {"TRETSPEF", "the treatment function: the specialty under which the care was given"},
      {"NEOCARE", "the neonatal level of care"},
      {"Diagnosis", "ICD-10 diagnosis codes, the primary diagnosis first, written without dots (`I500`, `I10X`)"},
      {"Procedure", "OPCS-4 procedure codes, the main procedure first, written without dots (`K401`)"},
      {"request episode CRITICALCAREDAYS", "the days of critical care within the episode"},
      {"REHABILITATIONDAYS", "the days of rehabilitation within the episode"},
      {"SPCDAYS", "the days of specialist palliative care within the episode"},
      {"FIRSTATT", "whether the attendance is a first or a follow-up one"},
      {"AEPatGroup", "the emergency patient group of the attendance"},
      {"Invest", "the investigation codes of the attendance"},
      {"Treat", "the treatment codes of the attendance"},
      {"ACC_CCUF", "the critical care unit function of the period"},
      {"BCSD", "the days of basic cardiovascular support"},
      {"ACSD", "the days of advanced cardiovascular support"},
      {"BRSD", "the days of basic respiratory support"},
      {"ARSD", "the days of advanced respiratory support"},
      {"RSD", "the days of renal support"},
      {"NSD", "the days of neurological support"},
      {"DSD", "the days of dermatological support"},
      {"LSD", "the days of liver support"},
      {"CCL2D", "the days at critical care level 2"},
      {"CCL3D", "the days at critical care level 3"},
      {"CC_Start_Date", "the start date of the critical care period, YYYYMMDD"},
      {"CC_Discharge_Date", "the discharge date of the critical care period, YYYYMMDD"},
      {"CCDate", "the calendar day of care this episode stands for (one episode per day), YYYYMMDD"},
      {"DISDATE", "the discharge date of the stay, YYYYMMDD"},
      {"PCC_CCUF", "the critical care unit function of the day"},
      {"NCC_CCUF", "the critical care unit function of the day; `13` adds activity codes of its own"},
      {"CCAC", "the critical care activity codes of the day"},
      {"Age_days", "the baby's age in days"},
      {"GestLen", "the length of gestation in weeks"},
      {"PerWt", "the baby's weight in kilograms (`3.000`); it is checked through the band it falls in (the list "
                "`PerWtBand`: up to 2 kg, over 2 kg and under 10 kg)"},
      {"RenalMod", "the dialysis modality"},
      {"RenalSite", "the site of the dialysis"},
      {"RenalAccess", "the vascular access"},
      {"HBV", "the hepatitis B status (upper-cased before it is checked)"},
      {"HCV", "the hepatitis C status (upper-cased before it is checked)"},
      {"HIV", "the HIV status (upper-cased before it is checked)"},
      // Responses.
      {"Id", "the `Id` the request gave"},
      {"Errors", "the record's errors: objects described above"},
      {"HRG", "the HRG; `UZ01Z` when the record failed validation or grouping"},
      {"GroupingMethodFlag",
       "where the HRG came from: `P` a procedure, `D` a diagnosis, `M` trauma, `B` burns, `G` a global exception, `O` "
       "an outpatient consultation; `U` when the record failed"},
      {"DGVP", "the dominant procedure (OPCS-4): the one that decided a procedure-driven HRG"},
      {"PDiag", "the spell's primary diagnosis: the first diagnosis of its dominant episode"},
      {"SDiag", "the spell's secondary diagnosis: the second diagnosis of its dominant episode"},
      {"EpiCount", "the number of episodes in the spell"},
      {"response episode EpiDur", "the episode's length in days as grouped"},
      {"response spell EpiDur", "the spell's length in days"},
      {"response spell CRITICALCAREDAYS", "the spell's days of critical care"},
      {"PBC", "the programme budgeting category: `PBC` and a code; `PBC02U1` when none was found"},
      {"UnbundledHRG",
       "further HRGs for activity counted on its own (unbundled); rehabilitation and palliative care ones carry `*` "
       "and a day count"},
      {"SSC", "the episode's service codes"},
      {"SpellSSC", "the spell's service codes: those of its result, when its HRG is not `UZ01Z`"},
      {"BP", "the spell's best-practice markers"},
      {"SpellReportFlag", "`1` on the episode that reports the spell, `0` on the others"},
      {"ALT_HRG", "the alternative HRG of the attendance; empty when its HRG is `UZ01Z`"},
      {"Calc_CC_Days", "the calendar days of the critical care period; `-1` when they cannot be counted"},
      {"Flag", "`F` when the dates or the day counts of the period disagree; absent otherwise"},
  };
  // The order decides the answer. For APC, "request episode" and `Id`, the first key already
  // matches and gives the wording about the episode's order; for EM the first key misses and
  // "request episode Id" matches; for "response episode" both longer keys miss and the bare `Id`
  // answers. With the bare item tried first, the wording for responses would also be given for
  // requests. The three strings are built before the first lookup and live until the loop ends, so
  // the reference stays valid.
  for (const std::string& key : {method + " " + section + " " + item, section + " " + item, item}) {
    // The match is exact, in case and in spaces. A section spelled otherwise than the four listed
    // above misses both longer keys without any sign of it: `Id` would then get the bare entry,
    // written for responses, and `EpiDur`, which has no bare entry, would get nothing.
    const auto found = meanings.find(key);
    // The first hit ends the search and texts are never combined, so a more particular entry must
    // say everything the general one says; that is why the APC entry repeats that the identifier
    // is given back. The caller gets a copy, not a reference into the shared map.
    if (found != meanings.end()) return found->second;
  }
  // An empty string means that no form of the key was found, as for `CRITICALCAREDAYS` in
  // "response episode", which has entries only for "request episode" and "response spell". An
  // entry with an empty text would look just the same to the caller, so each entry needs some
  // words.
  return {};
}

// Items a method's checks name other than the item the request sends: the band the library
// derives from PerWt, reported under PerWt.
inline std::string CheckedAs(const std::string& item) { return item == "PerWtBand" ? "PerWt" : item; }

}  // namespace velmar::testing
