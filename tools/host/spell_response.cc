/*
 * Turns the library's JSON answer for one spell into rows of text cells, one row per episode. The
 * constructor fixes the column order: episode items, with a description after HRG if asked for,
 * then spell items, the validity flags and the errors. Read and ErrorCells fill cells by counting
 * through that same order, so a change to one has to be made in all three. Spell cells and spell
 * errors are worked out once and repeated on each usable episode's row, while an answer that
 * cannot be used still gives a full set of rows that carry a message.
 */
#include "host/spell_response.h"

#include <algorithm>

#include <rapidjson/document.h>

namespace velmar::host {
namespace {

using rapidjson::Value;

// The view points into the parsed document and lasts only as long as it does. Anything but a
// string reads as empty.
std::string_view Text(const Value& value) {
  return value.IsString() ? std::string_view(value.GetString(), value.GetStringLength()) : std::string_view();
}

// An item's cell: a string as it stands, a list's values joined by ";", else empty.
void WriteItem(const Value* value, std::string& cell) {
  cell.clear();
  if (value == nullptr) return;
  if (value->IsString()) {
    cell.assign(Text(*value));
    return;
  }
  if (value->IsArray()) {
    // A flag and not cell.empty() decides on the separator, so an empty or non-string element
    // keeps its place: ["A","","B"] becomes "A;;B".
    bool first = true;
    for (const Value& element : value->GetArray()) {
      if (!first) cell.push_back(';');
      first = false;
      cell += Text(element);
    }
  }
}

std::string Item(const Value& record, const SchemaField& field) {
  // StringRef wraps the name without copying it, which is enough for a lookup.
  const auto found = record.FindMember(rapidjson::StringRef(field.name.data(), field.name.size()));
  std::string cell;
  WriteItem(found == record.MemberEnd() ? nullptr : &found->value, cell);
  return cell;
}

bool IsTrue(const Value* value) { return value != nullptr && value->IsBool() && value->GetBool(); }

bool Valid(const Value& record) {
  const auto found = record.FindMember("Success");
  return IsTrue(found == record.MemberEnd() ? nullptr : &found->value);
}

// The shown position of a list index: `position`'s, else index + 1. An index that is not a
// number is shown as it stands.
std::string Shown(std::string_view index, const std::function<std::size_t(std::size_t)>& position) {
  std::size_t value = 0;
  for (char c : index) {
    // The limit is tested before multiplying, so `value` stays under about ten times 2^48 and
    // cannot overflow 64 bits. Longer digit strings are returned as they stand, as is text such as
    // "x1".
    if (c < '0' || c > '9' || value > (std::size_t{1} << 48)) return std::string(index);
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  return std::to_string(position ? position(value) : value + 1);
}

// Appends one entry per error object to `text`, with " | " between entries, including any already
// there. Field "F", Index "2", Message "bad" and Value "Z" give "F[3]: bad: Z" when no position
// function is given. Elements that are not objects are skipped.
void AppendErrors(const Value* errors, const char* prefix, std::string& text,
                  const std::function<std::size_t(std::string_view, std::size_t)>& position) {
  if (errors == nullptr || !errors->IsArray()) return;
  for (const Value& error : errors->GetArray()) {
    if (!error.IsObject()) continue;
    auto member = [&](const char* name) {
      const auto at = error.FindMember(name);
      return at == error.MemberEnd() ? std::string_view() : Text(at->value);
    };
    if (!text.empty()) text += " | ";
    text += prefix;
    text += member("Field");
    // Members are read through Text, so an Index held as a JSON number counts as absent and no
    // brackets are written.
    if (const std::string_view index = member("Index"); !index.empty()) {
      const std::string_view field = member("Field");
      std::function<std::size_t(std::size_t)> at;
      // The wrapper binds the field's name, as Shown passes on only the index. It captures by
      // reference and is used within this block.
      if (position) at = [&](std::size_t i) { return position(field, i); };
      text += "[";
      text += Shown(index, at);
      text += "]";
    }
    text += ": ";
    text += member("Message");
    if (const std::string_view value = member("Value"); !value.empty()) {
      text += ": ";
      text += value;
    }
  }
}

void AppendErrors(const Value& record, const char* prefix, std::string& text,
                  const std::function<std::size_t(std::string_view, std::size_t)>& position) {
  const auto found = record.FindMember("Errors");
  AppendErrors(found == record.MemberEnd() ? nullptr : &found->value, prefix, text, position);
}

}  // namespace

ResponseColumns::ResponseColumns(const MethodSchema& method, bool hrg_description)
    : episode_items_(method.output_episode_fields), spell_valid_(!method.hide_spell_output) {
  if (!method.hide_spell_output) spell_items_ = method.output_spell_fields;
  for (std::size_t i = 0; i < episode_items_.size(); ++i) {
    names_.push_back(episode_items_[i].name);
    // Only the first item named HRG gets a description column, since description_after_ holds a
    // single place.
    if (hrg_description && episode_items_[i].name == "HRG" && description_after_ == kNoDescription) {
      description_after_ = i;
      names_.push_back(kHrgDescriptionColumn);
    }
  }
  for (const SchemaField& field : spell_items_) names_.push_back("Spell_" + field.name);
  // Each name maps to a list of slots, because items may share a name, and one may itself be
  // called "Success" or "Errors". Such a member then fills both its item's column and the flag or
  // error column.
  for (std::size_t i = 0; i < episode_items_.size(); ++i) episode_slots_[episode_items_[i].name].push_back(i);
  episode_slots_["Success"].push_back(episode_items_.size() + kSuccessSlot);
  episode_slots_["Errors"].push_back(episode_items_.size() + kErrorsSlot);
  names_.push_back("Valid");
  if (spell_valid_) names_.push_back("Spell_Valid");
  names_.push_back("Errors");
}

void ResponseColumns::ErrorCells(const std::string& message, std::vector<std::string>& cells) const {
  cells.assign(names_.size(), std::string());
  // Counts the columns ahead of "Valid". With five episode items, three spell items and a
  // description, `at` starts at 9, so a shown Spell_Valid is cell 10 and the message goes into
  // cell 11, the last one.
  std::size_t at = episode_items_.size() + spell_items_.size() + (description_after_ != kNoDescription ? 1 : 0);
  cells[at++] = "false";
  if (spell_valid_) cells[at++] = "false";
  cells[at] = message;
}

void ResponseColumns::Read(std::string_view response, std::size_t episodes,
                           std::vector<std::vector<std::string>>& rows, const ListPosition& position,
                           const HrgDescriber& describe) const {
  const ParsedJson answer(response);
  Read(answer, episodes, rows, position, describe);
}

void ResponseColumns::Read(const ParsedJson& answer, std::size_t episodes,
                           std::vector<std::vector<std::string>>& rows, const ListPosition& position,
                           const HrgDescriber& describe) const {
  rows.resize(episodes);
  const rapidjson::Document& document = answer.document();
  const Value* list = nullptr;
  if (answer.object()) {
    const auto found = document.FindMember("Episodes");
    // Rows are paired with episodes by place alone, so a list of another length cannot be matched
    // up and the whole answer is treated as unusable.
    if (found != document.MemberEnd() && found->value.IsArray() && found->value.Size() == episodes) {
      list = &found->value;
    }
  }
  if (list == nullptr) {
    const std::string_view response = answer.text();
    // The message quotes at most the first 200 bytes of the answer, with "..." when more follows.
    const std::string message = "no usable response from the library: " +
                                std::string(response.substr(0, 200)) + (response.size() > 200 ? "..." : "");
    for (auto& row : rows) ErrorCells(message, row);
    return;
  }
  std::vector<std::string> spell_cells;
  for (const SchemaField& field : spell_items_) spell_cells.push_back(Item(document, field));
  const bool spell_valid = Valid(document);
  std::string spell_errors;
  // No position function is passed, so list indexes in spell errors are shown as index + 1.
  AppendErrors(document, "spell: ", spell_errors, {});

  // Each episode's members are looked up once, by name: slot i holds the first member of
  // episode item i's name (as FindMember finds it), then "Success" and "Errors".
  std::vector<const Value*> slots(episode_items_.size() + kSlotsAfterItems);
  for (std::size_t i = 0; i < episodes; ++i) {
    const Value& episode = (*list)[static_cast<rapidjson::SizeType>(i)];
    std::vector<std::string>& cells = rows[i];
    if (!episode.IsObject()) {
      // One bad element costs only its own row; the episodes after it are still read.
      ErrorCells("no usable response from the library for this episode", cells);
      continue;
    }
    // The slots are shared by all episodes, so they are cleared first; otherwise a member this
    // episode lacks would show the value of an earlier one.
    std::fill(slots.begin(), slots.end(), nullptr);
    for (const auto& member : episode.GetObject()) {
      const auto found =
          episode_slots_.find(std::string_view(member.name.GetString(), member.name.GetStringLength()));
      if (found == episode_slots_.end()) continue;
      for (const std::size_t slot : found->second) {
        // The first member of a name wins, so a repeat later in the episode is ignored.
        if (slots[slot] == nullptr) slots[slot] = &member.value;
      }
    }
    // Resizing keeps old text in a reused row, so each cell has to be assigned or cleared below,
    // even when its item is missing.
    cells.resize(names_.size());
    std::size_t at = 0;
    for (std::size_t f = 0; f < episode_items_.size(); ++f) {
      WriteItem(slots[f], cells[at++]);
      if (f == description_after_) {
        // The cells have their full number already, so this reference stays valid while the next
        // cell is written. An empty HRG is not passed to `describe`.
        const std::string& hrg = cells[at - 1];
        cells[at++] = describe && !hrg.empty() ? describe(hrg) : std::string();
      }
    }
    for (const std::string& cell : spell_cells) cells[at++] = cell;
    // "true" needs a JSON true: a missing "Success", or one given as a string or a number, counts
    // as "false".
    cells[at++] = IsTrue(slots[episode_items_.size() + kSuccessSlot]) ? "true" : "false";
    if (spell_valid_) cells[at++] = spell_valid ? "true" : "false";
    std::string& errors = cells[at];
    errors.clear();
    std::function<std::size_t(std::string_view, std::size_t)> where;
    // Adds the episode's index, from 0, to the field and list index, so the caller can find the
    // row that the error belongs to.
    if (position) where = [&](std::string_view field, std::size_t index) { return position(i, field, index); };
    AppendErrors(slots[episode_items_.size() + kErrorsSlot], "", errors, where);
    // The spell's errors follow the episode's own, so each usable row shows them even when its
    // episode has none.
    if (!spell_errors.empty()) errors += (errors.empty() ? "" : " | ") + spell_errors;
  }
}

}  // namespace velmar::host
