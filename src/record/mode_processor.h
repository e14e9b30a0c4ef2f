// The interface of one grouping method, and the fixed answers every method takes from its
// row of the method table.
//
// A method is built not initialised (MethodDefinition::build), bound once into a
// ReferenceData by Initialise, off to the side, and only read afterwards: a bound method is
// immutable, safe for concurrent use by any number of threads, since Group keeps everything
// of a request in the SpellData it is given. A method whose Initialise failed is never used:
// the preparation stands NotInitialisedProcessor (modes/not_initialised.h) in for it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "record/data_record.h"
#include "record/field_list.h"
#include "record/method_table.h"
#include "record/unchecked_item.h"

namespace velmar {

class ReferenceData;


class IModeProcessor {
 public:
  virtual ~IModeProcessor() = default;

  // The method code: the registry key and the schema's "Name". Constant text.
  virtual const char* Code() const = 0;
  virtual const char* Description() const = 0;
  // Builds the stages, validators and field lists from `data`, which is not owned and must
  // outlive the method: the method keeps pointers into it. False, with InitialiseError()
  // saying why, when a list, table or stage the method needs is missing; the method must
  // then not group.
  // REQUIRES: called once, on a method just built.
  virtual bool Initialise(const ReferenceData& data) = 0;
  // Validates and groups one request. False only when the method could not run at all.
  // REQUIRES: Initialise() returned true (NotInitialisedProcessor needs none).
  virtual bool Group(SpellData& spell) const = 0;
  virtual const FieldList& OutputSpellFields() const = 0;
  virtual const FieldList& OutputEpisodeFields() const = 0;
  virtual const FieldList& InputSpellFields() const = 0;
  virtual const FieldList& InputEpisodeFields() const = 0;
  // Published in the schema only; Process neither enforces nor honours them.
  virtual std::int32_t MaxEpisodes() const = 0;
  virtual bool HideSpellOutput() const = 0;

  // Velmar's own, after the slots above. Why Initialise failed (which list, table or stage
  // was not found); empty after a successful one and before any.
  virtual const std::string& InitialiseError() const = 0;
  // The item checks Initialise registered without their validation list (the reference
  // data lacks it), so that they are never made.
  virtual std::vector<UncheckedItem> UncheckedItems() const = 0;
};

// The slots every method answers alike, from its row of the method table. The field lists
// are empty until the method's Initialise has succeeded and called FillFieldLists().
class ModeProcessor : public IModeProcessor {
 public:
  ModeProcessor(const ModeProcessor&) = delete;
  ModeProcessor& operator=(const ModeProcessor&) = delete;

  const char* Code() const final { return definition_.code; }
  const char* Description() const final { return definition_.description; }
  const FieldList& OutputSpellFields() const final { return output_spell_fields_; }
  const FieldList& OutputEpisodeFields() const final { return output_episode_fields_; }
  const FieldList& InputSpellFields() const final { return input_spell_fields_; }
  const FieldList& InputEpisodeFields() const final { return input_episode_fields_; }
  std::int32_t MaxEpisodes() const final { return definition_.max_episodes; }
  bool HideSpellOutput() const final { return definition_.hide_spell_output; }
  const std::string& InitialiseError() const final { return initialise_error_; }

  const MethodDefinition& definition() const { return definition_; }

 protected:
  // `definition` is a row of kMethodTable, which lives as long as the library.
  explicit ModeProcessor(const MethodDefinition& definition) : definition_(definition) {}

  // The last step of a successful Initialise: the four lists of the method's row.
  void FillFieldLists();
  // What Initialise answers when `why` is missing: records it and returns false.
  bool InitialiseFails(std::string why);

 private:
  const MethodDefinition& definition_;
  FieldList output_spell_fields_;
  FieldList output_episode_fields_;
  FieldList input_spell_fields_;
  FieldList input_episode_fields_;
  std::string initialise_error_;
};

// Method code to its processor, compared byte-wise and case-sensitively; no aliases.
// Non-owning: the prepared set (plugin/prepared_set.h) owns the methods.
using MethodRegistry = std::map<std::string, const IModeProcessor*, std::less<>>;

}  // namespace velmar
