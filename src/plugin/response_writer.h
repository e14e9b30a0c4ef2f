// Writes the response document of one request through an OutputSink.
#pragma once

#include <rapidjson/document.h>

#include "plugin/json_writer.h"
#include "plugin/output_sink.h"
#include "record/data_record.h"
#include "record/mode_processor.h"

namespace velmar {


// What the response carries beyond the records' flags and errors.
struct ResponseFields {
  // Both null unless the method was found and its Group returned true; then the method's
  // lists, which outlive the call.
  const FieldList* spell_fields = nullptr;
  const FieldList* episode_fields = nullptr;
  // The request's "ExtraSpellItems" and "ExtraEpisodeItems" members, or null. Non-arrays
  // and non-string elements are skipped.
  const rapidjson::Value* extra_spell = nullptr;
  const rapidjson::Value* extra_episode = nullptr;
};

// Writes the members of the response object in their fixed order. The caller has opened
// the object and closes it.
void WriteResponseMembers(JsonWriter& writer, const SpellData& spell, const ResponseFields& fields);

}  // namespace velmar
