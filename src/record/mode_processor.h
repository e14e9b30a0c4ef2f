// The interface of one grouping method. The Processor owns one instance of each method for
// the life of the process; the registry refers to them without owning them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "record/data_record.h"
#include "record/unchecked_item.h"

namespace velmar {

class ReferenceData;

using FieldList = std::vector<std::string>;

class IModeProcessor {
 public:
  virtual ~IModeProcessor() = default;

  // The method code: the registry key and the schema's "Name". Constant text.
  virtual const char* Code() const = 0;
  virtual const char* Description() const = 0;
  // Builds stages, validators and field lists. `data` must outlive the method or the next
  // Initialise; the method keeps non-owning pointers into it.
  virtual bool Initialise(const ReferenceData& data) = 0;
  // Validates and groups one request. False only when the method could not run at all.
  virtual bool Group(SpellData& spell) = 0;
  virtual const FieldList& OutputSpellFields() const = 0;
  virtual const FieldList& OutputEpisodeFields() const = 0;
  virtual const FieldList& InputSpellFields() const = 0;
  virtual const FieldList& InputEpisodeFields() const = 0;
  // Published in the schema only; Process neither enforces nor honours them.
  virtual std::int32_t MaxEpisodes() const = 0;
  virtual bool HideSpellOutput() const = 0;

  // Velmar's own, after the slots above. Puts the method back into its not-initialised
  // state, dropping every pointer into the reference data; called when a later load
  // fails and empties the tables the method was bound to.
  virtual void Reset() = 0;
  // Why the last Initialise failed (which list, table or stage was not found); empty after
  // a successful one.
  virtual const std::string& InitialiseError() const = 0;
  // The item checks the last Initialise registered without their validation list (the
  // reference data lacks it), so that they are never made; empty after Reset().
  virtual std::vector<UncheckedItem> UncheckedItems() const = 0;
};

// Method code to its processor, compared byte-wise and case-sensitively; no aliases.
// Non-owning: the Processor owns the methods.
using MethodRegistry = std::map<std::string, IModeProcessor*, std::less<>>;

}  // namespace velmar
