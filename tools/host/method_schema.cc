/*
 * Turns the library's schema text into field lists per method and matches method names against
 * them. ParseSchema walks SpellEpisode and its Modes array, has ReadFields fill the four lists of
 * each mode, and gives up at the first structural mismatch. Lookups pass both names through
 * MethodKey, so FindMethod, SameMethod and ResolveMethod agree on which names are equal.
 * ResolveMethod chains parse, lookup and error text, reading the schema afresh whenever it has
 * both a schema and a name.
 */
#include "host/method_schema.h"

#include <rapidjson/document.h>

#include "host/json_text.h"

namespace velmar::host {
namespace {

// The view points into the storage of `value`, so callers copy what must outlive the document.
// Anything but a string reads as empty text.
std::string_view Text(const rapidjson::Value& value) {
  return value.IsString() ? std::string_view(value.GetString(), value.GetStringLength()) : std::string_view();
}

// The field objects of `array`, less the fixed "Id" and "Errors" entries.
bool ReadFields(const rapidjson::Value& method, const char* member, std::vector<SchemaField>& fields) {
  const auto found = method.FindMember(member);
  // A missing list fails the whole schema; an empty array is accepted as a method without such
  // fields.
  if (found == method.MemberEnd() || !found->value.IsArray()) return false;
  for (const auto& field : found->value.GetArray()) {
    if (!field.IsObject()) return false;
    const auto name = field.FindMember("Name");
    const auto type = field.FindMember("Type");
    if (name == field.MemberEnd() || !name->value.IsString()) return false;
    const std::string_view type_text = type == field.MemberEnd() ? std::string_view() : Text(type->value);
    const std::string_view name_text = Text(name->value);
    // "Id" is dropped by its name, the error list by its type, whatever it is called.
    if (name_text == "Id" || type_text == "errorarray") continue;
    const auto required = field.FindMember("required");
    // Only the string "true" sets `required`: a JSON boolean comes out of Text() empty and leaves
    // it false.
    fields.push_back({std::string(name_text), type_text == "stringarray",
                      required != field.MemberEnd() && Text(required->value) == "true"});
  }
  return true;
}

// A method name as FindMethod compares it: upper case, and the renal method under its code.
std::string MethodKey(std::string_view name) {
  std::string key(name);
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key == "RENAL" ? std::string("NRD") : key;
}

}  // namespace

const SchemaField* MethodSchema::FindInput(std::string_view name) const {
  for (const auto* list : {&input_spell_fields, &input_episode_fields}) {
    for (const SchemaField& field : *list) {
      if (field.name == name) return &field;
    }
  }
  return nullptr;
}

bool ParseSchema(std::string_view document, std::vector<MethodSchema>& methods, std::string& error) {
  methods.clear();
  rapidjson::Document root;
  // Set up front so that every early return below carries it; only a complete read clears it.
  // After a failure `methods` may still hold the modes read before the bad one.
  error = "the library's schema document is not readable";
  if (!ParseJson(document, root) || !root.IsObject()) return false;
  const auto spell_episode = root.FindMember("SpellEpisode");
  if (spell_episode == root.MemberEnd() || !spell_episode->value.IsObject()) return false;
  const auto modes = spell_episode->value.FindMember("Modes");
  if (modes == spell_episode->value.MemberEnd() || !modes->value.IsArray()) return false;
  for (const auto& mode : modes->value.GetArray()) {
    if (!mode.IsObject()) return false;
    MethodSchema method;
    const auto name = mode.FindMember("Name");
    if (name == mode.MemberEnd() || !name->value.IsString()) return false;
    method.code = std::string(Text(name->value));
    const auto max = mode.FindMember("MaxEpisodes");
    // Absent or of another type, MaxEpisodes and HideSpellOutput keep their defaults, 0 and false,
    // and do not fail the parse.
    if (max != mode.MemberEnd() && max->value.IsInt()) method.max_episodes = max->value.GetInt();
    const auto hide = mode.FindMember("HideSpellOutput");
    if (hide != mode.MemberEnd() && hide->value.IsBool()) method.hide_spell_output = hide->value.GetBool();
    if (!ReadFields(mode, "InputSpellFields", method.input_spell_fields) ||
        !ReadFields(mode, "InputEpisodeFields", method.input_episode_fields) ||
        !ReadFields(mode, "OutputSpellFields", method.output_spell_fields) ||
        !ReadFields(mode, "OutputEpisodeFields", method.output_episode_fields)) {
      return false;
    }
    methods.push_back(std::move(method));
  }
  error.clear();
  return true;
}

// The result points into `methods`, so it is valid only while that vector is neither changed nor
// destroyed.
const MethodSchema* FindMethod(const std::vector<MethodSchema>& methods, std::string_view name) {
  const std::string key = MethodKey(name);
  for (const MethodSchema& method : methods) {
    if (MethodKey(method.code) == key) return &method;
  }
  return nullptr;
}

bool SameMethod(std::string_view a, std::string_view b) { return MethodKey(a) == MethodKey(b); }

std::string UnknownMethodText(const std::vector<MethodSchema>& methods, std::string_view name) {
  std::string known;
  for (const MethodSchema& method : methods) known += (known.empty() ? "" : ", ") + method.code;
  std::string text = "the library has no method " + std::string(name) + "; its methods are " +
                     (known.empty() ? std::string("none") : known) + " (in any case";
  // The alias is mentioned only when the schema has the method it stands for.
  if (FindMethod(methods, "NRD") != nullptr) text += "; RENAL is NRD";
  return text + ")";
}

bool ResolveMethod(std::string_view schema, const std::string& name, std::string& code, std::string& error) {
  code = name;
  if (schema.empty() || name.empty()) return true;
  std::vector<MethodSchema> methods;
  if (!ParseSchema(schema, methods, error)) return false;
  const MethodSchema* method = FindMethod(methods, name);
  if (method == nullptr) {
    error = UnknownMethodText(methods, name);
    return false;
  }
  // `method` points into the local `methods`, so the code is copied out before returning. On the
  // failure paths above, `code` keeps the name as given.
  code = method->code;
  return true;
}

}  // namespace velmar::host
