/*
 * Builds code lists and sets from in-memory texts and compares them by content. Both constructors
 * intern their texts into a private symbol table, index them as list 0, and aim the usual table
 * pointers at the result, so lookups work as for a reference set's tables. Equality goes through
 * texts, since ids from different symbol tables don't correspond.
 */
#include "refdata/code_list.h"

#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace velmar {

// Held through a shared_ptr, so copies of a list share one instance and their raw pointers into it
// stay valid.
struct OwnCodeTables {
  SymbolTable symbols;
  CodeListIndex index;
};

namespace {

// Tables of their own holding `entries` (code, number) as list 0; `ids` gets the codes'
// ids in ascending order. A code given twice keeps its last number.
std::shared_ptr<const OwnCodeTables> BuildOwn(
    std::span<const std::pair<std::string_view, std::int32_t>> entries, std::vector<SymbolId>& ids) {
  auto own = std::make_shared<OwnCodeTables>();
  CodeListIndex::Builder builder;
  for (const auto& [code, number] : entries) builder.Add(0, own->symbols.Intern(code), number);
  std::vector<std::vector<SymbolId>> lists;
  // Runs after all interning, so size() covers every id; {"A",1},{"A",2} leaves one entry, number
  // 2.
  builder.Build(own->symbols.size(), 1, own->index, lists);
  ids = std::move(lists.front());
  return own;
}

}  // namespace

CodeList::CodeList(std::initializer_list<std::pair<std::string_view, std::int32_t>> entries) {
  own_ = BuildOwn({entries.begin(), entries.size()}, codes_);
  symbols_ = &own_->symbols;
  index_ = &own_->index;
}

bool operator==(const CodeList& a, const CodeList& b) {
  // With equal sizes and no repeated codes, checking one direction is enough.
  if (a.size() != b.size()) return false;
  bool same = true;
  a.ForEach([&](std::string_view code, std::int32_t number) {
    const std::int32_t* other = b.Find(code);
    if (other == nullptr || *other != number) same = false;
  });
  return same;
}

CodeSet::CodeSet(std::initializer_list<std::string_view> values) {
  std::vector<std::pair<std::string_view, std::int32_t>> entries;
  entries.reserve(values.size());
  // The 0 is never read: membership only tests whether an entry exists.
  for (std::string_view value : values) entries.emplace_back(value, 0);
  own_ = BuildOwn(entries, values_);
  symbols_ = &own_->symbols;
  index_ = &own_->index;
  // Needs symbols_ and values_ already set.
  short_ = ShortTable(*symbols_, values_);
}

ShortTextSet CodeSet::ShortTable(const SymbolTable& symbols, const std::vector<SymbolId>& values) {
  if (values.size() > ShortTextSet::kMaxValues) return ShortTextSet();
  std::vector<std::string_view> texts;
  texts.reserve(values.size());
  for (SymbolId value : values) texts.push_back(symbols.Text(value));
  return ShortTextSet(texts);
}

bool operator==(const CodeSet& a, const CodeSet& b) {
  if (a.size() != b.size()) return false;
  bool same = true;
  a.ForEach([&](std::string_view value) {
    if (!b.Contains(value)) same = false;
  });
  return same;
}

}  // namespace velmar
