/*
 * Checks how the episodes' procedures are merged into the spell's "Procedure" list, replacing what
 * was there, while "ProcedureOld" is appended to.
 */
#include "modes/apc/spell_procedures.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velmar {
namespace {

using Codes = std::vector<std::string>;

TEST(MergeSpellProceduresTest, KeepsOneGapBetweenCodesAndSeparatesEpisodes) {
  SpellData spell;
  spell.spell.lists["Procedure"] = {"sent with the spell"};
  spell.spell.lists["ProcedureOld"] = {"O0"};
  // Without the reserve, a later emplace_back could move the records and leave a and b dangling.
  spell.episodes.reserve(3);
  DataRecord& a = spell.episodes.emplace_back();
  a.valid = true;
  // Blanks at both ends are dropped and the two in the middle become one: P1, "", P2.
  a.lists["Procedure"] = {"", "P1", "", "", "P2", ""};
  a.lists["ProcedureOld"] = {"O1", "O2"};
  DataRecord& b = spell.episodes.emplace_back();
  b.valid = true;  // no "Procedure" at all
  DataRecord& c = spell.episodes.emplace_back();
  c.valid = true;
  c.lists["Procedure"] = {"P3"};
  c.lists["ProcedureOld"] = {"O3"};

  EXPECT_TRUE(MergeSpellProcedures(spell));
  EXPECT_EQ(spell.spell.lists.at("Procedure"), (Codes{"P1", "", "P2", "|", "|", "P3"}));
  // One source per merged position: P1, the gap, P2 and the first "|" come from a, the second "|"
  // from b, P3 from c.
  const std::vector<DataRecord*> sources = {&a, &a, &a, &a, &b, &c};
  EXPECT_EQ(spell.episode_refs, sources);
  EXPECT_EQ(spell.spell.lists.at("ProcedureOld"), (Codes{"O0", "O1", "O2", "O3"}));
}

TEST(MergeSpellProceduresTest, ReportsAnInvalidEpisodeAndHandlesNone) {
  SpellData spell;
  spell.episodes.emplace_back().valid = true;
  spell.episodes.emplace_back().valid = false;
  EXPECT_FALSE(MergeSpellProcedures(spell));
  EXPECT_EQ(spell.spell.lists.at("Procedure"), (Codes{"|"}));

  SpellData empty;
  EXPECT_TRUE(MergeSpellProcedures(empty));
  EXPECT_TRUE(empty.spell.lists.at("Procedure").empty());
  EXPECT_TRUE(empty.episode_refs.empty());
}

}  // namespace
}  // namespace velmar
