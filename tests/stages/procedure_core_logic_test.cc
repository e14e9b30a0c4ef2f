/*
 * Checks that ProcedureCoreLogic picks the code of the "Procedure" list that ranks highest in
 * "ProcHier", then matches that code's trigger entries to get "ProcHRG". The choice goes into
 * "DGVP" and the gate items before matching, because a rule such as NextIsY50 reads the position
 * from them. The outcomes build on each other: without a ranked code no item is written, without a
 * matching entry only the choice is, and a match adds the HRG and, for second codes UZ05 and UZ06,
 * an error.
 */
#include "stages/procedure_core_logic.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "stage_fixture.h"

namespace velmar {
namespace {

using testing::Describe;
using testing::ItemOr;
using testing::ReferenceFiles;

// "ProcHier" ranks W401 above T201 above the equal H011/H012; X999 has a blank rank (-1)
// and K401 no trigger value. W401's first entry needs another hip code beside the dominant
// one, T201's first entry the approach code right after it.
ReferenceFiles ProcedureFiles() {
  ReferenceFiles files = ReferenceFiles::Minimal();
  files.lists +=
      "ProcHier,W401,10\nProcHier,T201,4\nProcHier,H011,5\nProcHier,H012,5\n"
      "ProcHier,K401,3\nProcHier,A011,2\nProcHier,X999,\nProcHier,Q071,1\n"
      "ProcHier,Q072,1\n"
      "HipCodes,W401,1\nHipCodes,W402,1\nApproachY50,Y50,1\nFemaleSex,2,1\n";
  files.rule_defs +=
      "OtherHip,DataItemInList,Procedure,1,24,,HipCodes\n"
      "NextIsY50,NextDataItemInList,Procedure,1,24,,ApproachY50\n"
      "Female,DataItemInList,SEX,1,1,,FemaleSex\n";
  // The first entry that holds wins, so the conditional rows of W401 and T201 must come before
  // their Always rows; placed after them they would never be reached.
  files.triggers = std::string(ReferenceFiles::kTriggersHeader) +
                   "Core1,OPCS,W401,OtherHip,HN12A,,Always,\n"
                   "Core1,OPCS,W401,Always,HN12B,,Always,\n"
                   "Core1,OPCS,T201,NextIsY50,FF01A,,Always,\n"
                   "Core1,OPCS,T201,Always,FF01B,,Always,\n"
                   "Core1,OPCS,H011,Always,FZ20Z,,Always,UZ06\n"
                   "Core1,OPCS,H012,Always,UZ05Z,,Always,UZ05\n"
                   "Core1,OPCS,A011,Always,AA50A,,Female,\n"
                   "Core1,OPCS,X999,Always,XX99Z,,Always,\n"
                   "Core1,OPCS,Q071,Always,UZ06Z,,Always,UZ99\n"
                   "Core1,OPCS,Q072,Always,UZ01Z,,Always,\n";
  return files;
}

class ProcedureCoreLogicTest : public testing::StageTest {
 protected:
  void SetUp() override {
    Load(ProcedureFiles());
    ASSERT_TRUE(stage_.Initialise(evaluator_, data_)) << stage_.error();
  }

  // SEX is fixed at "1", so the Female gate on A011 fails for the records built here.
  // NoTriggerValueOrNoMatchWritesOnlyTheChoice relies on that.
  static DataRecord Record(std::vector<std::string> procedures) {
    DataRecord record;
    record.items["SEX"] = "1";
    record.lists["Procedure"] = std::move(procedures);
    return record;
  }

  ProcedureCoreLogic stage_;
};

// In the third case H011 ranks 5, W402 has no rank and W401 ranks 10, so W401 at index 2 is
// chosen. W402 is still in "HipCodes", so OtherHip holds and gives HN12A. In the fifth case Y50 is
// two places after T201, not right after it, so NextIsY50 fails and the Always row gives FF01B.
TEST_F(ProcedureCoreLogicTest, DominantProcedureGivesProcHrg) {
  struct Case {
    std::vector<std::string> procedures;
    std::string dgvp;
    std::string position;
    std::string hrg;
  } cases[] = {
      {{"W401"}, "W401", "0", "HN12B"},             // the dominant code counts as absent
      {{"W401", "W401"}, "W401", "0", "HN12A"},     // ... but only once
      {{"H011", "W402", "W401"}, "W401", "2", "HN12A"},
      {{"", "Y50", "T201", "Y50"}, "T201", "2", "FF01A"},  // reads the gate position
      {{"T201", "Z942", "Y50"}, "T201", "0", "FF01B"},
      {{"X999", "A01", "T201"}, "T201", "2", "FF01B"},  // rank -1 is never chosen
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dgvp + " at " + c.position);
    DataRecord record = Record(c.procedures);
    EXPECT_TRUE(stage_.Group(record));
    EXPECT_EQ(ItemOr(record, "DGVP"), c.dgvp);
    EXPECT_EQ(ItemOr(record, "GateTriggerField"), "Procedure");
    EXPECT_EQ(ItemOr(record, "GateTriggerPos"), c.position);
    EXPECT_EQ(ItemOr(record, "ProcHRG"), c.hrg);
    EXPECT_TRUE(record.errors.empty());
  }
}

// Q071 ranks 1, H012 and H011 both 5. H012 at index 1 replaces Q071, and H011 must not replace
// H012, so a later code needs a strictly higher rank. If ties went to the later code, the result
// would be FZ20Z with error code 12.
TEST_F(ProcedureCoreLogicTest, EqualRanksKeepTheEarlierCode) {
  DataRecord record = Record({"Q071", "H012", "H011"});
  EXPECT_TRUE(stage_.Group(record));
  EXPECT_EQ(ItemOr(record, "DGVP"), "H012");
  EXPECT_EQ(ItemOr(record, "GateTriggerPos"), "1");
  EXPECT_EQ(ItemOr(record, "ProcHRG"), "UZ05Z");
  EXPECT_EQ(Describe(record.errors), std::vector<std::string>{"Procedure|H012|1|11|0"});
}

// The error follows the entry's last column, not the HRG's first letter. H011 gives the ordinary
// FZ20Z and still raises code 12 through UZ06, while Q071 gives UZ06Z but raises nothing because
// its second code is UZ99. Q072 has a blank second code.
TEST_F(ProcedureCoreLogicTest, SecondCodesDecideTheErrors) {
  struct Case {
    std::vector<std::string> procedures;
    std::string hrg;
    std::vector<std::string> errors;
  } cases[] = {
      {{"Y50", "H011"}, "FZ20Z", {"Procedure|H011|1|12|0"}},  // ordinary HRG, UZ06
      {{"H012"}, "UZ05Z", {"Procedure|H012|0|11|0"}},
      {{"Q071"}, "UZ06Z", {}},  // an error HRG whose code the stage does not report
      {{"Q072"}, "UZ01Z", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hrg);
    DataRecord record = Record(c.procedures);
    record.items["HRG_ERROR"] = "kept";
    EXPECT_TRUE(stage_.Group(record));
    EXPECT_EQ(ItemOr(record, "ProcHRG"), c.hrg);
    EXPECT_EQ(Describe(record.errors), c.errors);
    EXPECT_EQ(ItemOr(record, "HRG_ERROR"), "kept");  // never this stage's item
  }
}

// H011 is the only procedure, so W401, HN12A or "Diagnosis" could remain only if the stage kept
// values already in the record.
TEST_F(ProcedureCoreLogicTest, EarlierValuesAreOverwritten) {
  DataRecord record = Record({"H011"});
  record.items["DGVP"] = "W401";
  record.items["ProcHRG"] = "HN12A";
  record.items["GateTriggerField"] = "Diagnosis";
  EXPECT_TRUE(stage_.Group(record));
  EXPECT_EQ(ItemOr(record, "DGVP"), "H011");
  EXPECT_EQ(ItemOr(record, "ProcHRG"), "FZ20Z");
  EXPECT_EQ(ItemOr(record, "GateTriggerField"), "Procedure");
}

TEST_F(ProcedureCoreLogicTest, NoRankedCodeLeavesTheRecordAsItWas) {
  // Blanks, separators and codes outside "ProcHier" are never chosen.
  DataRecord record = Record({"", "-", "Z942", "X999", "w401"});
  record.items["DGVP"] = "old";
  record.items["GateTriggerPos"] = "7";
  // Holds a copy of the items alone; its empty "Procedure" list plays no part, since only items
  // are compared below. "w401" is not chosen although W401 has the top rank, because codes are
  // matched with their case.
  DataRecord before = Record({});
  before.items = record.items;
  EXPECT_FALSE(stage_.Group(record));
  EXPECT_EQ(record.items, before.items);

  // A false return still leaves one trace here: the "Procedure" list now exists, though empty. The
  // promise to leave the record alone covers its items.
  DataRecord absent;
  EXPECT_FALSE(stage_.Group(absent));
  EXPECT_TRUE(absent.items.empty());
  ASSERT_NE(absent.FindList("Procedure"), nullptr);  // created empty
}

// K401 has a rank but no trigger row, and A011's only row needs a female patient. Q123 has no
// rank, so the choice falls on index 1. Group returns false although three items were written, so
// false does not mean an untouched record.
TEST_F(ProcedureCoreLogicTest, NoTriggerValueOrNoMatchWritesOnlyTheChoice) {
  for (const char* code : {"K401", "A011"}) {  // no trigger value; gate never holds
    SCOPED_TRACE(code);
    DataRecord record = Record({"Q123", code});
    EXPECT_FALSE(stage_.Group(record));
    EXPECT_EQ(ItemOr(record, "DGVP"), code);
    EXPECT_EQ(ItemOr(record, "GateTriggerField"), "Procedure");
    EXPECT_EQ(ItemOr(record, "GateTriggerPos"), "1");
    EXPECT_EQ(ItemOr(record, "ProcHRG"), "<absent>");
  }
}

// The first two cases supply "ProcHier", so only the triggers can be at fault. The third keeps the
// triggers of Minimal(), which include Core1 with OPCS, and lacks the hierarchy.
TEST_F(ProcedureCoreLogicTest, InitialiseNeedsTheTriggersAndTheHierarchy) {
  struct Case {
    ReferenceFiles files;
    std::string error;
  } cases[] = {
      {WithTriggers("Core1,ICD,A099,Always,FZ36Q,,Always,\n", "ProcHier,A01,1\n"),
       "stage \"Core1\" trigger field \"OPCS\" not found"},
      {WithTriggers("Core4,OPCS,A01,Always,FZ36Q,,Always,\n", "ProcHier,A01,1\n"),
       "stage \"Core1\" not found"},
      {ReferenceFiles::Minimal(), "list \"ProcHier\" not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    ReferenceData data;
    LoadOther(c.files, data);
    ProcedureCoreLogic stage;
    EXPECT_FALSE(stage.Initialise(evaluator_, data));
    EXPECT_FALSE(stage.initialised());
    EXPECT_EQ(stage.error(), c.error);
    DataRecord record = Record({"W401"});
    EXPECT_FALSE(stage.Group(record));
    EXPECT_EQ(ItemOr(record, "DGVP"), "<absent>");
  }
  // Failed attempts by other stages, sharing the same evaluator, must not reach the fixture's
  // stage.
  EXPECT_TRUE(stage_.error().empty());
  // A stage never initialised leaves the record alone as well.
  const ProcedureCoreLogic idle{};
  DataRecord record = Record({"W401"});
  EXPECT_FALSE(idle.Group(record));
  EXPECT_EQ(ItemOr(record, "DGVP"), "<absent>");
}

}  // namespace
}  // namespace velmar
