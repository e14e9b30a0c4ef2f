/*
 * Checks how unbundled procedure codes turn into entries of "UnbundledHRG" and which codes are
 * blanked on the way. The fixture binds one set of supplementary lists and initialises an admitted
 * and an outpatient stage from the same tables, so a difference between their answers comes from
 * the care setting. Group changes the record in place: it appends entries, blanks the matched
 * codes with those that belong to them, and returns false when an error entry was made. The later
 * tests cover unbound lists, incomplete trigger tables and stages that are not initialised.
 */
#include "stages/unbundled_procedure_stage.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "stage_fixture.h"

namespace velmar {
namespace {

using testing::Describe;
using testing::ItemOr;
using testing::ReferenceFiles;
using Codes = std::vector<std::string>;

// Every unbundling stage once, with the triggers the tests below are about.
const char kUnbundlingTriggers[] =
    "Uassess,OPCS,U011,Always,VC91Z,,Always,\n"
    "UChem1,OPCS,X721,Always,SB12Z,,Always,\n"
    "UChem1,OPCS,X701+X721,Always,SB13Z,,Always,\n"
    "UChem1,OPCS,X731,Always,SB14Z,,Always,\n"
    "UChem2,OPCS,X741,HasPartner,SB15Z,,Always,\n"
    "UDrugs,OPCS,X921,Always,UZ01Z,,Always,UZ05\n"
    "UDrugs,OPCS,X922,Always,UZ01Z,,Always,UZ06\n"
    "URad,OPCS,X651,Always,RA01Z,,NeverTrue,\n"
    "URadiot1,OPCS,X651,Always,SC01Z,,Always,\n"
    "URadiot2,OPCS,X652,Always,SC02Z,,Always,\n"
    "Urehab,OPCS,U501,Always,VC04Z,,Always,\n"
    "Urehab,OPCS,U502,Always,UZ01Z,,Always,UZ05\n"
    "URenal,OPCS,X731,Always,LE01A,,Always,\n"
    "URenal,OPCS,X401,SiteAfter,LE02A,,Always,\n";
// Kept apart so that a test can load the tables without a specialty stage. Specialty 315 gives an
// ordinary entry, 999 an error entry.
const char kSpecialtyTriggers[] =
    "UNPCC,TRETSPEF,315,Always,SD01A,,Always,\n"
    "UNPCC,TRETSPEF,999,Always,UZ01Z,,Always,UZ05\n";

ReferenceFiles UnbundlingFiles(bool with_specialty = true) {
  ReferenceFiles files = ReferenceFiles::Minimal();
  // These come on top of the "Approach" code Y50 and the "Site" code Z94 from Minimal(). No record
  // here holds QQQQ, so "NeverTrue" fails each time.
  files.lists +=
      "Partner,X738,1\n"
      "SiteZ94,Z94,1\n"
      "Nobody,QQQQ,1\n";
  // "HasPartner" finds X738 elsewhere in the list, while "SiteAfter" counts from the trigger. The
  // cases below show that Z94 is found past the approach code Y50 but not past the ordinary code
  // W381.
  files.rule_defs +=
      "HasPartner,DataItemInList,Procedure,1,99,,Partner\n"
      "SiteAfter,RelDataItemInList,Procedure,1,99,,SiteZ94\n"
      "NeverTrue,DataItemInList,Procedure,1,99,,Nobody\n";
  files.triggers = std::string(ReferenceFiles::kTriggersHeader) + kUnbundlingTriggers +
                   (with_specialty ? kSpecialtyTriggers : "");
  return files;
}

class UnbundledProcedureStageTest : public testing::StageTest {
 protected:
  void SetUp() override {
    Load(UnbundlingFiles());
    ASSERT_TRUE(lists_.Bind(data_));
    ASSERT_TRUE(admitted_.Initialise(evaluator_, lists_, data_)) << admitted_.error();
    ASSERT_TRUE(outpatient_.Initialise(evaluator_, lists_, data_)) << outpatient_.error();
  }

  // The default specialty 300 has no trigger, so a record gets a specialty entry only where a test
  // asks for one.
  static DataRecord Record(Codes codes, const std::string& specialty = "300") {
    DataRecord record;
    record.lists["Procedure"] = std::move(codes);
    record.items["TRETSPEF"] = specialty;
    return record;
  }

  // The marker keeps a list that was never created apart from one that exists and is empty, which
  // a plain empty result would not.
  static Codes ListOf(const DataRecord& record, const std::string& name) {
    const Codes* list = record.FindList(name);
    return list == nullptr ? Codes{"<absent>"} : *list;
  }

  SupplementaryCodeLists lists_;
  UnbundledProcedureStage admitted_{CareSetting::kAdmitted};
  UnbundledProcedureStage outpatient_{CareSetting::kOutpatient};
};

// X721 gives SB12Z, the specialty entry SD01A follows it, and X652 gives SC02Z. Y50 and Z94 go
// with the codes they follow, while W371 matches nothing and stays. The gate position ends at 4,
// the zero-based index of the last code.
TEST_F(UnbundledProcedureStageTest, AdmittedAddsSpecialtyAfterFirstCodeAndBlanksMatches) {
  DataRecord record = Record({"X721", "Y50", "X652", "Z94", "W371"}, "315");
  EXPECT_TRUE(admitted_.Group(record));
  EXPECT_EQ(ListOf(record, "UnbundledHRG"), Codes({"SB12Z", "SD01A", "SC02Z"}));
  EXPECT_EQ(ListOf(record, "Procedure"), Codes({"", "", "", "", "W371"}));
  EXPECT_EQ(ItemOr(record, "GateTriggerField"), "Procedure");
  EXPECT_EQ(ItemOr(record, "GateTriggerPos"), "4");
  EXPECT_EQ(ListOf(record, "ProcedureOld"), Codes({"<absent>"}));
  EXPECT_TRUE(record.errors.empty());

  // The outpatient form searches the same codes but knows no specialty entry.
  record = Record({"X721", "Y50", "X652", "Z94"}, "315");
  EXPECT_TRUE(outpatient_.Group(record));
  EXPECT_EQ(ListOf(record, "UnbundledHRG"), Codes({"SB12Z", "SC02Z"}));
}

// No codes, blank codes and codes without a trigger all give exactly one SD01A, so the entry
// depends neither on a match nor on the number of codes.
TEST_F(UnbundledProcedureStageTest, SpecialtyEntryIsMadeOnceWithoutCodes) {
  for (const Codes& codes : {Codes{}, Codes{"", ""}, Codes{"W371", "W381"}}) {
    DataRecord record = Record(codes, "315");
    EXPECT_TRUE(admitted_.Group(record));
    EXPECT_EQ(ListOf(record, "UnbundledHRG"), Codes({"SD01A"}))
        << ::testing::PrintToString(codes);
  }
  // With nothing to work on, the stage still adds a blank "TRETSPEF" and an empty "Procedure", but
  // it creates no "UnbundledHRG".
  DataRecord record;
  EXPECT_TRUE(admitted_.Group(record));
  EXPECT_EQ(ItemOr(record, "TRETSPEF"), "");
  EXPECT_EQ(ListOf(record, "Procedure"), Codes());
  EXPECT_EQ(ListOf(record, "UnbundledHRG"), Codes({"<absent>"}));
}

TEST_F(UnbundledProcedureStageTest, ErrorEntriesFailTheRecord) {
  struct Case {
    Codes codes;
    std::string specialty;
    bool outpatient;
    std::vector<std::string> errors;
    Codes unbundled;
  };
  // In the error texts the third part is the zero-based position of the code. The fourth is 11
  // where the trigger's second code is UZ05 and 12 where it is UZ06. In the last case the
  // specialty entry and X922 each add a UZ01Z, but only X922 is reported.
  const Case cases[] = {
      {{"W371", "X921"}, "300", false, {"Procedure|X921|1|11|0"}, {"UZ01Z"}},
      {{"X922"}, "300", false, {"Procedure|X922|0|12|0"}, {"UZ01Z"}},
      // The admitted form reports only its first round of stages; "Urehab" is in the
      // second.
      {{"U502"}, "300", false, {}, {"UZ01Z"}},
      {{"U502"}, "300", true, {"Procedure|U502|0|11|0"}, {"UZ01Z"}},
      // An error specialty entry fails the record but reports nothing.
      {{}, "999", false, {}, {"UZ01Z"}},
      {{"X721", "X922"}, "999", false, {"Procedure|X922|1|12|0"}, {"SB12Z", "UZ01Z", "UZ01Z"}},
  };
  for (const Case& c : cases) {
    DataRecord record = Record(c.codes, c.specialty);
    UnbundledProcedureStage& stage = c.outpatient ? outpatient_ : admitted_;
    // The result is false even in the two cases that report nothing, so an empty error list does
    // not mean that the record passed.
    EXPECT_FALSE(stage.Group(record)) << ::testing::PrintToString(c.codes);
    EXPECT_EQ(Describe(record.errors), c.errors) << ::testing::PrintToString(c.codes);
    EXPECT_EQ(ListOf(record, "UnbundledHRG"), c.unbundled)
        << ::testing::PrintToString(c.codes);
    // The error code is blanked like any other match.
    EXPECT_TRUE(record.lists["Procedure"].empty() || record.lists["Procedure"].back().empty());
  }
}

// The days follow the HRG after a '*'. Absent, blank and "0" count as one day; other values are
// copied as text, so "007" keeps its zeros.
TEST_F(UnbundledProcedureStageTest, RehabilitationEntriesCarryTheirDays) {
  struct Case {
    const char* days;  // nullptr: absent
    const char* hrg;
  };
  const Case cases[] = {
      {nullptr, "VC04Z*1"}, {"", "VC04Z*1"}, {"0", "VC04Z*1"}, {"12", "VC04Z*12"},
      {"007", "VC04Z*007"},
  };
  for (const Case& c : cases) {
    for (UnbundledProcedureStage* stage : {&admitted_, &outpatient_}) {
      DataRecord record = Record({"U501"});
      // Set only when given, so that the absent item and the blank one are tested as separate
      // cases.
      if (c.days != nullptr) record.items["REHABILITATIONDAYS"] = c.days;
      EXPECT_TRUE(stage->Group(record));
      EXPECT_EQ(ListOf(record, "UnbundledHRG"), Codes({c.hrg}));
    }
  }
}

// The combined code is matched as a whole, giving SB13Z and not the SB12Z of X721 alone. It is
// appended to "ProcedureOld" even though that list already holds it, so it appears there twice.
// Z94 is blanked with it but not appended again.
TEST_F(UnbundledProcedureStageTest, CombinedCodeMovesToProcedureOld) {
  DataRecord record = Record({"X701+X721", "Z94"});
  record.lists["ProcedureOld"] = {"X701+X721", "Z94"};
  EXPECT_TRUE(admitted_.Group(record));
  EXPECT_EQ(ListOf(record, "UnbundledHRG"), Codes({"SB13Z"}));
  EXPECT_EQ(ListOf(record, "Procedure"), Codes({"", ""}));
  EXPECT_EQ(ListOf(record, "ProcedureOld"), Codes({"X701+X721", "Z94", "X701+X721"}));
}

TEST_F(UnbundledProcedureStageTest, FirstMatchingStageWins) {
  struct Case {
    Codes codes;
    Codes unbundled;
    Codes left;
  };
  // A code whose rule fails leaves the record as it was: X741 without its partner X738 gives no
  // entry and is not blanked. With the partner at index 2, the unrelated W371 between them
  // survives.
  const Case cases[] = {
      // Under "UChem1" and "URenal": only the first; in the admitted second round the
      // position is blank already.
      {{"X731"}, {"SB14Z"}, {""}},
      // The "URad" gate fails, so "URadiot1" is tried.
      {{"X651"}, {"SC01Z"}, {""}},
      // The entry rule needs a site code right after the trigger: the evaluator sees the
      // trigger's position, and the approach and site codes go with it.
      {{"W371", "X401", "Y50", "Z94", "W381"}, {"LE02A"}, {"W371", "", "", "", "W381"}},
      {{"X401", "W381", "Z94"}, {}, {"X401", "W381", "Z94"}},
      // The partner the entry rule names goes too, with the approach code after it.
      {{"X741", "W371", "X738", "Y50", "W381"}, {"SB15Z"}, {"", "W371", "", "", "W381"}},
      {{"X741", "W371"}, {}, {"X741", "W371"}},
  };
  for (const Case& c : cases) {
    for (UnbundledProcedureStage* stage : {&admitted_, &outpatient_}) {
      // Group blanks codes in place, so each form needs a fresh record.
      DataRecord record = Record(c.codes);
      EXPECT_TRUE(stage->Group(record));
      // No expected entries means that the list must not exist at all, not that it is empty.
      const Codes unbundled = c.unbundled.empty() ? Codes{"<absent>"} : c.unbundled;
      EXPECT_EQ(ListOf(record, "UnbundledHRG"), unbundled) << ::testing::PrintToString(c.codes);
      EXPECT_EQ(ListOf(record, "Procedure"), c.left) << ::testing::PrintToString(c.codes);
    }
  }
}

// Initialise accepts lists that were never bound, and the entry is still made. Even the trigger
// code X721 then stays in place, so a record grouped this way keeps codes that already have their
// entry.
TEST_F(UnbundledProcedureStageTest, UnboundListsRecordButBlankNothing) {
  SupplementaryCodeLists unbound;
  UnbundledProcedureStage stage(CareSetting::kOutpatient);
  ASSERT_TRUE(stage.Initialise(evaluator_, unbound, data_));
  DataRecord record = Record({"X721", "Y50"});
  EXPECT_TRUE(stage.Group(record));
  EXPECT_EQ(ListOf(record, "UnbundledHRG"), Codes({"SB12Z"}));
  EXPECT_EQ(ListOf(record, "Procedure"), Codes({"X721", "Y50"}));
}

TEST_F(UnbundledProcedureStageTest, InitialiseNamesWhatIsMissing) {
  struct Case {
    std::string triggers;
    bool outpatient;
    std::string error;  // empty: succeeds
  };
  const std::string all = kUnbundlingTriggers;
  // The "URenal" rows come last in the text, so cutting at the first of them leaves the rows of
  // all other stages whole.
  std::string no_renal = all.substr(0, all.find("URenal"));
  std::string renal_other_field = no_renal + "URenal,ICD,N180,Always,LE01A,,Always,\n";
  // The fourth case keeps one "UChem1" row and everything from "UChem2" on, which drops the
  // "Uassess" row under "OPCS", then adds that stage back under "ICD" only. The stage is therefore
  // found but its field is not.
  const Case cases[] = {
      {no_renal, false, "stage \"URenal\" not found"},
      {no_renal, true, "stage \"URenal\" not found"},
      {renal_other_field, true, "stage \"URenal\" trigger field \"OPCS\" not found"},
      {"UChem1,OPCS,X721,Always,SB12Z,,Always,\n" + all.substr(all.find("UChem2")) +
           "Uassess,ICD,A01,Always,VC91Z,,Always,\n",
       false, "stage \"Uassess\" trigger field \"OPCS\" not found"},
      // A specialty stage must have its field; the outpatient form does not look.
      {all + "UNPCC,ICD,A01,Always,SD01A,,Always,\n", false,
       "stage \"UNPCC\" trigger field \"TRETSPEF\" not found"},
      {all + "UNPCC,ICD,A01,Always,SD01A,,Always,\n", true, ""},
      // No specialty stage at all is fine.
      {all, false, ""},
  };
  for (const Case& c : cases) {
    ReferenceFiles files = UnbundlingFiles();
    // Replaces the whole trigger text, specialty rows included, so a case has a specialty stage
    // only if its own text adds one.
    files.triggers = std::string(ReferenceFiles::kTriggersHeader) + c.triggers;
    ReferenceData data;
    LoadOther(files, data);
    UnbundledProcedureStage stage(c.outpatient ? CareSetting::kOutpatient
                                               : CareSetting::kAdmitted);
    EXPECT_EQ(stage.Initialise(evaluator_, lists_, data), c.error.empty()) << c.error;
    EXPECT_EQ(stage.initialised(), c.error.empty());
    EXPECT_EQ(stage.error(), c.error);
  }
}

// Specialty 315 gives SD01A with the fixture's tables. Without the "UNPCC" rows Initialise still
// succeeds and only the entry for X721 is made.
TEST_F(UnbundledProcedureStageTest, WithoutSpecialtyStageNoSpecialtyEntry) {
  ReferenceData data;
  LoadOther(UnbundlingFiles(false), data);
  UnbundledProcedureStage stage(CareSetting::kAdmitted);
  ASSERT_TRUE(stage.Initialise(evaluator_, lists_, data));
  DataRecord record = Record({"X721"}, "315");
  EXPECT_TRUE(stage.Group(record));
  EXPECT_EQ(ListOf(record, "UnbundledHRG"), Codes({"SB12Z"}));
}

TEST_F(UnbundledProcedureStageTest, NotInitialisedLeavesRecordAlone) {
  // Never initialised, and initialised on tables that lack its maps.
  UnbundledProcedureStage never(CareSetting::kAdmitted);
  UnbundledProcedureStage failed(CareSetting::kAdmitted);
  const ReferenceData empty;
  ASSERT_FALSE(failed.Initialise(evaluator_, lists_, empty));
  for (UnbundledProcedureStage* stage : {&never, &failed}) {
    EXPECT_FALSE(stage->initialised());
    DataRecord record;
    // An initialised stage would have added "TRETSPEF" and "Procedure" to this empty record. Here
    // false comes back and neither is created.
    EXPECT_FALSE(stage->Group(record));
    EXPECT_TRUE(record.items.empty());
    EXPECT_TRUE(record.lists.empty());
  }
}

}  // namespace
}  // namespace velmar
