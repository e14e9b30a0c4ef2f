// The two kinds of named code table: sets of allowed values (ValidationLists.csv.enc) and
// code-to-number lists (Lists.csv.enc), with lookups by string_view that never build a
// string.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <boost/unordered_map.hpp>
#include <boost/unordered_set.hpp>

#include "refdata/name_hash.h"

namespace velmar {

// A set of allowed values. Keys are compared exactly (case-sensitive, untrimmed).
using CodeSet = boost::unordered_set<std::string>;

// Code to number. For the sum rules the number is an amount to add, for the nested rule a
// tag (1 a main code, 2, 3, ... the kinds of supplementary code); -1 when the file gave a
// blank or invalid number.
using CodeList = boost::unordered_map<std::string, std::int32_t>;

// Whether `value` is in `set`.
inline bool Contains(const CodeSet& set, std::string_view value) {
  return set.find(value, NameHash(), NameEqual()) != set.end();
}

// Whether `code` is a key of `list`.
inline bool Contains(const CodeList& list, std::string_view code) {
  return list.find(code, NameHash(), NameEqual()) != list.end();
}

// The number of `code` in `list`, or nullptr when the list does not hold it. The pointer
// stays valid as long as the list does.
inline const std::int32_t* FindNumber(const CodeList& list, std::string_view code) {
  auto it = list.find(code, NameHash(), NameEqual());
  return it == list.end() ? nullptr : &it->second;
}

}  // namespace velmar
