// The in-memory form of one request: records of items and lists, and their errors.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "record/grouping_error.h"
#include "record/name_map.h"
#include "record/resolved_codes.h"

namespace velmar {

class Trace;

// Item name to its one value, ordered byte-wise by name; looked up by string_view.
using DataItemMap = NameMap<std::string>;

// Item name to its ordered values, ordered byte-wise by name.
using DataListMap = NameMap<std::vector<std::string>>;

// The data of one spell or one episode.
struct DataRecord {
  bool valid = false;                  // written as "Success"
  std::vector<GroupingError> errors;   // in the order they were added
  DataItemMap items;                   // single-valued items, input and derived
  DataListMap lists;                   // list items, input and derived
  // Where the explain trace of this request goes; not owned. Null, and nothing traced,
  // unless VelmarExplain asked for one.
  Trace* trace = nullptr;
  // The ids of the lists' values in the code tables' SymbolTable, resolved on first use.
  mutable ResolvedCodes resolved;

  // `values` (one of this record's lists) with their ids in `symbols`; see ResolvedCodes
  // for how long the answer describes them.
  ResolvedList Resolve(const std::vector<std::string>& values, const SymbolTable* symbols) const {
    return ResolvedList(values, resolved.Resolve(values, symbols), symbols);
  }

  // Reading a single-valued item that is absent creates it with an empty value.
  std::string& Item(ItemName name);
  // Set (overwrite) and insert (keep a value already present) of a single-valued item.
  // Both report the write to the trace, when there is one.
  void SetItem(ItemName name, std::string_view value);
  void InsertItem(ItemName name, std::string_view value);
  // The value of `name`, or nullptr when absent; never creates the item. In line: stages
  // and rules find items by the hundred a request.
  const std::string* FindItem(ItemName name) const {
    auto it = items.find(name);
    return it == items.end() ? nullptr : &it->second;
  }
  const std::vector<std::string>* FindList(ItemName name) const {
    auto it = lists.find(name);
    return it == lists.end() ? nullptr : &it->second;
  }
  std::vector<std::string>* FindList(ItemName name) {
    auto it = lists.find(name);
    return it == lists.end() ? nullptr : &it->second;
  }
};

// One parsed request, owned by Process for the duration of the call.
struct SpellData {
  DataRecord spell;
  // The record whose items are written as the spell's output items. Points at `spell` when
  // built; a mode processor may point it at one of `episodes` (which never reallocates
  // after the request has been read).
  DataRecord* spell_output = &spell;
  std::vector<DataRecord> episodes;   // request order
  // Filled by the admitted patient care spell stage; non-owning, into `episodes`.
  std::vector<DataRecord*> episode_refs;

  SpellData() = default;
  SpellData(const SpellData&) = delete;
  SpellData& operator=(const SpellData&) = delete;
};

}  // namespace velmar
