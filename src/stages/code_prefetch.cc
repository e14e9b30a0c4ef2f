#include "stages/code_prefetch.h"

#include <boost/container/small_vector.hpp>

namespace velmar {
namespace {

constexpr ItemName kCodeLists[] = {ItemName("Diagnosis"), ItemName("Procedure")};

template <typename F>
void ForEachCodeList(std::vector<DataRecord>& records, F&& f) {
  for (DataRecord& record : records) {
    for (const ItemName& name : kCodeLists) {
      if (const std::vector<std::string>* codes = record.FindList(name)) f(record, *codes);
    }
  }
}

}  // namespace

void CodePrefetch::Fetch(std::vector<DataRecord>& records) const {
  if (symbols_ == nullptr) return;
  ForEachCodeList(records, [this](DataRecord&, const std::vector<std::string>& codes) {
    for (const std::string& code : codes) symbols_->Prefetch(code);
  });
  // A spell's ids in order; a spell of many episodes keeps going on the heap.
  boost::container::small_vector<SymbolId, 256> ids;
  ForEachCodeList(records, [this, &ids](DataRecord& record, const std::vector<std::string>& codes) {
    const ResolvedList resolved = record.Resolve(codes, symbols_);
    for (std::size_t i = 0; i < resolved.size(); ++i) {
      const SymbolId id = resolved.id(i);
      if (id == kAbsentSymbol) continue;
      ids.push_back(id);
      for (const CodeListIndex* index : indexes_) index->PrefetchPlace(id);
    }
  });
  for (const SymbolId id : ids) {
    for (const CodeListIndex* index : indexes_) index->PrefetchEntries(id);
  }
}

}  // namespace velmar
