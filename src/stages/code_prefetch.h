// Asks, all at once, for the memory that a spell's codes will be looked up in. A spell's
// codes are new to the cache, and each lookup (its slot in the SymbolTable, then where the
// code's entries begin in a CodeListIndex, then the entries) waits on the one before it:
// code by code, those waits follow one another. Here each step is taken for every code of
// every episode before the next step, so that the waits overlap.
//
// Only a hint to the processor: the codes' ids it resolves are kept in the records
// (ResolvedCodes, which re-resolves any value changed since), so answers never depend on it.
// Binds the tables of one ReferenceData, which must outlive it; only read afterwards: safe
// for concurrent use.
#pragma once

#include <vector>

#include "record/data_record.h"
#include "refdata/reference_data.h"

namespace velmar {

class CodePrefetch {
 public:
  CodePrefetch() = default;
  explicit CodePrefetch(const ReferenceData& data)
      : symbols_(&data.symbols()), indexes_{&data.list_index(), &data.set_index()} {}

  // Resolves the "Diagnosis" and "Procedure" codes of every record in `records` and asks
  // for the lines of the lists' and the validation sets' indexes that hold them. Does
  // nothing when built empty.
  void Fetch(std::vector<DataRecord>& records) const;

 private:
  const SymbolTable* symbols_ = nullptr;
  const CodeListIndex* indexes_[2] = {nullptr, nullptr};
};

}  // namespace velmar
