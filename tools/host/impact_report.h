// The impact of each code (host/code_impact.h) as the hosts show it: a JSON member beside the
// explain document's "Response" and "Trace", one line per code for a reader, and the Impact
// cell of a CSV row. One wording for all of them, so that velmar explain, velmar group, the
// page and the Python package say the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/code_impact.h"
#include "host/spell_response.h"

namespace velmar::host {

// How the codes and episodes of a request are named to its user. Every member may be left
// empty: positions are then the list index + 1, a code is named by its list and position
// ("Diagnosis[2]"), an episode by its index ("episode 1", from 0 as the explain trace counts
// them) and no rows are given.
struct ImpactLabels {
  // The position of a list value as the user counts it (a CSV extract: its column's place
  // among the item's columns, from 1).
  ListPosition position;
  // The column a list value was read from ("DIAG_02"); empty: none.
  std::function<std::string(std::size_t episode, std::string_view item, std::size_t index)> column;
  // The row an episode was read from (a CSV extract's row, the header being row 1).
  std::function<std::optional<std::uint64_t>(std::size_t episode)> row;

  std::size_t Position(std::size_t episode, std::string_view item, std::size_t index) const;
  std::string Column(std::size_t episode, std::string_view item, std::size_t index) const;
  std::optional<std::uint64_t> Row(std::size_t episode) const;
  // "row 4" where rows are known, else "episode 1".
  std::string EpisodeName(std::size_t episode) const;
};

// "DIAG_02 I10X" (a column known) or "Diagnosis[2] I10X".
std::string CodeName(const CodeImpact& code, const ImpactLabels& labels);

// What taking the code out does to a request of `episodes` episodes: "ED28A flag P -> EB10A
// flag D, spell ED28A flag P -> EB10A flag D"; each record's HRG before and after, with
// "(invalid)" on the side that is invalid where the validity changes, else the flag on both
// sides where it changes; other episodes named by EpisodeName(), the spell as "spell" (left
// out for a spell of one episode when it changes as its episode does). "no change" when
// nothing changes, and "not regrouped: <why>" when the regrouping gave no answer.
std::string EffectText(const CodeImpact& code, const ImpactLabels& labels, std::size_t episodes);

// An error of a regrouped answer as the Errors column writes one: "Diagnosis[1]: is blank",
// "spell: ..." for the spell's, the value after a colon when there is one.
std::string ErrorText(const ImpactError& error, const ImpactLabels& labels);

// The Impact cell of the row of `episode`: "DIAG_02 I10X: HT12A -> HT12B; OPERTN_01 W461:
// ..." for each code of that episode whose removal changes something (or whose regrouping
// failed), in list order, joined by "; "; empty when no code changes anything; "not
// computed: <reason>" when the impact was not computed.
std::string ImpactCell(const SpellImpact& impact, std::size_t episode, const ImpactLabels& labels);

// The impact as one JSON object (the explain document's "Impact" member):
//   {"Computed":true,"Lists":["Diagnosis","Procedure"],"Codes":4,"Changed":1,"Regroupings":4,
//    "Limit":2000,"Episodes":[{"Index":0,"Id":"01","Row":5,"HRG":"HT12A","Flag":"P","Valid":true,
//      "Codes":[{"Item":"Diagnosis","Index":0,"Position":1,"Column":"DIAG_01","Code":"S720",
//                "Changed":true,"Changes":[{"Record":"episode","Index":0,"Before":{...},"After":{...}},
//                                          {"Record":"spell","Before":{...},"After":{...}}],
//                "NewErrors":[{"Record":"episode","Index":0,"Field":"Diagnosis","Message":"is blank",
//                              "Value":"","Position":1}],"Effect":"HT12A -> UZ01Z (invalid)"}, ...]}],
//    "Spell":{"HRG":...,"Flag":...,"Valid":...}}
// "Effect" is EffectText(); "Flag" only for methods that write GroupingMethodFlag, "Row" and
// "Column" only where known, "Spell" only where the spell's result is compared, "Error" (and
// "Changed" false) for a code whose regrouping gave no answer; not computed:
// {"Computed":false,"Reason":"...",...} with the lists, the counts and the limit.
std::string ImpactJson(const SpellImpact& impact, const ImpactLabels& labels);

// `document` (a JSON object's text, as the library wrote it) with `name` (a name that needs
// no escaping) and `value` (JSON text) added as its last member, every byte before it kept. False, leaving it as it was,
// when `document` does not end with an object's closing brace.
bool AddMember(std::string& document, std::string_view name, std::string_view value);

}  // namespace velmar::host
