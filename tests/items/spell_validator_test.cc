/*
 * Checks the rules that span the episodes of a spell, followed by those for the spell's own
 * record. ValidateSpell tests the number of episodes, then goes through neighbouring pairs for
 * agreeing items, the course of the age and repeated identifiers, and puts what it finds on the
 * spell record. The spell's own items come last, so a missing age, which ends the run at once,
 * keeps them from being checked. Episodes are read without being changed.
 */
#include "items/spell_validator.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velmar {
namespace {

// "field|value|index|code|section", so that a whole error list compares in one line.
std::vector<std::string> Describe(const std::vector<GroupingError>& errors) {
  // Errors from the episode comparisons end in section 0, those from the spell's own items in
  // section 1, as in "Id|||2|1".
  std::vector<std::string> out;
  for (const GroupingError& e : errors) {
    out.push_back(e.field + "|" + e.value + "|" + e.index + "|" + std::to_string(e.code) +
                  "|" + std::to_string(e.section));
  }
  return out;
}

// An episode that passes every pair check against another made by this function.
DataItemMap Episode(int n) {
  // The number goes into the "Id" alone, so using it twice gives duplicate identifiers and nothing
  // else to report.
  return {{"Id", "E" + std::to_string(n)}, {"Age", "40"}, {"EpiDurValue", "0"},
          {"SEX", "1"},  {"CLASSPAT", "1"}, {"ADMIMETH", "11"}, {"ADMISORC", "19"}};
}

// Fills `spell` (not movable) with the given episodes and a spell "Id".
void Fill(SpellData& spell, const std::vector<DataItemMap>& episodes) {
  // Satisfies the fixture's required spell item, so that errors come from the episodes unless a
  // test removes it.
  spell.spell.items["Id"] = "S1";
  for (const DataItemMap& items : episodes) {
    spell.episodes.emplace_back();
    spell.episodes.back().items = items;
  }
}

class SpellValidatorTest : public ::testing::Test {
 protected:
  SpellValidatorTest() : validator_(lists_) {
    // No list is named, so the spell must have an "Id" but its value is free.
    EXPECT_TRUE(validator_.AddItem("Id", ""));
    for (const char* name : {"SEX", "CLASSPAT", "ADMIMETH", "ADMISORC"}) {
      validator_.AddConsistentItem(name);
    }
  }

  std::vector<std::string> Run(const std::vector<DataItemMap>& episodes, bool* ok = nullptr) {
    SpellData spell;
    Fill(spell, episodes);
    const bool result = validator_.ValidateSpell(spell);
    std::vector<std::string> errors = Describe(spell.spell.errors);
    // Ties the return value to the error list in every case that goes through this helper.
    EXPECT_EQ(result, errors.empty());
    if (ok != nullptr) *ok = result;
    return errors;
  }

  // Must stay above the validator: members are constructed in the order declared, and the
  // validator is built from these lists.
  ValidationLists lists_;
  SpellValidator validator_;
};

TEST_F(SpellValidatorTest, EpisodeCount) {
  const struct {
    int count;
    std::vector<std::string> errors;
  } cases[] = {
      {0, {"|||7|0"}},
      {1, {}},
      {87, {}},
      {88, {"|||7|0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    std::vector<DataItemMap> episodes;
    // Distinct numbers keep the identifiers apart, leaving the count as the one thing that can
    // fail. The limits are inclusive: 1 and 87 pass, 0 and 88 give an error without a field name.
    for (int i = 0; i < c.count; ++i) episodes.push_back(Episode(i));
    EXPECT_EQ(Run(episodes), c.errors);
  }
}

TEST_F(SpellValidatorTest, OneEpisodeGetsNoPairChecks) {
  // Incomplete on purpose: the missing items would be errors in a pair, but a lone episode has no
  // partner.
  DataItemMap lone = {{"Id", "E1"}};  // no "Age", no consistency items
  EXPECT_EQ(Run({lone}), std::vector<std::string>{});
}

TEST_F(SpellValidatorTest, AgeCourse) {
  // The age may rise by one year plus one for every full 365 days of the previous duration: 364
  // days allow 1, 365 allow 2, 730 allow 3. In the saturated case 2147483647 / 365 gives 5883516,
  // and the extra year makes the rise of 5883517 just allowed. A fall is code 9 and too large a
  // rise is code 8, reported once for the spell however often they occur.
  const struct {
    const char* label;
    std::vector<const char*> ages;
    const char* duration;  // the previous episodes' "EpiDurValue"; nullptr: absent
    std::vector<std::string> errors;
  } cases[] = {
      {"rise of one within the allowance", {"40", "41"}, "10", {}},
      {"rise of two after ten days", {"40", "42"}, "10", {"Age|||8|0"}},
      {"fall", {"40", "39"}, "10", {"Age|||9|0"}},
      {"365 days allow two", {"40", "42"}, "365", {}},
      {"364 days allow one", {"40", "42"}, "364", {"Age|||8|0"}},
      {"730 days allow three", {"40", "43"}, "730", {}},
      {"no duration allows one", {"40", "41"}, nullptr, {}},
      {"no duration allows no more", {"40", "42"}, nullptr, {"Age|||8|0"}},
      {"lenient reading", {" 40 years", "+41x"}, " 10d", {}},
      {"text without digits reads as 0", {"forty", "1"}, "10", {}},
      {"falls reported once", {"40", "39", "38"}, "0", {"Age|||9|0"}},
      {"fall and rise in one spell", {"40", "39", "45", "50"}, "0",
       {"Age|||9|0", "Age|||8|0"}},
      // The duration saturates at 2147483647; adding a year must not wrap around.
      {"saturated duration does not overflow", {"0", "5883517"}, "99999999999", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<DataItemMap> episodes;
    for (std::size_t i = 0; i < c.ages.size(); ++i) {
      DataItemMap e = Episode(static_cast<int>(i));
      e["Age"] = c.ages[i];
      // A missing duration is a case of its own, so the item is erased and not set to ""; it then
      // allows a rise of one, as a short stay does.
      if (c.duration != nullptr) e["EpiDurValue"] = c.duration; else e.erase("EpiDurValue");
      episodes.push_back(e);
    }
    EXPECT_EQ(Run(episodes), c.errors);
  }
}

TEST_F(SpellValidatorTest, ConsistencyNamesAreReportedOncePerSpell) {
  // Pairs are compared in turn, which fixes the order of the errors. The first pair differs in
  // "ADMISORC"; the second in "SEX" and "CLASSPAT", with "ADMISORC" not repeated; the third again
  // in "CLASSPAT", which is already reported.
  std::vector<DataItemMap> episodes = {Episode(1), Episode(2), Episode(3), Episode(4)};
  episodes[2]["SEX"] = "2";
  episodes[3]["SEX"] = "2";
  episodes[1].erase("ADMISORC");  // missing in one episode: inconsistent with both sides
  episodes[2]["CLASSPAT"] = "2";
  episodes[3]["CLASSPAT"] = "1";
  EXPECT_EQ(Run(episodes), (std::vector<std::string>{"ADMISORC|||10|0", "SEX|||10|0",
                                                     "CLASSPAT|||10|0"}));

  // Missing from every episode is not agreement.
  std::vector<DataItemMap> none = {Episode(1), Episode(2)};
  for (DataItemMap& e : none) e.erase("ADMIMETH");
  EXPECT_EQ(Run(none), std::vector<std::string>{"ADMIMETH|||10|0"});
}

TEST_F(SpellValidatorTest, DuplicateIdentifiers) {
  const struct {
    const char* label;
    std::vector<const char*> ids;  // nullptr: the episode has no "Id"
    std::vector<std::string> errors;
  } cases[] = {
      {"distinct", {"A", "B", "C"}, {}},
      {"three alike, reported once", {"A", "A", "A"}, {"Id|||6|0"}},
      {"repeat of an earlier one", {"A", "B", "A"}, {"Id|||6|0"}},
      // An episode after one without "Id" is neither compared nor remembered.
      {"after a missing id", {"A", nullptr, "A", "A"}, {"Id|||6|0"}},
      {"only pairs with both ids count", {"A", nullptr, "A"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<DataItemMap> episodes;
    for (std::size_t i = 0; i < c.ids.size(); ++i) {
      DataItemMap e = Episode(static_cast<int>(i));
      // An episode without "Id" breaks the chain: in A, none, A, A the third is skipped and the
      // fourth is found equal to it, while A, none, A reports nothing.
      if (c.ids[i] != nullptr) e["Id"] = c.ids[i]; else e.erase("Id");
      episodes.push_back(e);
    }
    EXPECT_EQ(Run(episodes), c.errors);
  }
}

TEST_F(SpellValidatorTest, MissingAgeStopsAtOnce) {
  // The last two share the number 3 and so the "Id", a duplicate that would be reported if the run
  // got that far.
  std::vector<DataItemMap> episodes = {Episode(1), Episode(2), Episode(3), Episode(3)};
  episodes[1]["SEX"] = "2";     // checked before the age, so still reported
  episodes[1].erase("Age");
  // Duplicate ids in the last pair, and the spell's own "Id", are never reached.
  SpellData spell;
  Fill(spell, episodes);
  spell.spell.items.erase("Id");
  EXPECT_FALSE(validator_.ValidateSpell(spell));
  EXPECT_EQ(Describe(spell.spell.errors),
            (std::vector<std::string>{"SEX|||10|0",
                                      "Age|Age must be present in every episode||1|0"}));
  // The check of the spell's items would have inserted an empty "Id", so its absence shows that
  // the check did not run.
  EXPECT_FALSE(spell.spell.items.contains("Id"));
}

TEST_F(SpellValidatorTest, SpellRecordChecksCarryTheSpellSection) {
  EXPECT_EQ(validator_.Section(), kSectionSpell);
  SpellData spell;
  Fill(spell, {Episode(1), Episode(2)});
  spell.spell.items.erase("Id");
  // Harmless to the age check, as both ages are 40, so the one error left is the spell's own.
  spell.episodes[1].items.erase("EpiDurValue");
  EXPECT_FALSE(validator_.ValidateSpell(spell));
  EXPECT_EQ(Describe(spell.spell.errors), std::vector<std::string>{"Id|||2|1"});
  // The required item is created empty on the spell record, unlike the missing duration of the
  // episode.
  EXPECT_EQ(spell.spell.items["Id"], "");
  // Episodes are read, never repaired.
  EXPECT_FALSE(spell.episodes[1].items.contains("EpiDurValue"));
  EXPECT_TRUE(spell.episodes[0].errors.empty());
}

}  // namespace
}  // namespace velmar
