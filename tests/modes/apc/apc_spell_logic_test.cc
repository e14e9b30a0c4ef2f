/*
 * Consolidates episodes into a spell record and checks which episode becomes dominant, what the
 * spell takes from it and from the first and last episodes, and how diagnoses, durations and
 * unbundled HRGs are combined. Consolidate merges the procedures before it calls
 * APCSpellLogic::Group. No episode processing runs here, so a test that needs results such as
 * TraumaHRG, EpiDurValue or UnbundledHRG sets them by hand. SpellReportFlag on the episodes then
 * tells which one was chosen.
 */
#include "modes/apc/apc_spell_logic.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apc_fixture.h"
#include "modes/apc/spell_procedures.h"
#include "support/enciphered_files.h"

namespace velmar {
namespace {

using testing::ApcFiles;
using testing::Episode;
using testing::ItemOr;
using testing::ListOr;
using testing::TempDir;
using Codes = std::vector<std::string>;

class APCSpellLogicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ApcFiles().WriteTo(dir_);
    ASSERT_TRUE(data_.Load(dir_.Prefix().c_str())) << data_.last_error().text;
    ASSERT_TRUE(logic_.Initialise(data_)) << logic_.error();
  }

  // Merges the procedures, as the spell pass does first, then consolidates.
  void Consolidate() {
    MergeSpellProcedures(spell_);
    logic_.Group(spell_);
  }

  // Which episodes carry "SpellReportFlag" "1".
  std::vector<int> Reporting() const {
    // Collects all flagged positions instead of stopping at the first, so comparing with one index
    // also proves that no other episode is flagged.
    std::vector<int> out;
    for (std::size_t i = 0; i < spell_.episodes.size(); ++i) {
      if (ItemOr(spell_.episodes[i], "SpellReportFlag") == "1") out.push_back(static_cast<int>(i));
    }
    return out;
  }

  TempDir dir_;
  ReferenceData data_;
  APCSpellLogic logic_;
  SpellData spell_;
};

TEST_F(APCSpellLogicTest, HighestRankedPrimaryDiagnosisLeadsTheSpell) {
  spell_.episodes.push_back(Episode("01", {"D10", "CC1"}, {}, {{"ADMIMETH", "11"}, {"Age", "40"}}));
  spell_.episodes.push_back(
      Episode("02", {"D20", "D30"}, {}, {{"Age", "41"}, {"TRETSPEF", "320"}, {"CLASSPAT", "2"}}));
  spell_.episodes.push_back(Episode("03", {"D30"}, {}, {{"DISMETH", "4"}, {"DISDEST", "79"}}));
  Consolidate();
  const DataRecord& spell = spell_.spell;
  // The primaries D10, D20 and D30 have ranks 5, 7 and 3, so the episode at index 1 wins.
  EXPECT_EQ(Reporting(), (std::vector<int>{1}));
  // The dominant episode's diagnoses first, then the others in request order; the later
  // copies of the primary are not repeated (here D30 is not the primary, so it stays).
  EXPECT_EQ(ListOr(spell, "Diagnosis"), (Codes{"D20", "D30", "D10", "CC1", "D30"}));
  EXPECT_EQ(ItemOr(spell, "PDiag"), "D20");
  EXPECT_EQ(ItemOr(spell, "SDiag"), "D30");
  // From the dominant episode, the first and the last.
  EXPECT_EQ(ItemOr(spell, "Age"), "41");
  EXPECT_EQ(ItemOr(spell, "TRETSPEF"), "320");
  EXPECT_EQ(ItemOr(spell, "CLASSPAT"), "2");
  EXPECT_EQ(ItemOr(spell, "ADMIMETH"), "11");
  // The PSS items hold the first episode's 40 and 1 beside the dominant episode's 41 and 2.
  // DeriveAdmissionItems reads the PSS pair, so swapping the sources would change the derived
  // types.
  EXPECT_EQ(ItemOr(spell, "PSSAge"), "40");
  EXPECT_EQ(ItemOr(spell, "PSSCLASSPAT"), "1");
  EXPECT_EQ(ItemOr(spell, "DISMETH"), "4");
  EXPECT_EQ(ItemOr(spell, "DISDEST"), "79");
}

// The order of decision is trauma in the first episode, then the highest procedure rank if it is
// above 2, then the highest primary diagnosis rank, and last the first episode.
TEST_F(APCSpellLogicTest, ProcedureAboveRankTwoOrFirstEpisodeTraumaDecides) {
  struct Case {
    const char* name;
    std::vector<DataRecord> episodes;
    int dominant;
  };
  std::vector<Case> cases;
  cases.push_back({"rank 3 in the second episode outranks a better diagnosis",
                   {Episode("01", {"D20"}), Episode("02", {"D10"}, {"P3"})}, 1});
  cases.push_back({"ranks 1 and 2 leave it to the diagnoses",
                   {Episode("01", {"D10"}, {"P1"}), Episode("02", {"D20"}, {"PU6"}),
                    Episode("03", {"D30"}, {"PU6"})},
                   1});
  cases.push_back({"the highest procedure decides, not the first above 2",
                   {Episode("01", {"D10"}, {"P3"}), Episode("02", {"D10"}, {"P5"})}, 1});
  DataRecord trauma = Episode("01", {"D30"});
  // Set by hand because no trauma stage runs in this fixture. Without it P5 with rank 5 would
  // choose the second episode, as the case with an empty value shows.
  trauma.SetItem("TraumaHRG", "VA01Z");
  cases.push_back(
      {"major trauma in the first episode", {trauma, Episode("02", {"D20"}, {"P5"})}, 0});
  DataRecord no_trauma = Episode("01", {"D30"});
  no_trauma.SetItem("TraumaHRG", "");
  cases.push_back({"an empty trauma HRG does not count",
                   {no_trauma, Episode("02", {"D10"}, {"P5"})}, 1});
  cases.push_back({"no ranked diagnosis: the first episode",
                   {Episode("01", {"CC1"}), Episode("02", {"X1"})}, 0});
  for (Case& c : cases) {
    // Each case starts from an empty spell, so items and lists from the case before cannot decide
    // its result.
    spell_.spell = DataRecord();
    spell_.episodes = std::move(c.episodes);
    Consolidate();
    EXPECT_EQ(Reporting(), (std::vector<int>{c.dominant})) << c.name;
    EXPECT_EQ(ListOr(spell_.spell, "Diagnosis").front(),
              spell_.episodes[c.dominant].lists.at("Diagnosis").front())
        << c.name;
  }
}

TEST_F(APCSpellLogicTest, PncoCodesGoOnlyWhenSomeEpisodeHasNone) {
  // Both episodes hold DPN, so its copies stay. D30 with rank 3 beats DPN with rank 1, which puts
  // the second episode's diagnoses first.
  spell_.episodes = {Episode("01", {"DPN", "D10"}), Episode("02", {"D30", "DPN"})};
  Consolidate();
  EXPECT_EQ(ListOr(spell_.spell, "Diagnosis"), (Codes{"D30", "DPN", "DPN", "D10"}));

  // Each better primary moves to the front; then the later copies of the primary and,
  // since the second episode has no "PNCO" code, the "PNCO" codes are emptied in place.
  spell_.spell = DataRecord();
  spell_.episodes = {Episode("01", {"DPN"}), Episode("02", {"D30", "D10"}),
                     Episode("03", {"D10", "D30"})};
  Consolidate();
  EXPECT_EQ(ItemOr(spell_.spell, "PDiag"), "D10");
  // Before emptying, the order is D10, D30 from the third episode, D30, D10 from the second and
  // DPN from the first. The later D10 goes as a copy of the primary and DPN as a "PNCO" code.
  EXPECT_EQ(ListOr(spell_.spell, "Diagnosis"), (Codes{"D10", "D30", "D30", "", ""}));

  // A "PNCO" primary goes too.
  spell_.spell = DataRecord();
  spell_.episodes = {Episode("01", {"DPN", "CC1"}), Episode("02", {"CC1"})};
  Consolidate();
  EXPECT_EQ(ListOr(spell_.spell, "Diagnosis"), (Codes{"", "CC1", "CC1"}));
  // PDiag still names DPN although its slot in the list is now empty, so the primary cannot be
  // read back from the first entry.
  EXPECT_EQ(ItemOr(spell_.spell, "PDiag"), "DPN");
}

TEST_F(APCSpellLogicTest, DurationsAreSummedAndUnbundledHrgsConcatenated) {
  spell_.episodes = {Episode("01", {"D10"}), Episode("02", {"D30"})};
  for (DataRecord& episode : spell_.episodes) {
    // These are the values episode processing would leave: 3 validated days less 3 critical care
    // days give 0.
    episode.SetItem("EpiDur", "0");
    episode.SetItem("EpiDurValue", "3");
    episode.SetItem("CRITICALCAREDAYS", "3");
  }
  spell_.episodes[0].lists["UnbundledHRG"] = {"SB01Z"};
  spell_.episodes[1].lists["UnbundledHRG"] = {"RD20A", "SD01A*2"};
  Consolidate();
  const DataRecord& spell = spell_.spell;
  EXPECT_EQ(ItemOr(spell, "EpiDur"), "0");
  // 3 + 3 validated days, while the adjusted durations add up to 0.
  EXPECT_EQ(ItemOr(spell, "SpellEpiDurValue"), "6");
  EXPECT_EQ(ItemOr(spell, "CRITICALCAREDAYS"), "6");
  // A stay of no nights in an ordinary admission reports one day.
  EXPECT_EQ(ItemOr(spell, "SpellReportingEpiDur"), "1");
  EXPECT_EQ(ListOr(spell, "UnbundledHRG"), (Codes{"SB01Z", "RD20A", "SD01A*2"}));

  spell_.spell = DataRecord();
  spell_.episodes[0].SetItem("EpiDur", "4");
  Consolidate();
  EXPECT_EQ(ItemOr(spell_.spell, "EpiDur"), "4");
  // 4 + 0 is above zero, so the sum is reported as it is.
  EXPECT_EQ(ItemOr(spell_.spell, "SpellReportingEpiDur"), "4");
}

TEST_F(APCSpellLogicTest, EpisodesWithoutDiagnosesAndWithoutNeocare) {
  spell_.episodes = {Episode("01", {}), Episode("02", {})};
  spell_.episodes[0].items.erase("NEOCARE");
  Consolidate();
  // One empty value holds the primary's place; no "PDiag" without diagnoses.
  EXPECT_EQ(ListOr(spell_.spell, "Diagnosis"), (Codes{""}));
  EXPECT_EQ(ItemOr(spell_.spell, "PDiag"), "<absent>");
  // The first episode's missing NEOCARE becomes an empty item on the spell, neither absent nor
  // taken from the second episode, which has 8.
  EXPECT_EQ(ItemOr(spell_.spell, "NEOCARE"), "");
}

TEST_F(APCSpellLogicTest, ZeroEpisodesAndNotInitialised) {
  logic_.Group(spell_);
  ASSERT_EQ(spell_.spell.errors.size(), 1u);
  EXPECT_EQ(spell_.spell.errors[0].field, "SPELL");
  EXPECT_EQ(spell_.spell.errors[0].value, "Zero episode spell");
  EXPECT_EQ(spell_.spell.errors[0].code, kMsgOwnText);
  // Consolidation stops after the error, before it sets a single item.
  EXPECT_TRUE(spell_.spell.items.empty());

  APCSpellLogic idle;
  spell_.episodes = {Episode("01", {"D10"})};
  // Without Initialise the call changes nothing checked here: PDiag stays unset, and the one error
  // is still that of the empty spell above.
  idle.Group(spell_);
  EXPECT_EQ(ItemOr(spell_.spell, "PDiag"), "<absent>");
  EXPECT_EQ(spell_.spell.errors.size(), 1u);
}

TEST_F(APCSpellLogicTest, MissingListFailsWithItsName) {
  testing::ReferenceFiles files = ApcFiles();
  // Leaves out PNCO but keeps ProcHier and DiagHier, so that PNCO is the list the error names. The
  // rules of ApcFiles use lists dropped here, such as B1List, so rules, triggers and combinations
  // are cut down to match.
  files.lists = "Approach,Y50,2\nSite,Z94,3\nA01List,A01,1\nProcHier,P1,1\nDiagHier,D10,1\n";
  files.rule_defs = "Always,True,,1,1,,Default\nHasA01,DataItemInList,Procedure,1,24,,A01List\n";
  files.triggers = std::string(testing::ReferenceFiles::kTriggersHeader);
  files.combination = std::string(testing::ReferenceFiles::kCombinationHeader);
  TempDir dir;
  files.WriteTo(dir);
  ReferenceData other;
  ASSERT_TRUE(other.Load(dir.Prefix().c_str())) << other.last_error().text;
  APCSpellLogic logic;
  EXPECT_FALSE(logic.Initialise(other));
  EXPECT_EQ(logic.error(), "list \"PNCO\" not found");
  EXPECT_FALSE(logic.initialised());
}

}  // namespace
}  // namespace velmar
