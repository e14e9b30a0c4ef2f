/*
 * Streams a grouped spell as JSON members in one forward pass: the spell's flag, errors and
 * fields, then the same for each episode. The field lists in ResponseFields decide how much is
 * written: without them only flags, errors and episode Ids appear. Items pass through WriteItem,
 * which leaves out what a record does not hold, so a missing item gives no key rather than an
 * empty value.
 */
#include "plugin/response_writer.h"

#include <string_view>

#include "refdata/item_kind.h"

namespace velmar {
namespace {

void String(JsonWriter& w, std::string_view s) { w.String(s); }

void Key(JsonWriter& w, std::string_view s) { w.Key(s); }

// An item is written only when the catalogue knows its kind and the record holds it in the
// map that kind names; nothing is created by looking.
void WriteItem(JsonWriter& w, const DataRecord& record, ItemName name, std::int32_t kind) {
  switch (kind) {
    case kKindSingle:
      if (const std::string* value = record.FindItem(name)) {
        Key(w, name);
        String(w, *value);
      }
      break;
    case kKindList:
      if (const std::vector<std::string>* values = record.FindList(name)) {
        Key(w, name);
        w.StartArray();
        for (const std::string& v : *values) String(w, v);
        w.EndArray();
      }
      break;
    default:
      break;
  }
}

void WriteItem(JsonWriter& w, const DataRecord& record, ItemName name) {
  // Names from the request's extra lists come without a kind, so it is looked up here; a FieldList
  // already carries the kind beside each name.
  WriteItem(w, record, name, ItemKind(name));
}

void WriteFields(JsonWriter& w, const DataRecord& record, const FieldList& names) {
  for (std::size_t i = 0; i < names.size(); ++i) WriteItem(w, record, names.item(i), names.kind(i));
}

void WriteExtra(JsonWriter& w, const DataRecord& record, const rapidjson::Value* extra) {
  if (extra == nullptr || !extra->IsArray()) return;
  for (const auto& name : extra->GetArray()) {
    if (name.IsString()) WriteItem(w, record, std::string_view(name.GetString(), name.GetStringLength()));
  }
}

// `section` is the list the errors stand in; an error's own section is written only when it
// differs from that.
void WriteErrors(JsonWriter& w, const DataRecord& record, std::int32_t section) {
  // A record without errors gets no "Errors" key at all, not an empty array.
  if (record.errors.empty()) return;
  Key(w, "Errors");
  w.StartArray();
  for (const GroupingError& e : record.errors) {
    // For this code the value holds the message itself. It is therefore written as "Message", and
    // "Value" and "Index" stay as empty strings so that each error has the same four leading keys.
    const bool own_text = e.code == kMsgOwnText;
    w.StartObject();
    Key(w, "Field");
    String(w, e.field);
    Key(w, "Message");
    String(w, own_text ? std::string_view(e.value) : MessageText(e.code));
    Key(w, "Value");
    String(w, own_text ? std::string_view() : std::string_view(e.value));
    Key(w, "Index");
    String(w, own_text ? std::string_view() : std::string_view(e.index));
    const std::string_view text = SectionText(e.section);
    // An error marked kSectionSpell gets no "Section" in the spell's list but does get one in an
    // episode's list, provided SectionText has a text for it.
    if (!text.empty() && e.section != section) {
      Key(w, "Section");
      String(w, text);
    }
    w.EndObject();
  }
  w.EndArray();
}

}  // namespace

void WriteResponseMembers(JsonWriter& w, const SpellData& spell, const ResponseFields& fields) {
  Key(w, "Success");
  w.Bool(spell.spell.valid);
  WriteErrors(w, spell.spell, kSectionSpell);
  if (fields.spell_fields != nullptr) {
    // The Id is taken from the spell's own record, while the fields below come from spell_output,
    // which ReadSpell first points at that same record but which may point elsewhere after
    // grouping.
    WriteItem(w, spell.spell, "Id");
    WriteFields(w, *spell.spell_output, *fields.spell_fields);
    WriteExtra(w, *spell.spell_output, fields.extra_spell);
  }
  Key(w, "Episodes");
  w.StartArray();
  // Runs whether or not the method succeeded, so each episode read from the request is answered in
  // order, with its Id when it has one.
  for (const DataRecord& episode : spell.episodes) {
    w.StartObject();
    WriteItem(w, episode, "Id");
    Key(w, "Success");
    w.Bool(episode.valid);
    WriteErrors(w, episode, kSectionEpisode);
    if (fields.episode_fields != nullptr) {
      WriteFields(w, episode, *fields.episode_fields);
      WriteExtra(w, episode, fields.extra_episode);
    }
    w.EndObject();
  }
  w.EndArray();
}

}  // namespace velmar
