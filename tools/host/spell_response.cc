#include "host/spell_response.h"

#include <rapidjson/document.h>

#include "host/json_text.h"

namespace velmar::host {
namespace {

using rapidjson::Value;

std::string_view Text(const Value& value) {
  return value.IsString() ? std::string_view(value.GetString(), value.GetStringLength()) : std::string_view();
}

std::string Item(const Value& record, const SchemaField& field) {
  const auto found = record.FindMember(rapidjson::StringRef(field.name.data(), field.name.size()));
  if (found == record.MemberEnd()) return {};
  if (found->value.IsString()) return std::string(Text(found->value));
  std::string joined;
  if (found->value.IsArray()) {
    bool first = true;
    for (const Value& element : found->value.GetArray()) {
      if (!first) joined.push_back(';');
      first = false;
      joined += Text(element);
    }
  }
  return joined;
}

bool Valid(const Value& record) {
  const auto found = record.FindMember("Success");
  return found != record.MemberEnd() && found->value.IsBool() && found->value.GetBool();
}

// The shown position of a list index: `position`'s, else index + 1. An index that is not a
// number is shown as it stands.
std::string Shown(std::string_view index, const std::function<std::size_t(std::size_t)>& position) {
  std::size_t value = 0;
  for (char c : index) {
    if (c < '0' || c > '9' || value > (std::size_t{1} << 48)) return std::string(index);
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  return std::to_string(position ? position(value) : value + 1);
}

void AppendErrors(const Value& record, const char* prefix, std::string& text,
                  const std::function<std::size_t(std::string_view, std::size_t)>& position) {
  const auto found = record.FindMember("Errors");
  if (found == record.MemberEnd() || !found->value.IsArray()) return;
  for (const Value& error : found->value.GetArray()) {
    if (!error.IsObject()) continue;
    auto member = [&](const char* name) {
      const auto at = error.FindMember(name);
      return at == error.MemberEnd() ? std::string_view() : Text(at->value);
    };
    if (!text.empty()) text += " | ";
    text += prefix;
    text += member("Field");
    if (const std::string_view index = member("Index"); !index.empty()) {
      const std::string_view field = member("Field");
      std::function<std::size_t(std::size_t)> at;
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

}  // namespace

ResponseColumns::ResponseColumns(const MethodSchema& method, bool hrg_description)
    : episode_items_(method.output_episode_fields), spell_valid_(!method.hide_spell_output) {
  if (!method.hide_spell_output) spell_items_ = method.output_spell_fields;
  for (std::size_t i = 0; i < episode_items_.size(); ++i) {
    names_.push_back(episode_items_[i].name);
    if (hrg_description && episode_items_[i].name == "HRG" && description_after_ == kNoDescription) {
      description_after_ = i;
      names_.push_back(kHrgDescriptionColumn);
    }
  }
  for (const SchemaField& field : spell_items_) names_.push_back("Spell_" + field.name);
  names_.push_back("Valid");
  if (spell_valid_) names_.push_back("Spell_Valid");
  names_.push_back("Errors");
}

void ResponseColumns::ErrorCells(const std::string& message, std::vector<std::string>& cells) const {
  cells.assign(names_.size(), std::string());
  std::size_t at = episode_items_.size() + spell_items_.size() + (description_after_ != kNoDescription ? 1 : 0);
  cells[at++] = "false";
  if (spell_valid_) cells[at++] = "false";
  cells[at] = message;
}

void ResponseColumns::Read(std::string_view response, std::size_t episodes,
                           std::vector<std::vector<std::string>>& rows, const ListPosition& position,
                           const HrgDescriber& describe) const {
  rows.resize(episodes);
  rapidjson::Document document;
  const Value* list = nullptr;
  if (ParseJson(response, document) && document.IsObject()) {
    const auto found = document.FindMember("Episodes");
    if (found != document.MemberEnd() && found->value.IsArray() && found->value.Size() == episodes) {
      list = &found->value;
    }
  }
  if (list == nullptr) {
    const std::string message = "no usable response from the library: " +
                                std::string(response.substr(0, 200)) + (response.size() > 200 ? "..." : "");
    for (auto& row : rows) ErrorCells(message, row);
    return;
  }
  std::vector<std::string> spell_cells;
  for (const SchemaField& field : spell_items_) spell_cells.push_back(Item(document, field));
  const bool spell_valid = Valid(document);
  std::string spell_errors;
  AppendErrors(document, "spell: ", spell_errors, {});

  for (std::size_t i = 0; i < episodes; ++i) {
    const Value& episode = (*list)[static_cast<rapidjson::SizeType>(i)];
    std::vector<std::string>& cells = rows[i];
    cells.clear();
    if (!episode.IsObject()) {
      ErrorCells("no usable response from the library for this episode", cells);
      continue;
    }
    for (std::size_t f = 0; f < episode_items_.size(); ++f) {
      cells.push_back(Item(episode, episode_items_[f]));
      if (f == description_after_) {
        const std::string hrg = cells.back();
        cells.push_back(describe && !hrg.empty() ? describe(hrg) : std::string());
      }
    }
    cells.insert(cells.end(), spell_cells.begin(), spell_cells.end());
    cells.push_back(Valid(episode) ? "true" : "false");
    if (spell_valid_) cells.push_back(spell_valid ? "true" : "false");
    std::string errors;
    std::function<std::size_t(std::string_view, std::size_t)> at;
    if (position) at = [&](std::string_view field, std::size_t index) { return position(i, field, index); };
    AppendErrors(episode, "", errors, at);
    if (!spell_errors.empty()) errors += (errors.empty() ? "" : " | ") + spell_errors;
    cells.push_back(std::move(errors));
  }
}

}  // namespace velmar::host
