// Asks, all at once, for the memory that a spell's codes will be looked up in. A spell's
// codes are new to the cache, and each lookup (its slot in the SymbolTable, then where the
// code's entries begin in a CodeListIndex, then the entries; its slot in a trigger map,
// then the gate groups there) waits on the one before it: code by code, stage by stage,
// those waits follow one another. Here each step is taken for every code of every episode
// before the next step, so that the waits overlap.
//
// Only a hint to the processor: the codes' ids it resolves are kept in the records
// (ResolvedCodes, which re-resolves any value changed since), so answers never depend on it.
// Binds tables of one ReferenceData, which must outlive it. Set up by its mode processor's
// Initialise and only read afterwards: safe for concurrent use.
#pragma once

#include <cstddef>
#include <vector>

#include "record/data_record.h"
#include "refdata/reference_data.h"
#include "refdata/trigger_map.h"

namespace velmar {

class CodePrefetch {
 public:
  // The code lists fetched, and the codes of each that stages look up in trigger maps.
  enum class Codes { kFirstDiagnosis, kProcedures };

  // Fetches nothing.
  CodePrefetch() = default;
  // Fetches the "Diagnosis" and "Procedure" codes' slots in the SymbolTable of `data` and
  // their entries in its lists' and validation sets' indexes.
  explicit CodePrefetch(const ReferenceData& data)
      : symbols_(&data.symbols()), indexes_{&data.list_index(), &data.set_index()} {}

  // Also fetches, for `codes`, their slots in `map` and the gate groups these lead to.
  // `map` is not owned; null adds nothing.
  // REQUIRES: built from the ReferenceData that holds `map`.
  void Add(Codes codes, const TriggerMap* map);
  // The same for the combination table.
  void Add(const CombinationTable* combinations);

  // Resolves the "Diagnosis" and "Procedure" codes of every record in `records` (so that
  // the stages find their ids known) and asks for all the lines above.
  void Fetch(std::vector<DataRecord>& records) const;

 private:
  const SymbolTable* symbols_ = nullptr;
  const CodeListIndex* indexes_[2] = {nullptr, nullptr};
  std::vector<const TriggerMap*> first_diagnosis_maps_;
  std::vector<const TriggerMap*> procedure_maps_;
  const CombinationTable* combinations_ = nullptr;
};

}  // namespace velmar
