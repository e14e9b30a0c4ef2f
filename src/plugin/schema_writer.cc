/*
 * Describes the registered methods as one JSON document, streamed straight into the sink.
 * WriteSchema writes the header and calls Method for each registered entry of the method table;
 * Method writes one complete object from what the processor reports about itself. Item types come
 * from the catalogue's kinds and extra properties from ItemProperties, so neither is spelled out
 * per method here. The helpers write into whatever object or array is open, so the order of the
 * calls is the layout of the document.
 */
#include "plugin/schema_writer.h"

#include <string_view>

#include <rapidjson/writer.h>

#include "items/data_item_catalogue.h"
#include "record/method_table.h"
#include "plugin/output_sink.h"

namespace velmar {
namespace {

using Writer = rapidjson::Writer<OutputSink>;

// The length is passed along because a string_view need not end in a NUL.
void Str(Writer& w, std::string_view s) { w.String(s.data(), static_cast<rapidjson::SizeType>(s.size())); }
void Key(Writer& w, std::string_view s) { w.Key(s.data(), static_cast<rapidjson::SizeType>(s.size())); }

std::string_view TypeOf(std::string_view name) {
  switch (ItemKind(name)) {
    case kKindSingle:
      return "string";
    case kKindList:
      return "stringarray";
    // A name whose kind is neither single nor list is still listed, with this type.
    default:
      return "default";
  }
}

void FieldHead(Writer& w, std::string_view name, std::string_view type) {
  Key(w, "Name");
  Str(w, name);
  Key(w, "Type");
  Str(w, type);
}

void Properties(Writer& w, std::string_view method, std::string_view name) {
  // A null result means the item has no properties for this method, and its object then ends after
  // "Name" and "Type".
  if (const ItemPropertyList* properties = ItemProperties(method, name)) {
    for (const ItemProperty& p : *properties) {
      Key(w, p.first);
      Str(w, p.second);
    }
  }
}

void InputFields(Writer& w, std::string_view method, const FieldList& names) {
  for (const std::string& name : names) {
    w.StartObject();
    FieldHead(w, name, TypeOf(name));
    Properties(w, method, name);
    w.EndObject();
  }
}

// "Id" and "Errors" are put in front of the method's own names at both levels, so a method with an
// empty list still shows these two fields.
void OutputFields(Writer& w, const FieldList& names) {
  w.StartArray();
  w.StartObject();
  FieldHead(w, "Id", "string");
  w.EndObject();
  w.StartObject();
  FieldHead(w, "Errors", "errorarray");
  w.EndObject();
  for (const std::string& name : names) {
    w.StartObject();
    FieldHead(w, name, TypeOf(name));
    w.EndObject();
  }
  w.EndArray();
}

void Method(Writer& w, const IModeProcessor& m) {
  const std::string_view code = m.Code();
  w.StartObject();
  Key(w, "Name");
  Str(w, code);
  Key(w, "Description");
  Str(w, m.Description());
  Key(w, "MaxEpisodes");
  w.Int(m.MaxEpisodes());
  Key(w, "HideSpellOutput");
  // The flag is only reported: the spell's output fields are listed below whatever its value.
  w.Bool(m.HideSpellOutput());

  // The only input spell field is the spell's "Id".
  Key(w, "InputSpellFields");
  w.StartArray();
  w.StartObject();
  FieldHead(w, "Id", "string");
  Properties(w, code, "Id");
  w.EndObject();
  w.EndArray();

  Key(w, "InputEpisodeFields");
  w.StartArray();
  w.StartObject();
  FieldHead(w, "Id", "string");
  // Written out here for the episode's Id, whereas the spell's Id above takes its properties from
  // ItemProperties.
  Key(w, "required");
  Str(w, "true");
  w.EndObject();
  InputFields(w, code, m.InputEpisodeFields());
  w.EndArray();

  Key(w, "OutputSpellFields");
  OutputFields(w, m.OutputSpellFields());
  Key(w, "OutputEpisodeFields");
  OutputFields(w, m.OutputEpisodeFields());
  w.EndObject();
}

}  // namespace

std::int32_t WriteSchema(const MethodRegistry& registry, char* buffer, std::uint64_t capacity) {
  // A null buffer is a request for the length only.
  OutputSink sink(buffer, buffer == nullptr ? 0 : capacity);
  Writer w(sink);
  w.StartObject();
  Key(w, "SchemaHeader");
  w.StartObject();
  Key(w, "Format");
  Str(w, "SpellEpisode");
  Key(w, "Version");
  Str(w, "1.4");
  w.EndObject();
  Key(w, "SpellEpisode");
  w.StartObject();
  Key(w, "Modes");
  w.StartArray();
  // Walking the table rather than the registry fixes the order of the modes, and a method the
  // registry holds under a code absent from the table would not be listed.
  for (const MethodDefinition& method : kMethodTable) {
    auto it = registry.find(std::string_view(method.code));
    if (it != registry.end()) Method(w, *it->second);
  }
  w.EndArray();
  w.EndObject();
  w.EndObject();
  sink.Terminate();
  return sink.Result();
}

}  // namespace velmar
