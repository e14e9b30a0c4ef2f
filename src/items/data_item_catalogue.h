// What the plug-in knows of every data item name: its kind, and the properties it publishes
// to hosts. Built by static initialisation when the library loads; constant afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmar {

enum ItemKindValue : std::int32_t { kKindUnknown = 0, kKindSingle = 1, kKindList = 2 };

// (property name, value), for example ("default", "25").
using ItemProperty = std::pair<std::string, std::string>;
using ItemPropertyList = std::vector<ItemProperty>;

// 1 single value, 2 list, 0 not catalogued. Names are case-sensitive.
std::int32_t ItemKind(std::string_view name);

// The properties of `name` within `method` (the method's own list replaces the general one
// whole), or nullptr when neither table holds the name.
const ItemPropertyList* ItemProperties(std::string_view method, std::string_view name);

}  // namespace velmar
