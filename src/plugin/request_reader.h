// Turns a parsed request's "Spell" object into a SpellData. The catalogue is not consulted:
// strings go to a record's items and arrays to its lists, whatever their names.
#pragma once

#include <rapidjson/document.h>

#include "record/data_record.h"

namespace velmar {

// Reads the members of `spell` (a JSON object) into `out`: every member whose name begins
// with "Episodes" and holds an array appends one episode per element (an element that is not
// an object becomes an episode without items, so that it is still answered); a member of
// that name that is not an array is ignored; every other member is a spell-level item.
// Iterates over one level only, never recursing over the request.
void ReadSpell(const rapidjson::Value& spell, SpellData& out);

// Reads the data-item members of `object` into `record`: a string is stored under its name
// (the last of duplicate names wins), an array appends its string elements to the list of
// that name (creating the list even when it is empty), anything else is ignored.
void ReadItems(const rapidjson::Value& object, DataRecord& record);

}  // namespace velmar
