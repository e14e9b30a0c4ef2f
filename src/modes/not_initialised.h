// What a grouping method answers while it is not initialised: the preparation installs a
// NotInitialisedProcessor in place of a method whose Initialise failed, and for every
// method that an earlier preparation had registered when a load fails. Its records fail
// validation and no grouping step runs. Immutable once built: safe for concurrent use.
#pragma once

#include <vector>

#include "record/data_record.h"
#include "record/method_table.h"
#include "record/mode_processor.h"

namespace velmar {

// Marks the spell and every episode not valid, with "HRG" "UZ01Z" on each episode (and
// "GroupingMethodFlag" "U" when `with_flag`).
void FailNotInitialised(SpellData& spell, bool with_flag = false);

class NotInitialisedProcessor final : public ModeProcessor {
 public:
  // Stands in for the method of `definition` (a row of kMethodTable). With
  // `with_field_lists` it publishes the method's field lists, and so writes the failed
  // records' "HRG", as a method does that an earlier preparation of the process had
  // initialised; a method never initialised publishes none.
  NotInitialisedProcessor(const MethodDefinition& definition, bool with_field_lists);

  // Never: it stands in for a method that did not initialise.
  bool Initialise(const ReferenceData&) override { return false; }

  // FailNotInitialised with the row's flag choice. A method with an error text of its own
  // also adds that "PLUGIN" error to the spell and answers false (it could not run);
  // otherwise true.
  bool Group(SpellData& spell) const override;

  std::vector<UncheckedItem> UncheckedItems() const override { return {}; }
};

}  // namespace velmar
