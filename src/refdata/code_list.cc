#include "refdata/code_list.h"

namespace velmar {

CodeList::CodeList(std::initializer_list<std::pair<std::string_view, std::int32_t>> entries) {
  auto symbols = std::make_shared<SymbolTable>();
  numbers_.Reserve(entries.size());
  for (const auto& [code, number] : entries) numbers_.Insert(symbols->Intern(code)) = number;
  symbols_ = symbols.get();
  own_symbols_ = std::move(symbols);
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

CodeSet::CodeSet(std::initializer_list<std::string_view> values) {
  auto symbols = std::make_shared<SymbolTable>();
  values_.Reserve(values.size());
  for (std::string_view value : values) values_.Insert(symbols->Intern(value));
  symbols_ = symbols.get();
  own_symbols_ = std::move(symbols);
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
