/*
 * Prints, as indented text, what taking each code out of a request does to its grouping result.
 * PrintImpact writes a heading that either gives the reason nothing was computed and ends there,
 * or sums up how many codes were tried and how many matter. Below it come the episodes, their
 * codes with any new errors, and the spell. The small helpers build phrases, while the wording of
 * names, effects and errors comes from the host functions, which take the same labels.
 */
#include "impact_tree.h"

#include <string>

namespace velmar::cli {
namespace {

// Joins names as prose: three give "a, b and c", two give "a and b", and none gives an empty
// string.
std::string Listed(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text;
}

// With `flag` false a flag that is present stays unprinted, so callers pass whether this method
// has one.
std::string Result(const host::RecordResult& result, bool flag) {
  std::string text = "HRG " + (result.hrg.empty() ? std::string("(none)") : result.hrg);
  if (flag && !result.flag.empty()) text += " flag " + result.flag;
  if (!result.valid) text += " (invalid)";
  return text;
}

std::string Plural(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

void PrintImpact(std::FILE* out, const host::SpellImpact& impact, const host::ImpactLabels& labels, bool colour) {
  const char* bold = colour ? "\x1b[1m" : "";
  const char* dim = colour ? "\x1b[2m" : "";
  const char* red = colour ? "\x1b[31m" : "";
  const char* yellow = colour ? "\x1b[33m" : "";
  const char* reset = colour ? "\x1b[0m" : "";
  std::fprintf(out, "%simpact of each code%s", bold, reset);
  if (!impact.computed) {
    std::fprintf(out, ": not computed: %s\n", impact.reason.c_str());
    return;
  }
  if (impact.lists.empty()) {
    std::fprintf(out, ": the method reads no list of codes, so there is none to take out\n");
  } else if (impact.code_count == 0) {
    std::fprintf(out, ": no codes in %s\n", Listed(impact.lists).c_str());
  } else {
    // The second Plural picks a verb, not a noun: 1 gives "1 changes the result", 3 gives "3
    // change the result".
    std::fprintf(out, ": %s of %s, each blanked in its place and the request grouped again; %s\n",
                 Plural(impact.code_count, "code", "codes").c_str(), Listed(impact.lists).c_str(),
                 (impact.changed_count() == 0 ? std::string("none changes the result")
                                              : Plural(impact.changed_count(), "changes", "change") + " the result")
                     .c_str());
  }
  for (std::size_t e = 0; e < impact.episodes.size(); ++e) {
    std::string head = "  episode " + std::to_string(e);
    // The ids may be fewer than the episodes; the bound check leaves the id out then.
    if (e < impact.episode_ids.size()) head += " Id \"" + impact.episode_ids[e] + "\"";
    if (const auto row = labels.Row(e)) head += " (row " + std::to_string(*row) + ")";
    std::fprintf(out, "%s: %s\n", head.c_str(), Result(impact.episodes[e], impact.has_flag).c_str());
    for (const host::CodeImpact& code : impact.codes) {
      // The codes are scanned again for every episode, so their order within an episode is kept
      // and they need not be sorted by episode.
      if (code.episode != e) continue;
      // A failure is tested first, so it shows red whatever changed() says.
      const char* style = !code.failure.empty() ? red : code.changed() ? yellow : dim;
      std::fprintf(out, "    %s%s: %s%s\n", style, host::CodeName(code, labels).c_str(),
                   host::EffectText(code, labels, impact.episodes.size()).c_str(), reset);
      for (const host::ImpactError& error : code.new_errors) {
        std::fprintf(out, "      %snew error%s %s\n", red, reset, host::ErrorText(error, labels).c_str());
      }
    }
  }
  if (impact.spell_compared) std::fprintf(out, "  spell: %s\n", Result(impact.spell, impact.has_flag).c_str());
}

}  // namespace velmar::cli
