// Reads a grouping response back into cells, one row per episode: the method's output items
// at episode level, then at spell level (repeated on every row of the spell), the valid
// flags and one text of all errors. The layout is taken from the method's schema.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/method_schema.h"
#include "host/parsed_json.h"

namespace velmar::host {

// The position a list item's error shows, as the user counts the values: `index` is the
// library's ("Index", counted from 0) in the list `field` of episode `episode` (counted from
// 0). Without one, positions are counted from 1 (index + 1).
using ListPosition = std::function<std::size_t(std::size_t episode, std::string_view field, std::size_t index)>;

// The description of an HRG (PluginHost::HrgDescription); empty when there is none.
using HrgDescriber = std::function<std::string(std::string_view hrg)>;

// The column of the episode HRG's description, when asked for.
inline constexpr char kHrgDescriptionColumn[] = "HRG_Description";

class ResponseColumns {
 public:
  // Episode columns are named as the items ("HRG"), spell columns "Spell_" and the item
  // ("Spell_HRG"), then "Valid", "Spell_Valid" and "Errors". A method that asks hosts to
  // hide its spell output (HideSpellOutput) gets no spell columns and no "Spell_Valid".
  // With `hrg_description`, "HRG_Description" follows the episode "HRG" column (for a
  // method whose episodes have one).
  explicit ResponseColumns(const MethodSchema& method, bool hrg_description = false);

  const std::vector<std::string>& names() const { return names_; }

  // Fills `rows` with `episodes` rows of names().size() cells from `response`. A list item
  // is written as its values joined by ";"; an item the response does not hold as an empty
  // cell; the valid flags as "true" or "false". The errors cell holds the row's episode
  // errors, then the spell's errors prefixed "spell: ", joined by " | ", each written
  // "Field[N]: Message: Value" (N and value only when not empty), N the position of a list
  // item's value: the episode's by `position`, the spell's counted from 1. A response that
  // cannot be read, or that answers a different number of episodes, gives every row the
  // error cells of ErrorCells().
  // The "HRG_Description" cell holds `describe`'s answer for the row's HRG (empty without
  // `describe`, or for an empty HRG).
  void Read(std::string_view response, std::size_t episodes, std::vector<std::vector<std::string>>& rows,
            const ListPosition& position = {}, const HrgDescriber& describe = {}) const;
  // The same, of an answer already parsed (for a host that reads it for more than its cells).
  void Read(const ParsedJson& answer, std::size_t episodes, std::vector<std::vector<std::string>>& rows,
            const ListPosition& position = {}, const HrgDescriber& describe = {}) const;

  // The cells of a row that has no response: empty items, both valid flags "false" and
  // `message` in the errors cell.
  void ErrorCells(const std::string& message, std::vector<std::string>& cells) const;

 private:
  static constexpr std::size_t kNoDescription = static_cast<std::size_t>(-1);
  // The slots after the episode items' in Read()'s lookup of an episode's members.
  static constexpr std::size_t kSuccessSlot = 0;
  static constexpr std::size_t kErrorsSlot = 1;
  static constexpr std::size_t kSlotsAfterItems = 2;
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
  };
  std::vector<SchemaField> episode_items_;
  std::size_t description_after_ = kNoDescription;  // the episode item "HRG"'s index
  std::vector<SchemaField> spell_items_;
  bool spell_valid_ = false;
  std::vector<std::string> names_;
  // A member name -> the slots it fills: the indices in episode_items_ of the items of that
  // name, and episode_items_.size() + kSuccessSlot or + kErrorsSlot for "Success", "Errors".
  std::unordered_map<std::string, std::vector<std::size_t>, NameHash, std::equal_to<>> episode_slots_;
};

}  // namespace velmar::host
