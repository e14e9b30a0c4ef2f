/*
 * Runs the trauma stage on records built in memory and checks the items it leaves behind. The
 * fixture loads one small set of reference files and initialises a shared stage from it. A test
 * then builds a record, calls Group and reads the items back. The expectations follow two steps:
 * the first diagnosis decides whether the record is trauma at all, then the highest ranked
 * procedure may replace the diagnosis HRG with its own. The last tests cover records without a
 * diagnosis and stages that could not be initialised.
 */
#include "stages/trauma_logic.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "stage_fixture.h"

namespace velmar {
namespace {

using testing::ItemOr;
using testing::ReferenceFiles;

// S069 is a trauma diagnosis, S099 one whose gate never holds here. "MTPH" ranks the hip
// and femur fixations W241 and W242 equally above W191, which has no trigger value. W241's
// first entry needs the site code right after it, so the gate items must name it first.
ReferenceFiles TraumaFiles() {
  ReferenceFiles files = ReferenceFiles::Minimal();
  // W999 has a trigger row below but an empty rank here, so it shows that a trigger alone does not
  // make a code dominant.
  files.lists +=
      "MTPH,W241,3\nMTPH,W242,3\nMTPH,W191,1\nMTPH,W999,\n"
      "SiteZ94,Z94,1\nFemaleSex,2,1\n";
  files.rule_defs +=
      "NextIsSite,NextDataItemInList,Procedure,1,24,,SiteZ94\n"
      "Female,DataItemInList,SEX,1,1,,FemaleSex\n";
  // Record() sets SEX to 1 and "FemaleSex" holds only 2, so the gate of S099 fails and the second
  // W241 entry, VA05Z, never applies.
  files.triggers = std::string(ReferenceFiles::kTriggersHeader) +
                   "Core4,ICD,S069,Always,VA03Z,,Always,\n"
                   "Core4,ICD,S099,Always,VA04Z,,Female,\n"
                   "Core4,OPCS,W241,NextIsSite,VA01Z,,Always,\n"
                   "Core4,OPCS,W241,Female,VA05Z,,Always,\n"
                   "Core4,OPCS,W242,Always,VA02Z,,Always,\n"
                   "Core4,OPCS,W999,Always,VA09Z,,Always,\n";
  return files;
}

class TraumaLogicTest : public testing::StageTest {
 protected:
  void SetUp() override {
    Load(TraumaFiles());
    // A fatal failure in SetUp keeps the test body from running, so no test works with a stage
    // that is not ready.
    ASSERT_TRUE(stage_.Initialise(evaluator_, data_)) << stage_.error();
  }

  static DataRecord Record(std::vector<std::string> diagnoses,
                           std::vector<std::string> procedures) {
    DataRecord record;
    record.items["SEX"] = "1";
    record.lists["Diagnosis"] = std::move(diagnoses);
    record.lists["Procedure"] = std::move(procedures);
    return record;
  }

  TraumaLogic stage_;
};

TEST_F(TraumaLogicTest, TraumaDiagnosisAndDominantProcedure) {
  // Positions count from zero. In {W191, W242, W241, Z94} the ranks are 1, 3 and 3, and the
  // earlier of the equals wins, so position 1 and VA02Z come out although W241 has its site code.
  // In {W241, A01} no W241 entry holds, yet W241 is still recorded as dominant beside the
  // diagnosis HRG.
  struct Case {
    std::vector<std::string> procedures;
    std::string hrg;
    std::string dominant;
    std::string field;
    std::string position;
  } cases[] = {
      {{"A01", "W241", "Z94"}, "VA01Z", "W241", "Procedure", "1"},
      {{"W191", "W242", "W241", "Z94"}, "VA02Z", "W242", "Procedure", "1"},  // equal ranks
      {{"W241", "A01"}, "VA03Z", "W241", "Procedure", "0"},  // no entry holds: diagnosis
      {{"Z94", "W191"}, "VA03Z", "W191", "Procedure", "1"},  // no trigger value
      {{"A01", "W999", ""}, "VA03Z", "<absent>", "Diagnosis", "0"},  // rank -1 never wins
      {{}, "VA03Z", "<absent>", "Diagnosis", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hrg + " " + c.dominant);
    // W241 stands second among the diagnoses to show that it is not taken for a procedure: with an
    // empty procedure list no dominant code is written.
    DataRecord record = Record({"S069", "W241"}, c.procedures);
    stage_.Group(record);
    EXPECT_EQ(ItemOr(record, "TraumaHRG"), c.hrg);
    EXPECT_EQ(ItemOr(record, "DomTraumaProcedure"), c.dominant);
    EXPECT_EQ(ItemOr(record, "GateTriggerField"), c.field);
    EXPECT_EQ(ItemOr(record, "GateTriggerPos"), c.position);
    EXPECT_TRUE(record.errors.empty());
  }
}

TEST_F(TraumaLogicTest, AbsentProcedureListIsCreatedEmpty) {
  DataRecord record;
  record.lists["Diagnosis"] = {"S069"};
  stage_.Group(record);
  EXPECT_EQ(ItemOr(record, "TraumaHRG"), "VA03Z");
  // Has to be fatal, because the next check dereferences the pointer.
  ASSERT_NE(record.FindList("Procedure"), nullptr);
  EXPECT_TRUE(record.FindList("Procedure")->empty());
}

// S099 has a trigger whose gate fails, A099 has none and the last code is blank. S069 in second
// place would be trauma, but only the first diagnosis counts. The "kept" value shows that an
// earlier TraumaHRG is neither cleared nor replaced.
TEST_F(TraumaLogicTest, NonTraumaDiagnosisWritesOnlyTheGateItems) {
  for (const char* code : {"S099", "A099", ""}) {
    SCOPED_TRACE(code);
    DataRecord record = Record({code, "S069"}, {"W241", "Z94"});
    record.items["TraumaHRG"] = "kept";
    stage_.Group(record);
    EXPECT_EQ(ItemOr(record, "GateTriggerField"), "Diagnosis");
    EXPECT_EQ(ItemOr(record, "GateTriggerPos"), "0");
    EXPECT_EQ(ItemOr(record, "TraumaHRG"), "kept");
    EXPECT_EQ(ItemOr(record, "DomTraumaProcedure"), "<absent>");
  }
}

// An absent diagnosis list and an empty one both stop the stage before the gate items. Unlike the
// procedure list, the absent list is not created.
TEST_F(TraumaLogicTest, NoDiagnosisWritesNothing) {
  DataRecord absent;
  absent.lists["Procedure"] = {"W241"};
  stage_.Group(absent);
  EXPECT_TRUE(absent.items.empty());
  EXPECT_EQ(absent.FindList("Diagnosis"), nullptr);

  DataRecord empty = Record({}, {"W241"});
  stage_.Group(empty);
  EXPECT_EQ(empty.items.size(), 1u);  // only "SEX"
}

// Each case lacks one thing and has what is looked for before it, so the messages also pin the
// order: stage, "ICD", "OPCS", then the ranks.
TEST_F(TraumaLogicTest, InitialiseNeedsBothTriggerMapsAndTheRanks) {
  const std::string all = "Core4,ICD,S069,Always,VA03Z,,Always,\n"
                          "Core4,OPCS,W241,Always,VA01Z,,Always,\n";
  struct Case {
    ReferenceFiles files;
    std::string error;
  } cases[] = {
      {WithTriggers("Core1,ICD,S069,Always,VA03Z,,Always,\n", "MTPH,W241,3\n"),
       "stage \"Core4\" not found"},
      {WithTriggers("Core4,OPCS,W241,Always,VA01Z,,Always,\n", "MTPH,W241,3\n"),
       "stage \"Core4\" trigger field \"ICD\" not found"},
      {WithTriggers("Core4,ICD,S069,Always,VA03Z,,Always,\n", "MTPH,W241,3\n"),
       "stage \"Core4\" trigger field \"OPCS\" not found"},
      {WithTriggers(all), "list \"MTPH\" not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    ReferenceData data;
    LoadOther(c.files, data);
    TraumaLogic stage;
    EXPECT_FALSE(stage.Initialise(evaluator_, data));
    EXPECT_FALSE(stage.initialised());
    EXPECT_EQ(stage.error(), c.error);
    // The single item left after Group is the "SEX" that Record() sets.
    DataRecord record = Record({"S069"}, {});
    stage.Group(record);
    EXPECT_EQ(record.items.size(), 1u);
  }
  EXPECT_TRUE(stage_.error().empty());
  // A stage never initialised leaves the record alone as well.
  const TraumaLogic idle{};
  DataRecord record = Record({"S069"}, {});
  idle.Group(record);
  EXPECT_EQ(record.items.size(), 1u);
}

}  // namespace
}  // namespace velmar
