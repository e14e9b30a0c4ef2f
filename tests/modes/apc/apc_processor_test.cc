/*
 * Runs whole spells through APCProcessor against the small reference set and checks the items,
 * lists, errors and validity left on the episodes and the spell. The fixture loads the reference
 * files from a temporary directory and initialises the processor before each test. Its Group
 * helper replaces the episodes and groups in place, so results are read back from spell_. The
 * spell's own record is not reset by that helper, so a test that groups twice has to deal with
 * items and errors left from the first call.
 */
#include "modes/apc/apc_processor.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "apc_fixture.h"
#include "modes/not_initialised.h"
#include "support/enciphered_files.h"

namespace velmar {
namespace {

using testing::ApcFiles;
using testing::Episode;
using testing::ErrorCodes;
using testing::ItemOr;
using testing::ListOr;
using testing::ReferenceFiles;
using testing::TempDir;
using Codes = std::vector<std::string>;

class APCProcessorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ApcFiles().WriteTo(dir_);
    // A fatal failure in SetUp keeps the test body from running, so no test groups with a
    // processor that did not initialise.
    ASSERT_TRUE(data_.Load(dir_.Prefix().c_str())) << data_.last_error().text;
    ASSERT_TRUE(apc_.Initialise(data_)) << apc_.InitialiseError();
    // The spell needs an Id of its own: without one it gets a blank error and fails, whatever its
    // episodes hold.
    spell_.spell.SetItem("Id", "S1");
  }

  // Groups the spell of `episodes` (a fresh request each time).
  void Group(std::vector<DataRecord> episodes) {
    spell_.episodes = std::move(episodes);
    // Grouping a spell of one episode redirects this pointer to that episode. After the vector
    // above is replaced, such a pointer would refer to a destroyed record, so it is set back to
    // the spell before each call.
    spell_.spell_output = &spell_.spell;
    ASSERT_TRUE(apc_.Group(spell_));
  }
  // An index past the last episode throws here instead of reading outside the vector.
  const DataRecord& episode(std::size_t i) const { return spell_.episodes.at(i); }

  // Members are destroyed in reverse order, so the processor goes before the reference data it was
  // initialised from, and the directory goes last.
  TempDir dir_;
  ReferenceData data_;
  APCProcessor apc_;
  SpellData spell_;
};

TEST_F(APCProcessorTest, FixedAnswersAndFieldLists) {
  EXPECT_STREQ(apc_.Code(), "APC");
  EXPECT_STREQ(apc_.Description(), "Admitted Patient Care (APC)");
  EXPECT_EQ(apc_.MaxEpisodes(), 87);
  EXPECT_FALSE(apc_.HideSpellOutput());
  // Whole lists are compared, so the order of the fields is fixed here as well as their names.
  EXPECT_EQ(apc_.OutputSpellFields(),
            (FieldList{"HRG", "GroupingMethodFlag", "DGVP", "PDiag", "SDiag", "EpiCount", "EpiDur",
                       "CRITICALCAREDAYS", "PBC", "UnbundledHRG", "SpellSSC", "BP"}));
  EXPECT_EQ(apc_.OutputEpisodeFields(),
            (FieldList{"HRG", "GroupingMethodFlag", "DGVP", "PBC", "EpiDur", "SpellReportFlag",
                       "UnbundledHRG", "SSC"}));
  EXPECT_TRUE(apc_.InputSpellFields().empty());
  EXPECT_EQ(apc_.InputEpisodeFields(),
            (FieldList{"PROCODET", "Age", "SEX", "CLASSPAT", "ADMISORC", "ADMIMETH", "DISDEST",
                       "DISMETH", "EpiDur", "MAINSPEF", "NEOCARE", "TRETSPEF", "Diagnosis",
                       "Procedure", "CRITICALCAREDAYS", "REHABILITATIONDAYS", "SPCDAYS"}));
  EXPECT_TRUE(apc_.InitialiseError().empty());
}

TEST_F(APCProcessorTest, InitialiseNamesTheFirstMissingTableAndLeavesTheMethodIdle) {
  // Copies the trigger text line by line and drops the lines that begin with the stage name and a
  // comma; the comma stops a name from matching a longer one that starts the same way. The last
  // line must end in a newline: otherwise find returns npos, adding 1 wraps end to 0, and the loop
  // starts again from the top.
  const auto without_trigger = [](const std::string& stage) {
    ReferenceFiles files = ApcFiles();
    std::string kept;
    std::size_t start = 0;
    while (start < files.triggers.size()) {
      const std::size_t end = files.triggers.find('\n', start) + 1;
      const std::string line = files.triggers.substr(start, end - start);
      if (line.rfind(stage + ",", 0) != 0) kept += line;
      start = end;
    }
    files.triggers = kept;
    return files;
  };
  // The same filter for the lists. All rows of the list go, so the lookup finds no list at all
  // rather than one with fewer entries.
  const auto without_list = [](const std::string& name) {
    ReferenceFiles files = ApcFiles();
    std::string kept;
    std::size_t start = 0;
    while (start < files.lists.size()) {
      const std::size_t end = files.lists.find('\n', start) + 1;
      const std::string line = files.lists.substr(start, end - start);
      if (line.rfind(name + ",", 0) != 0) kept += line;
      start = end;
    }
    files.lists = kept;
    return files;
  };
  // Each set lacks one table, and the expected text tells whether a list or a stage was missing
  // and gives its name.
  const std::vector<std::pair<ReferenceFiles, std::string>> cases = {
      {without_list("Site"), "list \"Site\" not found"},
      {without_trigger("UChem2"), "stage \"UChem2\" not found"},
      {without_trigger("USPC3"), "stage \"USPC3\" not found"},
      {without_trigger("Core7"), "stage \"Core7\" not found"},
      {without_list("MTPH"), "list \"MTPH\" not found"},
      {without_trigger("Core5"), "stage \"Core5\" not found"},
      {without_trigger("PBC1"), "stage \"PBC1\" not found"},
      {without_list("DiagHier"), "list \"DiagHier\" not found"},
      {without_trigger("ABP1"), "stage \"ABP1\" not found"},
  };
  for (const auto& [files, error] : cases) {
    TempDir dir;
    files.WriteTo(dir);
    ReferenceData data;
    // Loading succeeds even with a table gone. The gap shows only when the processor asks for the
    // table by name, so the failure is expected from Initialise.
    ASSERT_TRUE(data.Load(dir.Prefix().c_str())) << error << ": " << data.last_error().text;
    APCProcessor apc;
    EXPECT_FALSE(apc.Initialise(data)) << error;
    EXPECT_EQ(apc.InitialiseError(), error);

    // The preparation then installs the method not initialised.
    const NotInitialisedProcessor idle(apc.definition(), /*with_field_lists=*/false);
    SpellData spell;
    spell.episodes.push_back(Episode("01", {"D10"}, {"P5"}));
    // Group returns true although nothing could be grouped: the failure is carried by the valid
    // flags and by UZ01Z with flag U, not by the return value.
    ASSERT_TRUE(idle.Group(spell));
    EXPECT_FALSE(spell.spell.valid) << error;
    EXPECT_FALSE(spell.episodes[0].valid);
    EXPECT_EQ(ItemOr(spell.episodes[0], "HRG"), "UZ01Z");
    EXPECT_EQ(ItemOr(spell.episodes[0], "GroupingMethodFlag"), "U");
    EXPECT_EQ(ItemOr(spell.episodes[0], "ProcHRG"), "<absent>") << "no stage ran";
  }
}

TEST_F(APCProcessorTest, NotInitialisedAfterAnEarlierPreparationKeepsTheNames) {
  // This definition comes from a processor that did initialise, and the field lists are asked for,
  // unlike in the test before.
  const NotInitialisedProcessor idle(apc_.definition(), /*with_field_lists=*/true);
  spell_.episodes = {Episode("01", {"D10"}, {"P5"})};
  ASSERT_TRUE(idle.Group(spell_));
  EXPECT_FALSE(spell_.spell.valid);
  EXPECT_EQ(ItemOr(episode(0), "HRG"), "UZ01Z");
  EXPECT_EQ(ItemOr(episode(0), "GroupingMethodFlag"), "U");
  // DGVP is left unset, so of the output fields read here only the HRG and its flag get a value.
  EXPECT_EQ(ItemOr(episode(0), "DGVP"), "<absent>");
  // The field lists survive, so that the failure can still be written.
  EXPECT_EQ(idle.OutputEpisodeFields().size(), 8u);

  // The fixture's method, initialised, groups the same spell.
  Group({Episode("01", {"D10"}, {"P5"})});
  EXPECT_TRUE(spell_.spell.valid);
  EXPECT_EQ(ItemOr(episode(0), "HRG"), "PP05Z");
}

TEST_F(APCProcessorTest, EpisodeDurationsAreAdjustedForCareCountedApart) {
  // The first episode's care days, 4 + 3 + 5 = 12, exceed its duration of 10, the second has none
  // to take off, and the third has a duration that is not a number.
  Group({Episode("01", {"D10"}, {},
                 {{"EpiDur", "10"}, {"CRITICALCAREDAYS", "4"}, {"REHABILITATIONDAYS", "3"},
                  {"SPCDAYS", "5"}}),
         Episode("02", {"D10"}, {}, {{"EpiDur", "6"}, {"CLASSPAT", "2"}}),
         Episode("03", {"D10"}, {}, {{"EpiDur", "x"}})});
  // 10 less 12 would be -2, and the adjusted duration stops at 0. The array puts that 0 before the
  // three day counts, while EpiDurValue keeps the 10.
  EXPECT_EQ(ItemOr(episode(0), "EpiDur"), "0");
  EXPECT_EQ(ItemOr(episode(0), "EpiDurValue"), "10");
  EXPECT_EQ(ListOr(episode(0), "EpiDurArray"), (Codes{"0", "4", "3", "5"}));
  // The adjusted 0 is reported as one day for this episode of class 1, whereas the 6 of the next
  // episode is reported unchanged.
  EXPECT_EQ(ItemOr(episode(0), "ReportingEpiDur"), "1");
  // Empty day counts go into the array as sent, except "SPCDAYS", which counts as "0".
  EXPECT_EQ(ListOr(episode(1), "EpiDurArray"), (Codes{"6", "", "", "0"}));
  EXPECT_EQ(ItemOr(episode(1), "ReportingEpiDur"), "6");
  // An invalid duration is reported, replaced by "0" and flagged.
  EXPECT_EQ(ItemOr(episode(2), "EpiDurValue"), "0");
  EXPECT_EQ(ItemOr(episode(2), "EpiDurV"), "F");
  EXPECT_FALSE(episode(2).valid);

  // The spell sums the adjusted durations and the durations as validated.
  EXPECT_EQ(ItemOr(spell_.spell, "EpiDur"), "6");
  // EpiDur adds 0, 6 and 0, but this item adds 10, 6 and 0, since the invalid duration counts as 0
  // in both sums.
  EXPECT_EQ(ItemOr(spell_.spell, "SpellEpiDurValue"), "16");
  EXPECT_EQ(ItemOr(spell_.spell, "CRITICALCAREDAYS"), "4");
}

TEST_F(APCProcessorTest, EpisodeValidationReportsButEveryStageStillRuns) {
  // Four different failures in one spell: a blank Id, no diagnoses, a blank first diagnosis before
  // a valid one, and a code that is not in the list.
  Group({Episode("", {"d10", "cc1"}, {"p5"}), Episode("02", {}, {"P1"}),
         Episode("03", {"", "D10"}), Episode("01", {"D99"})});
  // No "Id": reported, and the stages ran on the upper-cased codes.
  EXPECT_EQ(ErrorCodes(episode(0)), (std::vector<int>{kMsgBlank}));
  EXPECT_EQ(episode(0).errors[0].field, "Id");
  EXPECT_EQ(ListOr(episode(0), "Diagnosis"), (Codes{"D10", "CC1"}));
  EXPECT_EQ(ItemOr(episode(0), "ProcHRG"), "PP05Z");
  EXPECT_EQ(ItemOr(episode(0), "DiagHRG"), "DD10A");
  // ProcHRG and DiagHRG keep what the stages found; only the final choice is replaced by UZ01Z
  // with flag U because the episode has an error.
  EXPECT_EQ(ItemOr(episode(0), "HRG"), "UZ01Z");
  EXPECT_EQ(ItemOr(episode(0), "GroupingMethodFlag"), "U");
  EXPECT_FALSE(episode(0).valid);
  // No primary diagnosis, empty or blank: "is blank" at index 0.
  for (std::size_t i : {1u, 2u}) {
    ASSERT_EQ(ErrorCodes(episode(i)), (std::vector<int>{kMsgBlank})) << i;
    EXPECT_EQ(episode(i).errors[0].field, "Diagnosis");
    EXPECT_EQ(episode(i).errors[0].index, "0");
    EXPECT_FALSE(episode(i).valid);
  }
  // A diagnosis outside "ICD".
  EXPECT_EQ(ErrorCodes(episode(3)), (std::vector<int>{kMsgInvalid}));
  EXPECT_EQ(ItemOr(episode(3), "HRG"), "UZ01Z");
}

TEST_F(APCProcessorTest, EpisodeHrgComesFromTheBestCandidate) {
  DataRecord sent = Episode("03", {"D20"}, {"P1"});
  // D20 would otherwise lead to PBC20B, so finding PBC99Z afterwards shows that the value sent was
  // not overwritten.
  sent.SetItem("PBC", "PBC99Z");
  sent.lists["ProcedureOld"] = {"OLD"};
  // The EPIORDER list holds only 01 to 03, so six episodes reuse those Ids, and the checks below
  // tell them apart by position.
  Group({Episode("01", {"T1", "T2"}, {"P5", "TP"}), Episode("02", {"D10"}, {"PC", "P5"}),
         std::move(sent), Episode("01", {"B1", "B30"}), Episode("02", {"X1"}),
         Episode("03", {"D30"})});
  const struct {
    const char* hrg;
    const char* flag;
  } expected[] = {{"VA02Z", "M"}, {"PP05Z", "P"}, {"PP01Z", "P"},
                  {"JB10A", "B"}, {"WJ06Z", "G"}, {"DD30Z", "D"}};
  // The first episode has candidates from three sources: DT10Z from T1, PP05Z from P5 and VA02Z
  // from TP, and trauma wins. The fourth gets JB10Z because B30 stands with B1, and JB10 is then
  // refined to JB10A.
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(ItemOr(episode(i), "HRG"), expected[i].hrg) << i;
    EXPECT_EQ(ItemOr(episode(i), "GroupingMethodFlag"), expected[i].flag) << i;
    // Trauma makes the first episode the dominant one, although D20 in the third has the highest
    // diagnosis rank, 7.
    EXPECT_EQ(ItemOr(episode(i), "SpellReportFlag"), i == 0 ? "1" : "0") << i;
  }
  EXPECT_EQ(ItemOr(episode(0), "DomTraumaProcedure"), "TP");
  // PC and P5 merged: the merged list, the procedures as sent kept in "ProcedureOld".
  EXPECT_EQ(ListOr(episode(1), "Procedure"), (Codes{"P5", ""}));
  // Merging keeps the length of the list: PC and P5 become P5 and an empty slot.
  EXPECT_EQ(ListOr(episode(1), "ProcedureOld"), (Codes{"PC", "P5"}));
  // The trigger for D10 holds 10A, which is stored behind the prefix PBC.
  EXPECT_EQ(ItemOr(episode(1), "PBC"), "PBC10A");
  // Values the request brought are kept.
  EXPECT_EQ(ItemOr(episode(2), "PBC"), "PBC99Z");
  EXPECT_EQ(ListOr(episode(2), "ProcedureOld"), (Codes{"OLD"}));
}

TEST_F(APCProcessorTest, UnbundledHrgsAndTheirErrors) {
  Group({Episode("01", {"D10"}, {"UB1", "Z94", "P3"}, {{"TRETSPEF", "315"}}),
         Episode("02", {"D10"}, {"UBX", "P5"}, {{"SPCDAYS", "5"}, {"EpiDur", "9"}})});
  EXPECT_EQ(ListOr(episode(0), "UnbundledHRG"), (Codes{"SB01Z", "SD01A*1"}));
  // UB1 and the Z94 after it are emptied in place, so P3 keeps its third position and alone
  // supplies PP03Z.
  EXPECT_EQ(ListOr(episode(0), "Procedure"), (Codes{"", "", "P3"}));
  EXPECT_EQ(ItemOr(episode(0), "HRG"), "PP03Z");
  EXPECT_TRUE(episode(0).valid);
  // An unbundled "UZ01Z" fails the episode; its UZ05 is reported at the code's position.
  EXPECT_EQ(ListOr(episode(1), "UnbundledHRG"), (Codes{"UZ01Z", "SD02A*5"}));
  EXPECT_EQ(ErrorCodes(episode(1)), (std::vector<int>{kMsgUZ05}));
  EXPECT_EQ(episode(1).errors[0].index, "0");
  // P5 on its own would give PP05Z; the failed unbundled code overrides it for the whole episode.
  EXPECT_EQ(ItemOr(episode(1), "HRG"), "UZ01Z");
  EXPECT_FALSE(episode(1).valid);
}

TEST_F(APCProcessorTest, SpellOfOneEpisodeIsThatEpisode) {
  // Age 18, method 11 and class 2 are chosen so that the derived items come out as Child, DAY and
  // an empty AdmiTypeNE.
  DataRecord only = Episode("01", {"D10", "D30"}, {"PC", "P5"},
                            {{"Age", "18"}, {"ADMIMETH", "11"}, {"CLASSPAT", "2"}});
  // Sent as SSC on the episode, this is expected back as SpellSSC once the spell is known to be
  // valid.
  only.lists["SSC"] = {"SSC1"};
  Group({std::move(only)});
  const DataRecord& e = episode(0);
  // For a single episode the spell items are written on the episode itself, and this pointer tells
  // the caller where to read them. It points into the vector and holds only until the episodes are
  // replaced.
  EXPECT_EQ(spell_.spell_output, &spell_.episodes[0]);
  EXPECT_TRUE(spell_.spell.valid);
  EXPECT_TRUE(e.valid);
  EXPECT_EQ(ItemOr(e, "HRG"), "PP05Z");
  EXPECT_EQ(ItemOr(e, "SpellReportFlag"), "1");
  EXPECT_EQ(ItemOr(e, "EpiCount"), "1");
  EXPECT_EQ(ItemOr(e, "CRITICALCAREDAYS"), "0");
  EXPECT_EQ(ItemOr(e, "PDiag"), "D10");
  EXPECT_EQ(ItemOr(e, "SDiag"), "D30");
  EXPECT_EQ(ListOr(e, "SpellSSC"), (Codes{"SSC1"}));
  // Judged on the procedures as sent (PC), then the merged list is put back.
  EXPECT_EQ(ListOr(e, "BP"), (Codes{"BPX"}));
  EXPECT_EQ(ListOr(e, "Procedure"), (Codes{"P5", ""}));
  EXPECT_EQ(ItemOr(e, "PSSAge"), "18");
  EXPECT_EQ(ItemOr(e, "PSSCLASSPAT"), "2");
  EXPECT_EQ(ItemOr(e, "SpellEpiDurValue"), "2");
  EXPECT_EQ(ItemOr(e, "SpellReportingEpiDur"), "2");
  EXPECT_EQ(ItemOr(e, "AgeType"), "Child");
  EXPECT_EQ(ItemOr(e, "AdmiType"), "DAY");
  EXPECT_EQ(ItemOr(e, "AdmiTypeNE"), "");
  // The spell's own record gets nothing but its validity.
  EXPECT_EQ(ItemOr(spell_.spell, "HRG"), "<absent>");
}

TEST_F(APCProcessorTest, SpellOfOneEpisodeFailsWithTheSpellChecks) {
  spell_.spell.items.erase("Id");
  Group({Episode("01", {"D10"}, {"P5"})});
  EXPECT_FALSE(spell_.spell.valid);
  EXPECT_EQ(ErrorCodes(spell_.spell), (std::vector<int>{kMsgBlank}));
  EXPECT_EQ(spell_.spell.errors[0].section, kSectionSpell);
  // The episode had no error of its own but ends as the spell does; markers were added
  // before the spell's result was known.
  EXPECT_TRUE(episode(0).errors.empty());
  EXPECT_FALSE(episode(0).valid);
  // P5 earns PP05Z, but the failed spell puts UZ01Z and U in its place, so here the failure passes
  // from the spell down to the episode.
  EXPECT_EQ(ItemOr(episode(0), "HRG"), "UZ01Z");
  EXPECT_EQ(ItemOr(episode(0), "GroupingMethodFlag"), "U");

  // An invalid episode: no markers, no "SpellSSC".
  spell_.spell.SetItem("Id", "S1");
  // Errors stay on the spell record between calls, so the blank error from the first half has to
  // go before grouping again.
  spell_.spell.errors.clear();
  // PC and P5 earned BPX in the test before, so its absence here comes from the episode being
  // invalid.
  Group({Episode("", {"D10"}, {"PC", "P5"})});
  EXPECT_FALSE(spell_.spell.valid);
  EXPECT_EQ(ListOr(episode(0), "BP"), (Codes{"<absent>"}));
  EXPECT_EQ(ListOr(episode(0), "SpellSSC"), (Codes{"<absent>"}));
}

TEST_F(APCProcessorTest, ConsolidatedSpellIsGroupedAroundItsDominantEpisode) {
  // The second episode's primary diagnosis ranks highest and leads the spell's list.
  Group({Episode("01", {"D10"}, {"P1"}, {{"Age", "70"}}),
         Episode("02", {"D20", "D30"}, {}, {{"Age", "70"}, {"TRETSPEF", "320"}}),
         Episode("03", {"D10", "CC1"}, {"UB1"}, {{"Age", "71"}})});
  const DataRecord& spell = spell_.spell;
  EXPECT_EQ(spell_.spell_output, &spell_.spell);
  EXPECT_TRUE(spell.valid);
  EXPECT_EQ(ItemOr(spell, "EpiCount"), "3");
  // Bars divide the episodes, so three episodes give two bars. The second episode has no
  // procedures and UB1 of the third was taken out as unbundled, which leaves P1 alone.
  EXPECT_EQ(ListOr(spell, "Procedure"), (Codes{"P1", "|", "|"}));
  EXPECT_EQ(ListOr(spell, "Diagnosis"), (Codes{"D20", "D30", "D10", "D10", "CC1"}));
  EXPECT_EQ(ItemOr(spell, "PDiag"), "D20");
  // P1 has rank 1, too low to make its episode dominant, so the choice falls to D20 with rank 7
  // and the specialty comes from the second episode.
  EXPECT_EQ(ItemOr(spell, "TRETSPEF"), "320");
  EXPECT_EQ(ListOr(spell, "UnbundledHRG"), (Codes{"SB01Z"}));
  // P1 is a procedure of rank 1, which still outranks the diagnosis in the HRG choice.
  EXPECT_EQ(ItemOr(spell, "HRG"), "PP01Z");
  EXPECT_EQ(ItemOr(spell, "GroupingMethodFlag"), "P");
  EXPECT_EQ(ItemOr(spell, "DiagHRG"), "DD20Z");
  EXPECT_EQ(ItemOr(spell, "PBC"), "PBC20B");
  EXPECT_EQ(ItemOr(spell, "AgeType"), "Adult");
  EXPECT_EQ(ItemOr(spell, "AdmiType"), "NON");
  EXPECT_EQ(ItemOr(spell, "AdmiTypeNE"), "EMR");
  // A missing list would read back as "<absent>", so the empty result shows that SpellSSC was set
  // even though no episode sent an SSC.
  EXPECT_EQ(ListOr(spell, "SpellSSC"), (Codes{}));
  EXPECT_EQ(ItemOr(episode(1), "SpellReportFlag"), "1");
  EXPECT_EQ(ItemOr(episode(0), "SpellReportFlag"), "0");
}

TEST_F(APCProcessorTest, ConsolidatedSpellKeepsOnlyItsOwnErrors) {
  // The spell's primary DU1 is an invalid primary (UZ01), reported by the episode but not
  // again by the spell; the spell still fails.
  Group({Episode("01", {"DU1"}), Episode("02", {"D10"}, {}, {{"SEX", "2"}})});
  EXPECT_EQ(ErrorCodes(episode(0)), (std::vector<int>{kMsgUZ01}));
  const DataRecord& spell = spell_.spell;
  // The single entry is SEX, 1 in the first episode against 2 in the second. It is found by
  // comparing episodes, yet stands on the spell with the episode section.
  EXPECT_EQ(ErrorCodes(spell), (std::vector<int>{kMsgInconsistent}));
  EXPECT_EQ(spell.errors[0].field, "SEX");
  EXPECT_EQ(spell.errors[0].section, kSectionEpisode);
  EXPECT_EQ(ItemOr(spell, "HRG"), "UZ01Z");
  EXPECT_EQ(ItemOr(spell, "GroupingMethodFlag"), "U");
  EXPECT_FALSE(spell.valid);
  EXPECT_EQ(ListOr(spell, "BP"), (Codes{"<absent>"}));

  // UZ15 of a burn stays on the spell.
  spell_.spell = DataRecord();
  spell_.spell.SetItem("Id", "S2");
  // B1 without B30 does not meet the first Core7 rule and falls to the next one, which raises
  // UZ15.
  Group({Episode("01", {"B1"}), Episode("02", {"B1"})});
  // The second B1 repeats the primary and is emptied in place, so the list keeps two entries.
  EXPECT_EQ(ListOr(spell_.spell, "Diagnosis"), (Codes{"B1", ""}));
  EXPECT_EQ(ErrorCodes(spell_.spell), (std::vector<int>{kMsgUZ15}));
  EXPECT_FALSE(spell_.spell.valid);
}

TEST_F(APCProcessorTest, ConsolidatedSpellRunsTraumaWhenTheFirstEpisodeHadIt) {
  Group({Episode("01", {"T1", "T2"}), Episode("02", {"D20"}, {"P5", "TP"})});
  const DataRecord& spell = spell_.spell;
  // The second episode has the better ranks, D20 with 7 and P5 with 5, but trauma in the first is
  // decided before either.
  EXPECT_EQ(ItemOr(episode(0), "SpellReportFlag"), "1");
  EXPECT_EQ(ItemOr(spell, "PDiag"), "T1");
  // On its own the first episode has T1 with T2 and no TP, which leads to VA01Z. The spell also
  // sees TP from the second episode, so VA02Z shows that the stage ran again on the joined lists
  // instead of copying the episode's result.
  EXPECT_EQ(ItemOr(spell, "TraumaHRG"), "VA02Z");
  EXPECT_EQ(ItemOr(spell, "HRG"), "VA02Z");
  EXPECT_EQ(ItemOr(spell, "GroupingMethodFlag"), "M");

  // Without trauma in the first episode the spell's trauma stage does not run, even though
  // its diagnoses would trigger it.
  spell_.spell = DataRecord();
  spell_.spell.SetItem("Id", "S2");
  // Split over two episodes, T1 and T2 do not meet the second-injury rule in either; only the
  // joined list holds both. DT10Z is what T1 gives without trauma.
  Group({Episode("01", {"T1"}), Episode("02", {"T2"})});
  EXPECT_EQ(ItemOr(episode(0), "TraumaHRG"), "<absent>");
  EXPECT_EQ(ListOr(spell_.spell, "Diagnosis"), (Codes{"T1", "T2"}));
  EXPECT_EQ(ItemOr(spell_.spell, "TraumaHRG"), "<absent>");
  EXPECT_EQ(ItemOr(spell_.spell, "HRG"), "DT10Z");
}

TEST_F(APCProcessorTest, SpellOfNoEpisodesFails) {
  Group({});
  const DataRecord& spell = spell_.spell;
  EXPECT_FALSE(spell.valid);
  // Two checks report the empty spell, in this order. APCSpellLogic alone adds only the second
  // error, the one with its own text.
  EXPECT_EQ(ErrorCodes(spell), (std::vector<int>{kMsgTooManyEpisodes, kMsgOwnText}));
  EXPECT_EQ(spell.errors[1].value, "Zero episode spell");
  EXPECT_EQ(ItemOr(spell, "EpiCount"), "0");
  EXPECT_EQ(ItemOr(spell, "HRG"), "UZ01Z");
}

}  // namespace
}  // namespace velmar
