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
  bool is_list = false;   // "stringarray"
  bool required = false;  // its "required" property is "true"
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

// The method `name` names, as a user may write it: its code in any case ("em" is EM), or
// "RENAL" (any case) for NRD, the name the library's own unknown-method text gives the renal
// method. nullptr when it names none of `methods`.
const MethodSchema* FindMethod(const std::vector<MethodSchema>& methods, std::string_view name);

// Whether `a` and `b` name the same method as FindMethod reads names (case aside, RENAL for
// NRD), whichever methods the library has.
bool SameMethod(std::string_view a, std::string_view b);

// "the library has no method X; its methods are APC, NAC, ... (in any case; RENAL is NRD)".
std::string UnknownMethodText(const std::vector<MethodSchema>& methods, std::string_view name);

// The code of the method `name` names in the schema document `schema`, for example "EM" for
// "em". False with `error` set when the schema cannot be read or has no such method; true
// with `name` as it stands when `schema` or `name` is empty (nothing to check against).
bool ResolveMethod(std::string_view schema, const std::string& name, std::string& code, std::string& error);

}  // namespace velmar::host
