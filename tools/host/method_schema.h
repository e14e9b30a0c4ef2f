// The plug-in's schema document (CS_GetSchema) read into what a host needs to build requests
// and read responses: for each grouping method, the items it reads and writes at spell and
// episode level and whether each is a list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmar::host {

struct SchemaField {
  std::string name;
  bool is_list = false;  // "stringarray"
};

struct MethodSchema {
  std::string code;  // "APC", "EM", ...
  int max_episodes = 0;
  bool hide_spell_output = false;
  // The method's own items. The fixed entries every method carries ("Id" in the inputs,
  // "Id" and "Errors" in the outputs) are left out: a host writes and reads them itself.
  std::vector<SchemaField> input_spell_fields;
  std::vector<SchemaField> input_episode_fields;
  std::vector<SchemaField> output_spell_fields;
  std::vector<SchemaField> output_episode_fields;

  // The input field named `name` (spell fields first), or nullptr.
  const SchemaField* FindInput(std::string_view name) const;
};

// Reads the schema document into one entry per method, in document order. False with
// `error` set when the text is not a schema document.
bool ParseSchema(std::string_view document, std::vector<MethodSchema>& methods, std::string& error);

// The method with `code` (exact, case-sensitive), or nullptr.
const MethodSchema* FindMethod(const std::vector<MethodSchema>& methods, std::string_view code);

}  // namespace velmar::host
