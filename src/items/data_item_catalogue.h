// What the plug-in knows of every data item name: its kind (refdata/item_kind.h), and the
// properties it publishes to hosts. Built by static initialisation when the library loads
// and constant afterwards: safe for concurrent use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "refdata/item_kind.h"

namespace velmar {

// (property name, value), for example ("default", "25").
using ItemProperty = std::pair<std::string, std::string>;
using ItemPropertyList = std::vector<ItemProperty>;

// The properties of `name` within `method` (the method's own list replaces the general one
// whole), or nullptr when neither table holds the name.
const ItemPropertyList* ItemProperties(std::string_view method, std::string_view name);

}  // namespace velmar
