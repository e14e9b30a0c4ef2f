/*
 * Tests how BurnsLogic turns a record's diagnoses into its "BurnHRG" item. The Core7 rows pick an
 * HRG and a second code when the first diagnosis is a burn, and the Core3 rows may then replace
 * that HRG by way of the second code. The tests follow records through both steps, check the error
 * recorded for UZ15, and confirm that nothing is written when no gate holds or the stage is not
 * initialised.
 */
#include "stages/burns_logic.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "stage_fixture.h"

namespace velmar {
namespace {

using testing::Describe;
using testing::ItemOr;
using testing::ReferenceFiles;

// A first group whose gate never holds, then the burns group: an unspecified burn (UZ15),
// an error HRG with another code, a burn whose second code is refined by age, one whose
// second code is no refinement trigger, and a plain burn.
ReferenceFiles BurnsFiles() {
  ReferenceFiles files = ReferenceFiles::Minimal();
  files.lists +=
      "BurnCodes,T300,1\nBurnCodes,T310,1\nBurnCodes,T311,1\n"
      "Unspecified,T300,1\nT311,T311,1\nTbsa12,T312,1\nTbsa13,T313,1\n"
      "ChildAges,5,1\nFemaleSex,2,1\n";
  // Positions count from 1: BurnDiag reads just the first diagnosis, the WithTbsa rules the second
  // to the 24th. T310 followed by T312 therefore passes the gate and WithTbsa12.
  files.rule_defs +=
      "BurnDiag,DataItemInList,Diagnosis,1,1,,BurnCodes\n"
      "UnspecifiedBurn,DataItemInList,Diagnosis,1,1,,Unspecified\n"
      "T311First,DataItemInList,Diagnosis,1,1,,T311\n"
      "WithTbsa12,DataItemInList,Diagnosis,2,24,,Tbsa12\n"
      "WithTbsa13,DataItemInList,Diagnosis,2,24,,Tbsa13\n"
      "Child,DataItemInList,Age,1,1,,ChildAges\n"
      "Female,DataItemInList,SEX,1,1,,FemaleSex\n";
  // Row order decides between entries that hold together: T300 with T312 meets UnspecifiedBurn,
  // WithTbsa12 and Always, and must give UZ15Z. The Always row of the burns group stays last, or
  // it would take the records meant for the others. The JB14Z row under Core3 would yield JB14A if
  // the refinement looked up the HRG itself instead of its second code JB99.
  files.triggers = std::string(ReferenceFiles::kTriggersHeader) +
                   "Core7,Default,0,Always,JB99Z,,Female,\n"
                   "Core7,Default,0,UnspecifiedBurn,UZ15Z,,BurnDiag,UZ15\n"
                   "Core7,Default,0,T311First,UZ01Z,,BurnDiag,UZ02\n"
                   "Core7,Default,0,WithTbsa12,JB12A,,BurnDiag,JB12\n"
                   "Core7,Default,0,WithTbsa13,JB14Z,,BurnDiag,JB99\n"
                   "Core7,Default,0,Always,JB13Z,,BurnDiag,\n"
                   "Core3,HRG6,JB12,Child,JB12B,,Always,\n"
                   "Core3,HRG6,JB14Z,Always,JB14A,,Always,\n";
  return files;
}

class BurnsLogicTest : public testing::StageTest {
 protected:
  void SetUp() override {
    Load(BurnsFiles());
    ASSERT_TRUE(stage_.Initialise(evaluator_, data_)) << stage_.error();
  }

  static DataRecord Record(std::vector<std::string> diagnoses, std::string age = "34") {
    DataRecord record;
    // "1" is not on the FemaleSex list, which keeps the first group's gate shut; otherwise JB99Z
    // would be chosen.
    record.items["SEX"] = "1";
    record.items["Age"] = std::move(age);
    record.lists["Diagnosis"] = std::move(diagnoses);
    return record;
  }

  BurnsLogic stage_;
};

TEST_F(BurnsLogicTest, BurnEntriesGiveBurnHrg) {
  struct Case {
    std::vector<std::string> diagnoses;
    std::string age;
    std::string hrg;
    std::vector<std::string> errors;
  } cases[] = {
      {{"T300", "T312"}, "34", "UZ15Z", {"Diagnosis|||19|0"}},
      {{"T311"}, "34", "UZ01Z", {}},                 // an error HRG without UZ15
      {{"T310", "T312"}, "5", "JB12B", {}},          // refined by its second code
      {{"T310", "T312"}, "34", "JB12A", {}},         // the refinement does not hold
      {{"T310", "T313"}, "34", "JB14Z", {}},         // second code no trigger value
      {{"T310"}, "34", "JB13Z", {}},                 // empty second code
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hrg);
    DataRecord record = Record(c.diagnoses, c.age);
    // A value already present must be overwritten, not kept.
    record.items["BurnHRG"] = "old";
    stage_.Group(record);
    EXPECT_EQ(ItemOr(record, "BurnHRG"), c.hrg);
    EXPECT_EQ(Describe(record.errors), c.errors);
  }
}

TEST_F(BurnsLogicTest, NoBurnWritesNothing) {
  // T300 is a burn code but stands second, outside BurnDiag's window of 1 to 1, so the gate fails.
  DataRecord record = Record({"A099", "T300"});
  stage_.Group(record);
  EXPECT_EQ(ItemOr(record, "BurnHRG"), "<absent>");
  EXPECT_TRUE(record.errors.empty());
}

TEST_F(BurnsLogicTest, InitialiseNeedsTheBurnGroupsAndTheRefinements) {
  // Each row breaks one lookup and keeps the others valid, so the message must name exactly that
  // one. For example, "Core7,Default,1" has the stage and the field but lacks the value "0".
  struct Case {
    ReferenceFiles files;
    std::string error;
  } cases[] = {
      {WithTriggers("Core3,HRG6,JB12,Always,JB12B,,Always,\n"), "stage \"Core7\" not found"},
      {WithTriggers("Core7,ICD,0,Always,JB13Z,,Always,\n"
                    "Core3,HRG6,JB12,Always,JB12B,,Always,\n"),
       "stage \"Core7\" trigger field \"Default\" not found"},
      {WithTriggers("Core7,Default,1,Always,JB13Z,,Always,\n"
                    "Core3,HRG6,JB12,Always,JB12B,,Always,\n"),
       "stage \"Core7\" trigger field \"Default\" trigger value \"0\" not found"},
      {WithTriggers("Core7,Default,0,Always,JB13Z,,Always,\n"),
       "stage \"Core3\" not found"},
      {WithTriggers("Core7,Default,0,Always,JB13Z,,Always,\n"
                    "Core3,HRG7,JB12,Always,JB12B,,Always,\n"),
       "stage \"Core3\" trigger field \"HRG6\" not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    ReferenceData data;
    LoadOther(c.files, data);
    BurnsLogic stage;
    EXPECT_FALSE(stage.Initialise(evaluator_, data));
    EXPECT_FALSE(stage.initialised());
    EXPECT_EQ(stage.error(), c.error);
    DataRecord record = Record({"T310"});
    stage.Group(record);
    EXPECT_EQ(ItemOr(record, "BurnHRG"), "<absent>");
  }
  EXPECT_TRUE(stage_.error().empty());
  // A stage never initialised leaves the record alone as well.
  const BurnsLogic idle{};
  DataRecord record = Record({"T310"});
  idle.Group(record);
  EXPECT_EQ(ItemOr(record, "BurnHRG"), "<absent>");
}

}  // namespace
}  // namespace velmar
