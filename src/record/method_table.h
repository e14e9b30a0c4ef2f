// The seven grouping methods, one row each: what a method answers without any reference
// data (its code, description, the figures and field lists the schema publishes, the item
// properties it publishes in place of the catalogue's general ones, what it answers while
// it is not initialised) and how to build one. The registry, the schema, the request
// dispatch and the data item catalogue all read this one table.
//
// The table is constant data, fixed when the library is compiled: safe for concurrent use.
// It stands here, below every layer, so that the catalogue can read it too; the methods'
// builders it names are defined beside their methods (modes/<method>/), the only code that
// knows their classes.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <utility>

namespace velmar {

class IModeProcessor;

// (property name, value), for example ("required", "true").
using PropertyText = std::pair<std::string_view, std::string_view>;

// A method's own property list for one item; it replaces the catalogue's general list whole.
struct OwnItemProperties {
  std::string_view item;
  std::span<const PropertyText> properties;
};

// What a method answers while it is not initialised: every record fails validation
// ("UZ01Z", with "GroupingMethodFlag" "U" when `with_flag`) and no grouping step runs. A
// method with its own `error` text also adds that plug-in error to the spell and reports
// that it could not run, so that the response carries no items.
struct NotInitialisedAnswer {
  bool with_flag = false;
  std::string_view error;  // empty: none
};

// How to build one: a new method, not yet initialised.
using MethodBuilder = std::unique_ptr<IModeProcessor> (*)();

// The four field lists are the names IModeProcessor's field-list slots answer once the
// method is initialised; `item_properties` are the method's own entries of the catalogue's
// method property table.
struct MethodDefinition {
  const char* code = "";         // the registry key and the schema's "Name"
  const char* description = "";  // the schema's "Description"
  std::int32_t max_episodes = 0;  // published only; Process neither enforces nor honours it
  bool hide_spell_output = false;  // likewise
  std::span<const std::string_view> input_spell_fields = {};
  std::span<const std::string_view> input_episode_fields = {};
  std::span<const std::string_view> output_spell_fields = {};
  std::span<const std::string_view> output_episode_fields = {};
  std::span<const OwnItemProperties> item_properties = {};
  NotInitialisedAnswer not_initialised = {};
  MethodBuilder build = nullptr;
};

// The builders, one per method; each is defined with its method.
std::unique_ptr<IModeProcessor> NewAPCProcessor();
std::unique_ptr<IModeProcessor> NewNACProcessor();
std::unique_ptr<IModeProcessor> NewEMProcessor();
std::unique_ptr<IModeProcessor> NewACCProcessor();
std::unique_ptr<IModeProcessor> NewNCCProcessor();
std::unique_ptr<IModeProcessor> NewPCCProcessor();
std::unique_ptr<IModeProcessor> NewRenalProcessor();

namespace method_rows {

inline constexpr PropertyText kRequired[] = {{"required", "true"}};

inline constexpr std::string_view kAPCInputEpisode[] = {
    "PROCODET", "Age",       "SEX",       "CLASSPAT",         "ADMISORC",           "ADMIMETH",
    "DISDEST",  "DISMETH",   "EpiDur",    "MAINSPEF",         "NEOCARE",            "TRETSPEF",
    "Diagnosis", "Procedure", "CRITICALCAREDAYS", "REHABILITATIONDAYS", "SPCDAYS"};
inline constexpr std::string_view kAPCOutputSpell[] = {
    "HRG",   "GroupingMethodFlag", "DGVP",   "PDiag",           "SDiag",        "EpiCount",
    "EpiDur", "CRITICALCAREDAYS", "PBC",    "UnbundledHRG",    "SpellSSC",     "BP"};
inline constexpr std::string_view kAPCOutputEpisode[] = {
    "HRG", "GroupingMethodFlag", "DGVP", "PBC", "EpiDur", "SpellReportFlag", "UnbundledHRG", "SSC"};
inline constexpr PropertyText kAPCId[] = {{"required", "true"}, {"persistOnCopy", "true"}};
inline constexpr PropertyText kAPCProcodet[] = {
    {"required", "true"}, {"default", "XXX"}, {"persistOnCopy", "true"}};
inline constexpr PropertyText kAPCDiagnosis[] = {{"required", "true"},
                                                 {"requiredLimit", "1"},
                                                 {"uppercase", "true"},
                                                 {"persistOnCopy", "true"},
                                                 {"persistOnCopyLimit", "1"}};
inline constexpr OwnItemProperties kAPCProperties[] = {
    {"Id", kAPCId}, {"PROCODET", kAPCProcodet}, {"Diagnosis", kAPCDiagnosis}};

inline constexpr std::string_view kNACInputEpisode[] = {"Age",      "SEX",      "MAINSPEF",
                                                        "TRETSPEF", "FIRSTATT", "Procedure"};
inline constexpr std::string_view kNACOutputEpisode[] = {"HRG", "GroupingMethodFlag", "DGVP",
                                                         "ALT_HRG", "UnbundledHRG"};

inline constexpr std::string_view kEMInputEpisode[] = {"Age", "AEPatGroup", "Invest", "Treat"};
inline constexpr OwnItemProperties kEMProperties[] = {{"Age", kRequired}};

inline constexpr std::string_view kACCInputEpisode[] = {
    "ACC_CCUF", "BCSD", "ACSD", "BRSD",  "ARSD",  "RSD",           "NSD",
    "DSD",      "LSD",  "CCL2D", "CCL3D", "CC_Start_Date", "CC_Discharge_Date"};
inline constexpr std::string_view kACCOutputEpisode[] = {"HRG", "Calc_CC_Days", "Flag"};

inline constexpr std::string_view kNCCInputEpisode[] = {"PROCODET", "CCDate",  "DISDATE",
                                                        "NCC_CCUF", "Age_days", "DISMETH",
                                                        "GestLen",  "PerWt",   "CCAC"};

inline constexpr std::string_view kPCCInputEpisode[] = {"PROCODET", "CCDate", "DISDATE",
                                                        "DISMETH",  "PCC_CCUF", "CCAC",
                                                        "Procedure", "Diagnosis"};
inline constexpr PropertyText kPCCDiagnosis[] = {{"uppercase", "true"}};
inline constexpr OwnItemProperties kPCCProperties[] = {{"Diagnosis", kPCCDiagnosis}};

inline constexpr std::string_view kRenalInputEpisode[] = {"RenalMod", "RenalSite", "RenalAccess",
                                                          "HBV",      "HCV",       "HIV",
                                                          "Age"};
inline constexpr OwnItemProperties kRenalProperties[] = {{"Age", kRequired}};

inline constexpr std::string_view kHRG[] = {"HRG"};

}  // namespace method_rows

// In the order the schema lists them. The renal method's code is "NRD".
inline constexpr MethodDefinition kMethodTable[] = {
    {.code = "APC",
     .description = "Admitted Patient Care (APC)",
     .max_episodes = 87,
     .hide_spell_output = false,
     .input_episode_fields = method_rows::kAPCInputEpisode,
     .output_spell_fields = method_rows::kAPCOutputSpell,
     .output_episode_fields = method_rows::kAPCOutputEpisode,
     .item_properties = method_rows::kAPCProperties,
     .not_initialised = {.with_flag = true, .error = ""},
     .build = &NewAPCProcessor},
    {.code = "NAC",
     .description = "Non-Admitted Consultations (NAC)",
     .max_episodes = 1,
     .hide_spell_output = true,
     .input_episode_fields = method_rows::kNACInputEpisode,
     .output_episode_fields = method_rows::kNACOutputEpisode,
     .not_initialised = {.with_flag = true, .error = "NAC Processor has not been initalised"},
     .build = &NewNACProcessor},
    {.code = "EM",
     .description = "Emergency Medicine (EM)",
     .max_episodes = 1,
     .hide_spell_output = true,
     .input_episode_fields = method_rows::kEMInputEpisode,
     .output_episode_fields = method_rows::kHRG,
     .item_properties = method_rows::kEMProperties,
     .build = &NewEMProcessor},
    {.code = "ACC",
     .description = "Adult Critical Care (ACC)",
     .max_episodes = 1,
     .hide_spell_output = true,
     .input_episode_fields = method_rows::kACCInputEpisode,
     .output_episode_fields = method_rows::kACCOutputEpisode,
     .build = &NewACCProcessor},
    {.code = "NCC",
     .description = "Neonatal Critical Care (NCC)",
     .max_episodes = 87,
     .hide_spell_output = true,
     .input_episode_fields = method_rows::kNCCInputEpisode,
     .output_episode_fields = method_rows::kHRG,
     .not_initialised = {.with_flag = true, .error = ""},
     .build = &NewNCCProcessor},
    {.code = "PCC",
     .description = "Paediatric Critical Care (PCC)",
     .max_episodes = 87,
     .hide_spell_output = true,
     .input_episode_fields = method_rows::kPCCInputEpisode,
     .output_episode_fields = method_rows::kHRG,
     .item_properties = method_rows::kPCCProperties,
     .build = &NewPCCProcessor},
    {.code = "NRD",
     .description = "National Renal Dataset (NRD)",
     .max_episodes = 1,
     .hide_spell_output = true,
     .input_episode_fields = method_rows::kRenalInputEpisode,
     .output_episode_fields = method_rows::kHRG,
     .item_properties = method_rows::kRenalProperties,
     .not_initialised = {.with_flag = false, .error = "Renal Processor has not been initalised"},
     .build = &NewRenalProcessor},
};

// The row of `code` (exact, case-sensitive), for a method's own class; a code the table
// does not hold fails to compile.
consteval const MethodDefinition& MethodNamed(std::string_view code) {
  for (const MethodDefinition& method : kMethodTable) {
    if (code == method.code) return method;
  }
  throw "no such method";
}

}  // namespace velmar
