// The names of the items a method reads or writes, in the schema's order. Each name keeps
// what writing its item needs, worked out once when the list is made: the name's hash and
// its kind in the catalogue, so that a response hashes and looks up no field name.
// A value type; constant once made, so safe to read from many threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "refdata/item_kind.h"
#include "refdata/item_name.h"

namespace velmar {

class FieldList {
 public:
  using value_type = std::string;
  using const_iterator = std::vector<std::string>::const_iterator;
  using iterator = const_iterator;

  FieldList() = default;
  FieldList(std::initializer_list<std::string_view> names) : FieldList(names.begin(), names.end()) {}
  template <typename Iterator>
  FieldList(Iterator first, Iterator last) {
    for (; first != last; ++first) Add(*first);
  }

  const_iterator begin() const { return names_.begin(); }
  const_iterator end() const { return names_.end(); }
  std::size_t size() const { return names_.size(); }
  bool empty() const { return names_.empty(); }
  const std::string& operator[](std::size_t i) const { return names_[i]; }

  // The name at `i` with its hash, valid while the list is, and its ItemKind.
  ItemName item(std::size_t i) const { return ItemName(names_[i], hashes_[i]); }
  std::int32_t kind(std::size_t i) const { return kinds_[i]; }

  // The same names in the same order.
  friend bool operator==(const FieldList& a, const FieldList& b) { return a.names_ == b.names_; }
  friend bool operator==(const FieldList& a, const std::vector<std::string>& names) { return a.names_ == names; }

 private:
  void Add(std::string_view name) {
    names_.emplace_back(name);
    hashes_.push_back(ItemName::Hash(name));
    kinds_.push_back(ItemKind(name));
  }

  std::vector<std::string> names_;
  std::vector<std::uint32_t> hashes_;
  std::vector<std::int32_t> kinds_;
};

}  // namespace velmar
