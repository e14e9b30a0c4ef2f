// Renders the schema document as the Markdown page docs/fields.md: for every method, the
// items a request carries and a response gives back, with their types and properties.
// Header-only, for the end-to-end tests that keep that page in step with the library.
#pragma once

#include <string>

#include <rapidjson/document.h>

namespace velmar::testing {

namespace schema_markdown_detail {

inline std::string Text(const rapidjson::Value& value, const char* member) {
  const auto it = value.FindMember(member);
  return it != value.MemberEnd() && it->value.IsString() ? it->value.GetString() : "";
}

inline void Table(const rapidjson::Value& method, const char* array, const char* title,
                  bool properties, std::string& out) {
  out += "**" + std::string(title) + "**\n\n";
  out += properties ? "| Item | Type | Properties |\n|---|---|---|\n" : "| Item | Type |\n|---|---|\n";
  const auto fields = method.FindMember(array);
  if (fields == method.MemberEnd() || !fields->value.IsArray()) return;
  for (const rapidjson::Value& field : fields->value.GetArray()) {
    out += "| `" + Text(field, "Name") + "` | " + Text(field, "Type") + " |";
    if (properties) {
      std::string list;
      for (const auto& member : field.GetObject()) {
        const std::string name = member.name.GetString();
        if (name == "Name" || name == "Type" || !member.value.IsString()) continue;
        if (!list.empty()) list += ", ";
        list += name + " `" + member.value.GetString() + "`";
      }
      out += " " + list + " |";
    }
    out += "\n";
  }
  out += "\n";
}

}  // namespace schema_markdown_detail

// The page for `schema` (the document as CS_GetSchema gives it); empty when it is not
// valid JSON.
inline std::string SchemaMarkdown(const std::string& schema) {
  using namespace schema_markdown_detail;
  rapidjson::Document document;
  document.Parse(schema.c_str(), schema.size());
  if (document.HasParseError() || !document.IsObject()) return {};
  std::string out =
      "# Request and response fields of each grouping method\n\n"
      "Generated from the schema document (`CS_GetSchema`, or `velmar schema --pretty`) of\n"
      "the bundled sample reference set; do not edit by hand. To regenerate it, and\n"
      "`tests/e2e/data/schema.json`, after a method's fields change:\n\n"
      "```sh\n"
      "VELMAR_UPDATE_GOLDEN=1 build/tests/velmar_e2e_tests --gtest_filter='SchemaGolden*'\n"
      "```\n\n"
      "A request is\n\n"
      "```\n"
      "{\"Group\":\"<method>\",\"Spell\":{<spell items>,\"Episodes\":[{<episode items>},...]}}\n"
      "```\n\n"
      "Types: `string` is one JSON string, `stringarray` an array of strings, `errorarray`\n"
      "the response's error objects, `default` an item the plug-in does not catalogue.\n"
      "Properties tell a host how to fill a request: `required`, a `default` value,\n"
      "`uppercase`, `persistOnCopy` (keep the value when an episode is copied) and their\n"
      "limits. Every response also carries `Success`.\n";
  const auto spell_episode = document.FindMember("SpellEpisode");
  if (spell_episode == document.MemberEnd() || !spell_episode->value.IsObject()) return out;
  const auto modes = spell_episode->value.FindMember("Modes");
  if (modes == spell_episode->value.MemberEnd() || !modes->value.IsArray()) return out;
  for (const rapidjson::Value& method : modes->value.GetArray()) {
    out += "\n## " + Text(method, "Name") + ": " + Text(method, "Description") + "\n\n";
    const auto max = method.FindMember("MaxEpisodes");
    const auto hide = method.FindMember("HideSpellOutput");
    if (max != method.MemberEnd() && max->value.IsInt()) {
      const int n = max->value.GetInt();
      out += "At most " + std::to_string(n) + (n == 1 ? " episode" : " episodes") + " per request";
    }
    if (hide != method.MemberEnd() && hide->value.IsBool()) {
      out += hide->value.GetBool() ? "; the spell's output items are not shown"
                                   : "; the spell's output items are shown";
    }
    out += ".\n\n";
    Table(method, "InputSpellFields", "Request, spell", true, out);
    Table(method, "InputEpisodeFields", "Request, each episode", true, out);
    Table(method, "OutputSpellFields", "Response, spell", false, out);
    Table(method, "OutputEpisodeFields", "Response, each episode", false, out);
  }
  while (out.size() > 1 && out[out.size() - 1] == '\n' && out[out.size() - 2] == '\n') {
    out.pop_back();
  }
  return out;
}

}  // namespace velmar::testing
