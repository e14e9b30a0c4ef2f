// The two kinds of named code table: sets of allowed values (ValidationLists.csv.enc) and
// code-to-number lists (Lists.csv.enc). Both are keyed by the SymbolId of the code in the
// SymbolTable of their reference set, so that a code already resolved to its id is looked
// up with integers; a lookup by text resolves the text first and never builds a string.
//
// A table loaded with its reference set keys by that set's SymbolTable, which must outlive
// it. A table built in memory from texts (CodeList{{"A01", 1}}) keeps a SymbolTable of its
// own. Only read once built: safe for concurrent use.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "refdata/code_list_index.h"
#include "refdata/short_text_set.h"
#include "refdata/symbol_table.h"

namespace velmar {

// The SymbolTable and CodeListIndex of a list or set built in memory (code_list.cc).
struct OwnCodeTables;

// Code to number. For the sum rules the number is an amount to add, for the nested rule a
// tag (1 a main code, 2, 3, ... the kinds of supplementary code); -1 when the file gave a
// blank or invalid number. Codes are compared exactly (case-sensitive, untrimmed). The
// numbers live in a CodeListIndex shared by all the lists of a reference set; the list
// keeps its place in it and its codes.
class CodeList {
 public:
  // An empty list, which holds no code.
  CodeList() = default;
  // A list built in memory, keyed by a SymbolTable (and an index) of its own. A code given
  // twice keeps its last number.
  CodeList(std::initializer_list<std::pair<std::string_view, std::int32_t>> entries);
  // A list of a reference set, keyed by `symbols`, holding what `index` holds for list
  // number `list`: `codes`, in ascending id order. `symbols` and `index` are not owned and
  // must outlive the list.
  CodeList(const SymbolTable& symbols, const CodeListIndex& index, std::uint32_t list,
           std::vector<SymbolId> codes)
      : symbols_(&symbols), index_(&index), list_(list), codes_(std::move(codes)) {}

  // The number of `code`, or nullptr when the list does not hold it. The pointer stays
  // valid as long as the list's index does.
  const std::int32_t* Find(SymbolId code) const {
    return index_ == nullptr ? nullptr : index_->Find(list_, code);
  }
  const std::int32_t* Find(std::string_view code) const {
    return symbols_ == nullptr ? nullptr : Find(symbols_->Find(code));
  }
  bool Contains(SymbolId code) const { return Find(code) != nullptr; }
  bool Contains(std::string_view code) const { return Find(code) != nullptr; }

  // The table the list's ids are of; null for a list built empty.
  const SymbolTable* symbols() const { return symbols_; }
  std::size_t size() const { return codes_.size(); }
  bool empty() const { return codes_.empty(); }

  // Calls f(code text, number) for every code, in the order of their ids.
  template <typename F>
  void ForEach(F&& f) const {
    for (SymbolId code : codes_) f(symbols_->Text(code), *Find(code));
  }

  // The same codes with the same numbers, whatever the tables the two are keyed by.
  friend bool operator==(const CodeList& a, const CodeList& b);

 private:
  std::shared_ptr<const OwnCodeTables> own_;  // set for a list built in memory
  const SymbolTable* symbols_ = nullptr;
  const CodeListIndex* index_ = nullptr;
  std::uint32_t list_ = 0;
  std::vector<SymbolId> codes_;
};

// A set of allowed values, compared exactly (case-sensitive, untrimmed), kept like the
// lists: its place in a CodeListIndex of the reference set's sets, and its values.
class CodeSet {
 public:
  CodeSet() = default;
  // A set built in memory, keyed by a SymbolTable (and an index) of its own.
  CodeSet(std::initializer_list<std::string_view> values);
  // A set of a reference set; as for CodeList.
  CodeSet(const SymbolTable& symbols, const CodeListIndex& index, std::uint32_t set,
          std::vector<SymbolId> values)
      : symbols_(&symbols), index_(&index), set_(set), values_(std::move(values)),
        short_(ShortTable(symbols, values_)) {}

  bool Contains(SymbolId value) const {
    return index_ != nullptr && index_->Find(set_, value) != nullptr;
  }
  // A set of a few short values answers from its own table (ShortTextSet), with the same
  // answer the SymbolTable would give.
  bool Contains(std::string_view value) const {
    if (short_.held()) return short_.Contains(value);
    return symbols_ != nullptr && Contains(symbols_->Find(value));
  }

  const SymbolTable* symbols() const { return symbols_; }
  std::size_t size() const { return values_.size(); }
  bool empty() const { return values_.empty(); }

  // Calls f(value text) for every value, in the order of their ids.
  template <typename F>
  void ForEach(F&& f) const {
    for (SymbolId value : values_) f(symbols_->Text(value));
  }

  friend bool operator==(const CodeSet& a, const CodeSet& b);

 private:
  std::shared_ptr<const OwnCodeTables> own_;  // set for a set built in memory
  const SymbolTable* symbols_ = nullptr;
  const CodeListIndex* index_ = nullptr;
  std::uint32_t set_ = 0;
  std::vector<SymbolId> values_;
  ShortTextSet short_;  // held for a set of a few short values

  static ShortTextSet ShortTable(const SymbolTable& symbols, const std::vector<SymbolId>& values);
};

// Whether `value` is in `set`.
inline bool Contains(const CodeSet& set, std::string_view value) { return set.Contains(value); }
inline bool Contains(const CodeSet& set, SymbolId value) { return set.Contains(value); }

// Whether `code` is a key of `list`.
inline bool Contains(const CodeList& list, std::string_view code) {
  return list.Find(code) != nullptr;
}
inline bool Contains(const CodeList& list, SymbolId code) { return list.Find(code) != nullptr; }

// The number of `code` in `list`, or nullptr when the list does not hold it. The pointer
// stays valid as long as the list does.
inline const std::int32_t* FindNumber(const CodeList& list, std::string_view code) {
  return list.Find(code);
}
inline const std::int32_t* FindNumber(const CodeList& list, SymbolId code) {
  return list.Find(code);
}

}  // namespace velmar
