// Renders the field page docs/fields.md: for every method, the items a request carries and a
// response gives back, with what each means, its type and properties (from the schema
// document), the validation list it is checked against with the values the bundled sample
// set's list holds, and the CSV column it is read from by default; and what an error object
// holds. Header-only, for the end-to-end tests that keep that page in step with the library.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "e2e/field_meanings.h"

namespace velmar::testing {

// What the schema does not tell about the items.
struct FieldFacts {
  // Per method, the validation list each checked episode item is checked against. (The
  // library's report does not say which record a check is of; the spells' checks name no
  // list: APC's asks only for the spell's Id.)
  std::map<std::string, std::map<std::string, std::string>> lists;
  // Per list, its values in the sample set, in the file's order.
  std::map<std::string, std::vector<std::string>> values;
  // The CSV columns an item is read from by default ("" for none).
  std::function<std::string(const std::string& item)> columns;
  // The same for the spell's and the episode's "Id".
  std::string spell_id_columns;
  std::string episode_id_columns;
};

namespace schema_markdown_detail {

inline std::string Text(const rapidjson::Value& value, const char* member) {
  const auto it = value.FindMember(member);
  return it != value.MemberEnd() && it->value.IsString() ? it->value.GetString() : "";
}

inline bool IsNumber(const std::string& text) {
  return !text.empty() && text.size() < 10 && text.find_first_not_of("0123456789") == std::string::npos;
}

// The values of a list as the page shows them: a run of whole numbers as a range, a short
// list whole, a long one by its first values and its size.
inline std::string Values(const std::vector<std::string>& values) {
  if (values.empty()) return "none in the sample set";
  bool numbers = true;
  for (const std::string& value : values) numbers = numbers && IsNumber(value);
  if (numbers && values.size() > 6) {
    std::map<long, const std::string*> sorted;
    for (const std::string& value : values) sorted.emplace(std::stol(value), &value);
    if (sorted.size() == values.size() &&
        sorted.rbegin()->first - sorted.begin()->first + 1 == static_cast<long>(values.size())) {
      return "`" + *sorted.begin()->second + "` to `" + *sorted.rbegin()->second + "` (" +
             std::to_string(values.size()) + " values)";
    }
  }
  constexpr std::size_t kShown = 12;
  std::string text;
  for (std::size_t i = 0; i < values.size() && i < kShown; ++i) text += (i == 0 ? "`" : ", `") + values[i] + "`";
  if (values.size() > kShown) text += ", ... (" + std::to_string(values.size()) + " values)";
  return text;
}

inline std::string Properties(const rapidjson::Value& field) {
  std::string list;
  for (const auto& member : field.GetObject()) {
    const std::string name = member.name.GetString();
    if (name == "Name" || name == "Type" || !member.value.IsString()) continue;
    if (!list.empty()) list += ", ";
    list += name + " `" + member.value.GetString() + "`";
  }
  return list;
}

inline void Table(const std::string& method, const rapidjson::Value& mode, const char* array, const char* title,
                  const std::string& section, const FieldFacts& facts, std::string& out) {
  const bool request = section.rfind("request", 0) == 0;
  out += "**" + std::string(title) + "**\n\n";
  out += request ? "| Item | Meaning | Type | Allowed values (validation list) | CSV column by default | Properties |\n"
                   "|---|---|---|---|---|---|\n"
                 : "| Item | Meaning | Type |\n|---|---|---|\n";
  const auto fields = mode.FindMember(array);
  if (fields == mode.MemberEnd() || !fields->value.IsArray()) return;
  const auto lists = facts.lists.find(method);
  for (const rapidjson::Value& field : fields->value.GetArray()) {
    const std::string name = Text(field, "Name");
    std::string meaning = FieldMeaning(method, section, name);
    if (meaning.empty()) meaning = "(no description)";
    out += "| `" + name + "` | " + meaning + " | " + Text(field, "Type") + " |";
    if (request) {
      std::string allowed = "not checked against a list";
      if (lists != facts.lists.end() && section == "request episode") {
        const auto list = lists->second.find(name);
        if (list != lists->second.end()) {
          const auto values = facts.values.find(list->second);
          allowed = "`" + list->second + "`: " +
                    Values(values != facts.values.end() ? values->second : std::vector<std::string>());
        }
      }
      std::string columns = name == "Id" ? (section == "request spell" ? facts.spell_id_columns
                                                                       : facts.episode_id_columns)
                                         : facts.columns ? facts.columns(name) : std::string();
      out += " " + allowed + " | " + (columns.empty() ? std::string("none") : columns) + " | " + Properties(field) +
             " |";
    }
    out += "\n";
  }
  out += "\n";
}

}  // namespace schema_markdown_detail

// The page for `schema` (the document as CS_GetSchema gives it) and `facts`; empty when the
// schema is not valid JSON. An item without a meaning (field_meanings.h) is described as
// "(no description)".
inline std::string SchemaMarkdown(const std::string& schema, const FieldFacts& facts) {
  using namespace schema_markdown_detail;
  rapidjson::Document document;
  document.Parse(schema.c_str(), schema.size());
  if (document.HasParseError() || !document.IsObject()) return {};
  std::string out =
      "# Request and response fields of each grouping method\n\n"
      "Generated from the schema document (`CS_GetSchema`, or `velmar schema --pretty`) of\n"
      "the bundled sample reference set, the library's own report of the validation lists its\n"
      "checks name, the sample set's lists and the built-in column mapping of `velmar group`; do\n"
      "not edit by hand. To regenerate it, and `tests/e2e/data/schema.json`, after a method's\n"
      "fields, a list or the mapping change (the meanings are in `tests/e2e/field_meanings.h`):\n\n"
      "```sh\n"
      "VELMAR_UPDATE_GOLDEN=1 build/tests/velmar_e2e_tests --gtest_filter='SchemaGolden*'\n"
      "```\n\n"
      "A request is\n\n"
      "```\n"
      "{\"Group\":\"<method>\",\"Spell\":{<spell items>,\"Episodes\":[{<episode items>},...]}}\n"
      "```\n\n"
      "Types: `string` is one JSON string, `stringarray` an array of strings, `errorarray`\n"
      "the response's error objects, `default` an item the plug-in does not catalogue.\n"
      "Allowed values: the validation list the method checks the item against, and the values\n"
      "the bundled sample set's list holds (a real reference set holds its own); a value not in\n"
      "the list is reported `is invalid`, a required one missing `is blank`. \"Not checked\n"
      "against a list\" items are taken as they come. CSV column: where `velmar group` and\n"
      "`group_frame` read the item from by default (the first of the names the header holds, in\n"
      "any case; `--columns` maps others, see the README).\n"
      "Properties tell a host how to fill a request: `required`, a `default` value,\n"
      "`uppercase`, `persistOnCopy` (keep the value when an episode is copied) and their\n"
      "limits. Every response also carries `Success`: `true` when the record grouped without\n"
      "errors.\n\n"
      "## Errors\n\n"
      "The spell and each episode of a response may carry `Errors`, a list of objects:\n\n"
      "| Member | What it holds |\n"
      "|---|---|\n"
      "| `Field` | the item the error concerns, by the name the request uses (for example `Diagnosis`); `PLUGIN` "
      "for an error of the request itself, such as an unknown method |\n"
      "| `Message` | what is wrong: `is blank`, `is invalid`, an HRG error such as `UZ01 - Invalid Primary "
      "Diagnosis`, or for `PLUGIN` the library's own text |\n"
      "| `Value` | the value found wanting, as it was checked; empty for a value that is missing |\n"
      "| `Index` | the value's position in a list item, counted from 0 (`\"0\"` is the first); empty for a "
      "single-valued item. The `Errors` column of `velmar group`, `velmar explain` and the page of `velmar "
      "serve` count from 1, as an extract's columns do: `Diagnosis[1]` is `DIAG_01` |\n"
      "| `Section` | `episode` or `spell`: the record the error was found in, written only where it is not the "
      "record whose `Errors` hold it |\n";
  const auto spell_episode = document.FindMember("SpellEpisode");
  if (spell_episode == document.MemberEnd() || !spell_episode->value.IsObject()) return out;
  const auto modes = spell_episode->value.FindMember("Modes");
  if (modes == spell_episode->value.MemberEnd() || !modes->value.IsArray()) return out;
  for (const rapidjson::Value& mode : modes->value.GetArray()) {
    const std::string method = Text(mode, "Name");
    out += "\n## " + method + ": " + Text(mode, "Description") + "\n\n";
    const auto max = mode.FindMember("MaxEpisodes");
    const auto hide = mode.FindMember("HideSpellOutput");
    if (max != mode.MemberEnd() && max->value.IsInt()) {
      const int n = max->value.GetInt();
      out += "At most " + std::to_string(n) + (n == 1 ? " episode" : " episodes") + " per request";
    }
    if (hide != mode.MemberEnd() && hide->value.IsBool()) {
      out += hide->value.GetBool() ? "; the spell's output items are not shown"
                                   : "; the spell's output items are shown";
    }
    out += ".\n\n";
    Table(method, mode, "InputSpellFields", "Request, spell", "request spell", facts, out);
    Table(method, mode, "InputEpisodeFields", "Request, each episode", "request episode", facts, out);
    Table(method, mode, "OutputSpellFields", "Response, spell", "response spell", facts, out);
    Table(method, mode, "OutputEpisodeFields", "Response, each episode", "response episode", facts, out);
  }
  while (out.size() > 1 && out[out.size() - 1] == '\n' && out[out.size() - 2] == '\n') {
    out.pop_back();
  }
  return out;
}

}  // namespace velmar::testing
