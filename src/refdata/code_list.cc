#include "refdata/code_list.h"

namespace velmar {

struct CodeList::Own {
  SymbolTable symbols;
  CodeListIndex index;
};

CodeList::CodeList(std::initializer_list<std::pair<std::string_view, std::int32_t>> entries) {
  auto own = std::make_shared<Own>();
  CodeListIndex::Builder builder;
  for (const auto& [code, number] : entries) builder.Add(0, own->symbols.Intern(code), number);
  std::vector<std::vector<SymbolId>> codes;
  builder.Build(own->symbols.size(), 1, own->index, codes);
  symbols_ = &own->symbols;
  index_ = &own->index;
  codes_ = std::move(codes.front());
  own_ = std::move(own);
}

bool operator==(const CodeList& a, const CodeList& b) {
  if (a.size() != b.size()) return false;
  bool same = true;
  a.ForEach([&](std::string_view code, std::int32_t number) {
    const std::int32_t* other = b.Find(code);
    if (other == nullptr || *other != number) same = false;
  });
  return same;
}

struct CodeSet::Own {
  SymbolTable symbols;
  CodeListIndex index;
};

CodeSet::CodeSet(std::initializer_list<std::string_view> values) {
  auto own = std::make_shared<Own>();
  CodeListIndex::Builder builder;
  for (std::string_view value : values) builder.Add(0, own->symbols.Intern(value), 0);
  std::vector<std::vector<SymbolId>> ids;
  builder.Build(own->symbols.size(), 1, own->index, ids);
  symbols_ = &own->symbols;
  index_ = &own->index;
  values_ = std::move(ids.front());
  own_ = std::move(own);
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
