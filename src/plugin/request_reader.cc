/*
 * Sorts the members of a spell into the records of a SpellData by the JSON type of each value,
 * making one pass over the spell and one over each episode. ReadSpell sends episode arrays to new
 * records and everything else to the spell's own record; both ways end in ReadItem.
 */
#include "plugin/request_reader.h"

#include <string_view>

namespace velmar {
namespace {

std::string_view View(const rapidjson::Value& v) {
  return {v.GetString(), v.GetStringLength()};
}

bool IsEpisodesMember(std::string_view name) {
  constexpr std::string_view kPrefix = "Episodes";
  // substr stops at the end of a short name, so "Episode" compares unequal without a length check,
  // while "Episodes2" matches.
  return name.substr(0, kPrefix.size()) == kPrefix;
}

void ReadItem(std::string_view name, const rapidjson::Value& value, DataRecord& record) {
  if (value.IsString()) {
    auto [it, added] = record.items.try_emplace(name, View(value));
    // try_emplace leaves an existing entry alone, so a repeated name needs this assignment for the
    // later value to win.
    if (!added) it->second.assign(View(value));
  } else if (value.IsArray()) {
    // Finds the list or creates it, so a repeated name extends it: ["x"] and then ["y", 3] give x,
    // y.
    auto it = record.lists.try_emplace(name).first;
    it->second.reserve(it->second.size() + value.Size());
    for (const auto& element : value.GetArray()) {
      if (element.IsString()) it->second.emplace_back(View(element));
    }
  }
}

}  // namespace

void ReadItems(const rapidjson::Value& object, DataRecord& record) {
  for (const auto& member : object.GetObject()) ReadItem(View(member.name), member.value, record);
}

void ReadSpell(const rapidjson::Value& spell, SpellData& out) {
  for (const auto& member : spell.GetObject()) {
    const std::string_view name = View(member.name);
    if (!IsEpisodesMember(name)) {
      ReadItem(name, member.value, out.spell);
      continue;
    }
    if (!member.value.IsArray()) continue;
    out.episodes.reserve(out.episodes.size() + member.value.Size());
    for (const auto& element : member.value.GetArray()) {
      DataRecord& episode = out.episodes.emplace_back();
      if (element.IsObject()) ReadItems(element, episode);
    }
  }
  // Points into `out` itself, so it holds only while `out` stays where it is.
  out.spell_output = &out.spell;
}

}  // namespace velmar
