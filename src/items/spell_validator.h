// The checks that look across the episodes of one spell (episode count, items that must
// agree, the age from episode to episode, unique episode identifiers), followed by the
// registered item checks applied to the spell record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "items/episode_validator.h"
#include "record/data_record.h"

namespace velmar {

class SpellValidator : public EpisodeValidator {
 public:
  // `lists` as for EpisodeValidator.
  explicit SpellValidator(const ValidationLists& lists) : EpisodeValidator(lists) {}

  // Appends `name` to the items that must hold equal values in every pair of consecutive
  // episodes.
  void AddConsistentItem(std::string_view name);

  // Runs the cross-episode checks on spell.episodes, then Validate() on spell.spell. Every
  // error goes to spell.spell.errors: the cross-episode ones with kSectionEpisode, those of
  // the registered item checks with kSectionSpell. Each kind of cross-episode finding (and
  // each consistency name) is reported at most once per spell. When an episode of a pair
  // lacks "Age", that error is added and false returned at once, without the later pairs
  // and without the spell record's own checks. Episodes are only read.
  // Returns true when no error was found.
  bool ValidateSpell(SpellData& spell) const;

  std::int32_t Section() const override { return kSectionSpell; }

 private:
  std::vector<std::string> consistent_;  // registration order
};

}  // namespace velmar
