/*
 * Warms the cache for a whole spell in passes, each asking for memory that the next one reads. The
 * first asks for the symbol slots, the second resolves the codes and asks for their places in the
 * indexes and maps, and the last ones follow those places to the entries and gate groups. Merging
 * the passes would bring back the waits between dependent reads.
 */
#include "stages/code_prefetch.h"

#include <boost/container/small_vector.hpp>

#include "refdata/prefetch.h"

namespace velmar {
namespace {

constexpr ItemName kDiagnosis = "Diagnosis";
constexpr ItemName kProcedure = "Procedure";

}  // namespace

void CodePrefetch::Add(Codes codes, const TriggerMap* map) {
  // Dropping null here lets Fetch follow the stored maps without a test.
  if (map == nullptr) return;
  (codes == Codes::kFirstDiagnosis ? first_diagnosis_maps_ : procedure_maps_).push_back(map);
}

// Only one table is kept, so a second call replaces the first.
void CodePrefetch::Add(const CombinationTable* combinations) { combinations_ = combinations; }

void CodePrefetch::Fetch(std::vector<DataRecord>& records) const {
  // The indexes are set together with the symbols, so this test covers both.
  if (symbols_ == nullptr) return;
  for (const DataRecord& record : records) {
    for (const ItemName name : {kDiagnosis, kProcedure}) {
      if (const std::vector<std::string>* codes = record.FindList(name)) {
        for (const std::string& code : *codes) symbols_->Prefetch(code);
      }
    }
  }
  // The spell's known codes in order, and the first diagnosis of each record; a spell of
  // many episodes goes on the heap.
  boost::container::small_vector<SymbolId, 256> ids;
  boost::container::small_vector<SymbolId, 32> first_diagnoses;
  for (DataRecord& record : records) {
    for (const bool diagnoses : {true, false}) {
      const std::vector<std::string>* codes = record.FindList(diagnoses ? kDiagnosis : kProcedure);
      if (codes == nullptr) continue;
      const ResolvedList resolved = record.Resolve(*codes, symbols_);
      for (std::size_t i = 0; i < resolved.size(); ++i) {
        const SymbolId id = resolved.id(i);
        if (id == kAbsentSymbol) continue;
        ids.push_back(id);
        for (const CodeListIndex* index : indexes_) index->PrefetchPlace(id);
        if (diagnoses) {
          // Diagnoses A and B give two ids for the indexes, but only A, at position 0, goes to the
          // diagnosis maps.
          if (i > 0) continue;
          first_diagnoses.push_back(id);
          for (const TriggerMap* map : first_diagnosis_maps_) map->Prefetch(id);
        } else {
          for (const TriggerMap* map : procedure_maps_) map->Prefetch(id);
          if (combinations_ != nullptr) combinations_->Prefetch(id);
        }
      }
    }
  }
  // The slots asked for above have come in by now, or are on their way.
  for (const SymbolId id : ids) {
    for (const CodeListIndex* index : indexes_) index->PrefetchEntries(id);
  }
  for (const SymbolId id : first_diagnoses) {
    for (const TriggerMap* map : first_diagnosis_maps_) {
      // Find reads the slot itself, hence its place in this late pass.
      if (const GateGroups* groups = map->Find(id)) VELMAR_PREFETCH(groups->data());
    }
  }
}

}  // namespace velmar
