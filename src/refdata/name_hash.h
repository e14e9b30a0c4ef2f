// Hashing and equality for tables keyed by std::string that are looked up by
// std::string_view, so that a lookup never builds a string. Use both together with boost's
// compatible-key find: table.find(view, NameHash(), NameEqual()).
#pragma once

#include <cstddef>
#include <string_view>

#include <boost/container_hash/hash.hpp>

namespace velmar {

struct NameHash {
  std::size_t operator()(std::string_view s) const {
    return boost::hash_range(s.begin(), s.end());
  }
};

struct NameEqual {
  bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};

}  // namespace velmar
