/*
 * Copies the field names of a method's table row into its own lists, and keeps the reason when
 * Initialise fails.
 */
#include "record/mode_processor.h"

#include <utility>

namespace velmar {
namespace {

FieldList Names(std::span<const std::string_view> names) {
  return FieldList(names.begin(), names.end());
}

}  // namespace

void ModeProcessor::FillFieldLists() {
  output_spell_fields_ = Names(definition_.output_spell_fields);
  output_episode_fields_ = Names(definition_.output_episode_fields);
  // A span the row leaves out gives an empty list.
  input_spell_fields_ = Names(definition_.input_spell_fields);
  input_episode_fields_ = Names(definition_.input_episode_fields);
}

bool ModeProcessor::InitialiseFails(std::string why) {
  initialise_error_ = std::move(why);
  return false;
}

}  // namespace velmar
