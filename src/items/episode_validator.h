// The item checks a mode processor registers in Initialise and runs on every record: an
// item that must not be blank, a value that must belong to a validation list, a replacement
// for an invalid value, a name to report it under, and a flag item to raise.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "record/data_record.h"
#include "record/unchecked_item.h"
#include "refdata/reference_data.h"

namespace velmar {

// List name to its allowed values; ReferenceData::validation_lists().
using ValidationLists = ValidationListTable;

class EpisodeValidator {
 public:
  // `lists` is not owned and must outlive this validator; the registrations hold pointers
  // into it. Registrations are made by the owning method's Initialise; afterwards the
  // validator is only read, so Validate is safe for concurrent use.
  explicit EpisodeValidator(const ValidationLists& lists) : lists_(&lists) {}
  virtual ~EpisodeValidator() = default;

  // Registers a check of `name`, appended after the earlier ones. An empty `list_name`
  // accepts any non-empty value. `may_blank` 1 accepts a missing or empty value. A
  // non-empty `replacement` is put in place of an invalid value. A non-empty `report_as`
  // is the field under which errors of a single-valued item are reported. A non-empty
  // `flag_item` is inserted with "F" (an existing value is kept) when a single value is
  // invalid.
  // Returns false, and registers nothing, when `list_name` names no list: the item is then
  // never checked. A name the data item catalogue does not know is registered but never
  // checked.
  bool AddItem(std::string_view name, std::string_view list_name, std::int32_t may_blank = 0,
               std::string_view replacement = {}, std::string_view report_as = {},
               std::string_view flag_item = {});

  // The registrations AddItem refused for a missing list, in the order they were made.
  const std::vector<UncheckedItem>& unchecked() const { return unchecked_; }

  // Runs every registration in order on `record`, appending errors (section Section()) to
  // record.errors and repairing the record as registered; later registrations see the
  // repairs of earlier ones. Returns true when no registration found an error. Leaves
  // record.valid alone. Each error goes to the record's trace with the validation list the
  // value failed.
  bool Validate(DataRecord& record) const;

  // The section number this validator's errors carry: kSectionEpisode here.
  virtual std::int32_t Section() const { return kSectionEpisode; }

 private:
  struct Registration {
    std::string name;
    std::uint32_t name_hash;   // ItemName::Hash(name), so that no check hashes the name
    ItemName item() const { return ItemName(name, name_hash); }
    const CodeSet* allowed;    // into *lists_; nullptr when no list was named
    std::string list_name;     // empty when none; named in the explain trace
    std::int32_t may_blank;    // 0 or 1
    std::int32_t kind;         // ItemKind(name) at registration
    std::string replacement;   // empty: none
    std::string report_as;     // empty: report under `name`
    std::string flag_item;     // empty: none
  };

  bool CheckSingle(const Registration& reg, DataRecord& record) const;
  bool CheckList(const Registration& reg, DataRecord& record) const;

  const ValidationLists* lists_;            // not owned
  std::vector<Registration> registrations_;  // registration order
  std::vector<UncheckedItem> unchecked_;     // refused registrations, in order
};

// The refused registrations of `validators` (null entries skipped), in order.
std::vector<UncheckedItem> CollectUnchecked(
    std::initializer_list<const EpisodeValidator*> validators);

}  // namespace velmar
