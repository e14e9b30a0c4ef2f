#include "refdata/code_list_index.h"

namespace velmar {

void CodeListIndex::Builder::Build(std::size_t symbol_count, std::size_t lists,
                                   CodeListIndex& index,
                                   std::vector<std::vector<SymbolId>>& codes) {
  // The items by code, each code's in file order (a counting sort), then each code's run
  // put in list order, stably, so that of one list's repeats the last comes last.
  std::vector<std::uint32_t> start(symbol_count + 2, 0);
  for (const Item& item : items_) ++start[item.code + 1];
  for (std::size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
  std::vector<Item> by_code(items_.size());
  {
    std::vector<std::uint32_t> next(start.begin(), start.end() - 1);
    for (const Item& item : items_) by_code[next[item.code]++] = item;
  }
  items_.clear();
  items_.shrink_to_fit();

  index.heads_.assign(symbol_count + 1, Head{});
  index.entries_.clear();
  index.entries_.reserve(by_code.size());
  codes.assign(lists, {});
  for (std::size_t code = 0; code + 1 < start.size(); ++code) {
    Head& head = index.heads_[code];
    head.begin = static_cast<std::uint32_t>(index.entries_.size());
    head.end = head.begin;
    if (start[code] == start[code + 1]) continue;  // no list holds it (or no item at all)
    Item* first = by_code.data() + start[code];
    Item* last = by_code.data() + start[code + 1];
    // Runs are short (the lists holding one code): insertion sort, stable.
    for (Item* i = first + 1; i < last; ++i) {
      const Item item = *i;
      Item* j = i;
      for (; j > first && (j - 1)->list > item.list; --j) *j = *(j - 1);
      *j = item;
    }
    for (Item* i = first; i < last; ++i) {
      if (i + 1 < last && (i + 1)->list == i->list) continue;  // a later number replaces it
      index.entries_.push_back(Entry{i->list, i->number});
      head.lists |= std::uint64_t{1} << (i->list % 64);
      codes[i->list].push_back(static_cast<SymbolId>(code));
    }
    head.end = static_cast<std::uint32_t>(index.entries_.size());
  }
}

}  // namespace velmar
