/*
 * Runs the outpatient method end to end on the shared reference set: attendances go into the
 * fixture's SpellData, Group fills in their HRG, flag and lists, and the checks read these back.
 * SetUp loads the reference files but leaves initialising to the tests, so that the answers given
 * before it can be checked too. GroupEpisodes replaces both the episodes and the spell record,
 * which keeps one case's results out of the next. The tests of a method that is not initialised go
 * through NotInitialisedProcessor, built from the method's definition, and not through the
 * processor itself.
 */
#include "modes/nac/nac_processor.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modes/nac/nac_fixture.h"
#include "modes/not_initialised.h"
#include "refdata/reference_data.h"

namespace velmar {
namespace {

using testing::Attendance;
using testing::ItemOr;
using testing::ListOr;
using testing::NacFiles;
using testing::ReferenceFiles;
using testing::TempDir;
using Codes = std::vector<std::string>;

class NACProcessorTest : public ::testing::Test {
 protected:
  void SetUp() override { Load(NacFiles()); }

  // Only keeps the result of loading; InitialiseOrFail asserts it, so a test that never
  // initialises does not depend on it.
  void Load(const ReferenceFiles& files) {
    files.WriteTo(dir_);
    loaded_ = data_.Load(dir_.Prefix().c_str());
  }

  void InitialiseOrFail() {
    ASSERT_TRUE(loaded_) << data_.last_error().text;
    ASSERT_TRUE(nac_.Initialise(data_)) << nac_.InitialiseError();
  }

  // Groups one request of `episodes` (replacing the last one); returns Group's result.
  // Groups `episodes` by `method`, else the fixture's.
  bool GroupEpisodes(std::vector<DataRecord> episodes, const IModeProcessor* method = nullptr) {
    spell_.episodes = std::move(episodes);
    // A fresh spell record drops the errors and the validity left by the grouping before.
    spell_.spell = DataRecord();
    return (method != nullptr ? *method : nac_).Group(spell_);
  }

  // Groups `episode` alone and returns it.
  const DataRecord& GroupOne(DataRecord episode) {
    EXPECT_TRUE(GroupEpisodes({std::move(episode)}));
    // The reference points into spell_.episodes, which the next grouping replaces, so a test must
    // finish with one result before it asks for another.
    return spell_.episodes.front();
  }

  TempDir dir_;
  ReferenceData data_;
  bool loaded_ = false;
  NACProcessor nac_;
  SpellData spell_;
};

TEST_F(NACProcessorTest, FixedAnswersAndFieldLists) {
  EXPECT_STREQ(nac_.Code(), "NAC");
  EXPECT_STREQ(nac_.Description(), "Non-Admitted Consultations (NAC)");
  EXPECT_EQ(nac_.MaxEpisodes(), 1);
  EXPECT_TRUE(nac_.HideSpellOutput());
  // The field names exist only after Initialise; the code, the description and the limits above
  // are answered without it.
  EXPECT_TRUE(nac_.InputEpisodeFields().empty());

  InitialiseOrFail();
  EXPECT_EQ(nac_.InputEpisodeFields(),
            (FieldList{"Age", "SEX", "MAINSPEF", "TRETSPEF", "FIRSTATT", "Procedure"}));
  EXPECT_EQ(nac_.OutputEpisodeFields(),
            (FieldList{"HRG", "GroupingMethodFlag", "DGVP", "ALT_HRG", "UnbundledHRG"}));
  EXPECT_TRUE(nac_.InputSpellFields().empty());
  EXPECT_TRUE(nac_.OutputSpellFields().empty());
  EXPECT_TRUE(nac_.InitialiseError().empty());
}

TEST_F(NACProcessorTest, GroupsAnAttendanceByEachBranch) {
  InitialiseOrFail();
  // The lower-case "x622" still counts as the team code and gives WF02A, because codes are
  // upper-cased before they are compared.
  const struct {
    DataRecord episode;
    const char* hrg;
    const char* flag;
    const char* dgvp;
  } cases[] = {
      {Attendance("1", {}), "WF01B", "O", "<absent>"},
      {Attendance("2", {"x622"}), "WF02A", "O", "<absent>"},
      {Attendance("3", {"X623"}), "WF02D", "O", "<absent>"},
      {Attendance("1", {"X622", "P3"}), "PP03Z", "P", "P3"},
      // The core stage leaves the assessment out and finds nothing; the assessment step
      // does not.
      {Attendance("1", {"X628"}), "VC41Z", "P", "X628"},
      {Attendance("1", {"X622"}, {{"MAINSPEF", "560"}}), "NZ16Z", "G", "<absent>"},
  };
  for (const auto& c : cases) {
    const DataRecord& e = GroupOne(c.episode);
    EXPECT_TRUE(e.valid) << c.hrg;
    EXPECT_TRUE(spell_.spell.valid) << c.hrg;
    EXPECT_EQ(ItemOr(e, "HRG"), c.hrg);
    EXPECT_EQ(ItemOr(e, "GroupingMethodFlag"), c.flag) << c.hrg;
    // "DGVP" needs a procedure ranked in "ProcHier". X622 and X623 are not ranked, so attendances
    // with only these have no "DGVP", while X628 is ranked and is reported although the core stage
    // finds no HRG for it.
    EXPECT_EQ(ItemOr(e, "DGVP"), c.dgvp) << c.hrg;
    // Attendance sets no "EpiDur"; the method adds it.
    EXPECT_EQ(ItemOr(e, "EpiDur"), "0");
  }
}

TEST_F(NACProcessorTest, ProceduresComeBackAsReceived) {
  InitialiseOrFail();
  // A01 merges into A02, which the core stage groups; U1 is unbundled and blanked for the
  // stages after it. The response shows the codes as sent, upper-cased.
  const DataRecord& e = GroupOne(Attendance("1", {"u1", "a01"}));
  EXPECT_EQ(ItemOr(e, "HRG"), "AA02Z");
  EXPECT_EQ(ItemOr(e, "DGVP"), "A02");
  EXPECT_EQ(ListOr(e, "UnbundledHRG"), Codes{"RD01A"});
  EXPECT_EQ(ListOr(e, "Procedure"), (Codes{"U1", "A01"}));
  EXPECT_EQ(ListOr(e, "ProcedureOld"), (Codes{"U1", "A01"}));
  // The attendance sends no diagnoses, yet both lists exist afterwards, empty and not absent.
  EXPECT_EQ(ListOr(e, "Diagnosis"), Codes{});
  EXPECT_EQ(ListOr(e, "DiagnosisCC"), Codes{});
}

TEST_F(NACProcessorTest, PalliativeCareAddsAnUnbundledHrg) {
  InitialiseOrFail();
  const DataRecord& e = GroupOne(Attendance("4", {}, {{"TRETSPEF", "315"}}));
  EXPECT_EQ(ItemOr(e, "HRG"), "WF01C");
  // The unbundled HRG comes in addition to the consultation's WF01C. It carries the suffix "*1"
  // here, unlike RD01A, which a procedure gave.
  EXPECT_EQ(ListOr(e, "UnbundledHRG"), Codes{"SD04A*1"});
}

TEST_F(NACProcessorTest, AlternativeHrg) {
  InitialiseOrFail();
  EXPECT_EQ(ItemOr(GroupOne(Attendance("1", {}, {{"MAINSPEF", "100"}})), "ALT_HRG"), "WF01B");
  EXPECT_EQ(ItemOr(GroupOne(Attendance("2", {}, {{"MAINSPEF", "100"}})), "ALT_HRG"), "WF01A");
  const DataRecord& none = GroupOne(Attendance("1", {}, {{"MAINSPEF", "501"}}));
  EXPECT_EQ(ItemOr(none, "ALT_HRG"), "");
  // Finding no alternative is not an error: the table's UZ01Z for specialty 501 becomes an empty
  // item and the attendance stays valid.
  EXPECT_TRUE(none.valid);
  // An attendance whose own HRG is "UZ01Z" keeps no alternative, valid or not.
  const DataRecord& assessed = GroupOne(Attendance("1", {"X629"}, {{"MAINSPEF", "100"}}));
  EXPECT_EQ(ItemOr(assessed, "HRG"), "UZ01Z");
  // The flag "P" shows that this UZ01Z was looked up from the assessment's own entry; a failed
  // attendance would carry "U".
  EXPECT_EQ(ItemOr(assessed, "GroupingMethodFlag"), "P");
  EXPECT_EQ(ItemOr(assessed, "ALT_HRG"), "");
}

TEST_F(NACProcessorTest, DataErrorsFailTheAttendance) {
  InitialiseOrFail();
  // Each row has main specialty 100, which gives WF01B to a first attendance "1", so the empty
  // "ALT_HRG" comes from the failure and not from a specialty without entry. A bad "SEX" stops the
  // attendance before unbundling, hence the absent list. In the second row UD5 fails the
  // attendance although P3 alone would give PP03Z.
  const struct {
    DataRecord episode;
    std::vector<std::string> errors;  // "field value index code"
    Codes unbundled;
  } cases[] = {
      {Attendance("1", {}, {{"SEX", "7"}, {"MAINSPEF", "100"}}), {"SEX 7  3"}, {"<absent>"}},
      {Attendance("1", {"P3", "UD5"}, {{"MAINSPEF", "100"}}), {"Procedure UD5 1 11"}, {"UZ01Z"}},
      // "UZ01Z" without an error code: no error entry, but the attendance failed.
      {Attendance("1", {"UD0"}, {{"MAINSPEF", "100"}}), {}, {"UZ01Z"}},
  };
  for (const auto& c : cases) {
    const DataRecord& e = GroupOne(c.episode);
    std::vector<std::string> errors;
    for (const GroupingError& error : e.errors) {
      // An empty index leaves two blanks in a row, as in "SEX 7  3". Positions count from 0, so
      // UD5 after P3 is reported at 1.
      errors.push_back(error.field + " " + error.value + " " + error.index + " " +
                       std::to_string(error.code));
    }
    EXPECT_EQ(errors, c.errors);
    EXPECT_EQ(ItemOr(e, "HRG"), "UZ01Z");
    EXPECT_EQ(ItemOr(e, "GroupingMethodFlag"), "U");
    EXPECT_EQ(ItemOr(e, "ALT_HRG"), "");
    EXPECT_EQ(ListOr(e, "UnbundledHRG"), c.unbundled);
    EXPECT_FALSE(e.valid);
    EXPECT_FALSE(spell_.spell.valid);
    // A failed attendance makes the spell invalid, but its errors stay on the episode and are not
    // copied to the spell.
    EXPECT_TRUE(spell_.spell.errors.empty());
  }
}

TEST_F(NACProcessorTest, EveryEpisodeIsGroupedOnItsOwn) {
  InitialiseOrFail();
  // Group takes three attendances although MaxEpisodes answers 1; it does not apply that limit
  // itself. The invalid "SEX" in the middle must affect neither neighbour, yet it is enough to
  // make the spell invalid.
  EXPECT_TRUE(GroupEpisodes({Attendance("1", {"P3"}), Attendance("3", {}, {{"SEX", "0"}}),
                             Attendance("4", {"X623"})}));
  EXPECT_EQ(ItemOr(spell_.episodes[0], "HRG"), "PP03Z");
  EXPECT_EQ(ItemOr(spell_.episodes[1], "HRG"), "UZ01Z");
  EXPECT_EQ(ItemOr(spell_.episodes[2], "HRG"), "WF02C");
  EXPECT_TRUE(spell_.episodes[0].valid);
  EXPECT_FALSE(spell_.episodes[1].valid);
  EXPECT_TRUE(spell_.episodes[2].valid);
  EXPECT_FALSE(spell_.spell.valid);

  // No episodes: nothing to group, and not valid either.
  EXPECT_TRUE(GroupEpisodes({}));
  EXPECT_FALSE(spell_.spell.valid);
  EXPECT_TRUE(spell_.spell.errors.empty());
}

TEST_F(NACProcessorTest, NotInitialisedAnswersWithThePluginError) {
  // What the preparation installs for the method while it is not initialised: never
  // initialised, or initialised by an earlier preparation (the names then stay).
  const NotInitialisedProcessor never(nac_.definition(), /*with_field_lists=*/false);
  const NotInitialisedProcessor reset(nac_.definition(), /*with_field_lists=*/true);
  const auto expect_not_initialised = [this](const IModeProcessor& method, const char* when) {
    EXPECT_FALSE(GroupEpisodes({Attendance("1", {"P3"})}, &method)) << when;
    const DataRecord& e = spell_.episodes.front();
    EXPECT_EQ(ItemOr(e, "HRG"), "UZ01Z") << when;
    EXPECT_EQ(ItemOr(e, "GroupingMethodFlag"), "U") << when;
    // P3 would give PP03Z and a "DGVP" if any stage ran; the absent item shows that none did.
    EXPECT_EQ(ItemOr(e, "DGVP"), "<absent>") << when;
    EXPECT_FALSE(e.valid);
    EXPECT_FALSE(spell_.spell.valid);
    // An ASSERT, because the lines below read errors[0], which must exist.
    ASSERT_EQ(spell_.spell.errors.size(), 1u) << when;
    EXPECT_EQ(spell_.spell.errors[0].field, "PLUGIN");
    EXPECT_EQ(spell_.spell.errors[0].value, "NAC Processor has not been initalised");
    EXPECT_EQ(spell_.spell.errors[0].code, kMsgOwnText);
  };
  expect_not_initialised(never, "never initialised");
  expect_not_initialised(reset, "after an earlier preparation");
  EXPECT_EQ(reset.OutputEpisodeFields().size(), 5u);  // the names stay
}

TEST_F(NACProcessorTest, InitialiseFailsOnWhatIsMissing) {
  const struct {
    std::string ReferenceFiles::*text;
    std::string from;  // every occurrence replaced by `to`
    std::string to;
    const char* error;
  } cases[] = {
      {&ReferenceFiles::lists, "Site,", "Place,", "list \"Site\" not found"},
      {&ReferenceFiles::triggers, "Urehab,", "Xrehab,", "stage \"Urehab\" not found"},
      {&ReferenceFiles::triggers, "USPC2,TRETSPEF,", "USPC2,MAINSPEF,",
       "stage \"USPC2\" trigger field \"TRETSPEF\" not found"},
      {&ReferenceFiles::lists, "ProcHier,", "Rank,", "list \"ProcHier\" not found"},
      {&ReferenceFiles::triggers, "Core5,", "Core8,", "stage \"Core5\" not found"},
      {&ReferenceFiles::triggers, "Core6,", "Core8,", "stage \"Core6\" not found"},
  };
  // Each row damages one thing in an otherwise complete set, so the message can name only that.
  // Renaming a stage gives "stage not found"; moving its entries to another field keeps the stage
  // and gives "trigger field not found".
  for (const auto& c : cases) {
    ReferenceFiles files = NacFiles();
    std::string& text = files.*c.text;
    // The search goes on behind the inserted text: after "Site," becomes "Place," the position
    // moves by 6, the length of the new text, so that the replacement is never searched itself.
    for (auto at = text.find(c.from); at != std::string::npos; at = text.find(c.from, at)) {
      text.replace(at, c.from.size(), c.to);
      at += c.to.size();
    }
    TempDir dir;
    files.WriteTo(dir);
    ReferenceData other;
    // Loading must succeed even so: the gap is found by Initialise, not by the reader of the
    // files.
    ASSERT_TRUE(other.Load(dir.Prefix().c_str())) << c.error;
    NACProcessor nac;
    EXPECT_FALSE(nac.Initialise(other)) << c.error;
    EXPECT_EQ(nac.InitialiseError(), c.error);
    // The preparation then installs the method not initialised.
    const NotInitialisedProcessor stand_in(nac.definition(), false);
    EXPECT_FALSE(GroupEpisodes({Attendance("1", {})}, &stand_in)) << c.error;
    EXPECT_EQ(ItemOr(spell_.episodes.front(), "HRG"), "UZ01Z");
  }
}

}  // namespace
}  // namespace velmar
