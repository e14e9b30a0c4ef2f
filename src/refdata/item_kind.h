// The kind of every data item name the plug-in reads, derives or writes: a single value or
// a list of values, which says which map of a record holds the item. Part of the data item
// catalogue (items/data_item_catalogue.h), kept here because the rules take the kind of the
// item they read when the reference data is loaded. Built by static initialisation when the
// library loads and constant afterwards: safe for concurrent use.
#pragma once

#include <cstdint>
#include <string_view>

#include "refdata/item_name.h"

namespace velmar {

enum ItemKindValue : std::int32_t { kKindUnknown = 0, kKindSingle = 1, kKindList = 2 };

// 1 single value, 2 list, 0 not catalogued. Names are case-sensitive.
std::int32_t ItemKind(ItemName name);

}  // namespace velmar
