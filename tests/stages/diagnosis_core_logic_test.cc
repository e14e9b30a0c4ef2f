#include "stages/diagnosis_core_logic.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "stage_fixture.h"

namespace velmar {
namespace {

using testing::Describe;
using testing::ItemOr;
using testing::ReferenceFiles;

// Primary diagnoses of every outcome: ordinary HRGs, a gate that fails before one that
// holds, an entry that needs the next diagnosis (so the gate items must be written before
// matching), each UZ second code, an unknown UZ code, and a "U" second code beside an
// ordinary HRG.
ReferenceFiles DiagnosisFiles() {
  ReferenceFiles files = ReferenceFiles::Minimal();
  files.lists += "FemaleSex,2,1\nDiabetes,E119,1\n";
  files.rule_defs +=
      "Female,DataItemInList,SEX,1,1,,FemaleSex\n"
      "NextIsDiabetes,NextDataItemInList,Diagnosis,1,24,,Diabetes\n";
  files.triggers = std::string(ReferenceFiles::kTriggersHeader) +
                   "Core1,ICD,A099,Always,FZ36Q,,Always,\n"
                   "Core1,ICD,N390,Always,LA04S,,Female,\n"
                   "Core1,ICD,N390,Always,LA04R,,Always,\n"
                   "Core1,ICD,I10X,NextIsDiabetes,EB04Y,,Always,\n"
                   "Core1,ICD,I10X,Always,EB04Z,,Always,\n"
                   "Core1,ICD,O800,Female,NZ30A,,Always,\n"
                   "Core1,ICD,R69X,Always,UZ01Z,,Always,UZ01\n"
                   "Core1,ICD,R688,Always,UZ02Z,,Always,UZ02\n"
                   "Core1,ICD,P071,Always,UZ03Z,,Always,UZ03\n"
                   "Core1,ICD,M796,Always,UZ04Z,,Always,UZ04\n"
                   "Core1,ICD,T300,Always,UZ15Z,,Always,UZ15\n"
                   "Core1,ICD,Z999,Always,UZ99Z,,Always,UZ99\n"
                   "Core1,ICD,Z998,Always,UZ01Z,,Always,UZ011\n"
                   "Core1,ICD,K590,Always,FZ91M,,Always,UZ01\n";
  return files;
}

class DiagnosisCoreLogicTest : public testing::StageTest {
 protected:
  void SetUp() override {
    Load(DiagnosisFiles());
    ASSERT_TRUE(stage_.Initialise(evaluator_, data_)) << stage_.error();
  }

  DataRecord Record(std::vector<std::string> diagnoses, std::string sex = "1") {
    DataRecord record;
    record.items["SEX"] = std::move(sex);
    record.lists["Diagnosis"] = std::move(diagnoses);
    return record;
  }

  DiagnosisCoreLogic stage_;
};

TEST_F(DiagnosisCoreLogicTest, PrimaryDiagnosisGivesDiagHrg) {
  struct Case {
    std::vector<std::string> diagnoses;
    std::string sex;
    std::string hrg;
  } cases[] = {
      {{"A099"}, "1", "FZ36Q"},
      {{"N390"}, "1", "LA04R"},           // the first group's gate fails
      {{"N390"}, "2", "LA04S"},
      {{"I10X", "E119"}, "1", "EB04Y"},   // reads the diagnosis after the trigger
      {{"I10X", "E109", "E119"}, "1", "EB04Z"},
      {{"A099", "R69X"}, "1", "FZ36Q"},   // only the first diagnosis counts
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.diagnoses.front() + " sex " + c.sex);
    DataRecord record = Record(c.diagnoses, c.sex);
    EXPECT_TRUE(stage_.Group(record));
    EXPECT_EQ(ItemOr(record, "DiagHRG"), c.hrg);
    EXPECT_EQ(ItemOr(record, "GateTriggerField"), "Diagnosis");
    EXPECT_EQ(ItemOr(record, "GateTriggerPos"), "0");
    EXPECT_EQ(ItemOr(record, "HRG_ERROR"), "<absent>");
    EXPECT_TRUE(record.errors.empty());
  }
}

TEST_F(DiagnosisCoreLogicTest, ErrorHrgsRaiseTheirUzError) {
  struct Case {
    std::string code;
    std::string hrg;
    std::string hrg_error;
    std::vector<std::string> errors;
  } cases[] = {
      {"R69X", "UZ01Z", "UZ01", {"Diagnosis|R69X|0|4|0"}},
      {"R688", "UZ02Z", "UZ02", {"Diagnosis|R688|0|5|0"}},
      {"P071", "UZ03Z", "UZ03", {"Diagnosis|P071|0|17|0"}},
      {"M796", "UZ04Z", "UZ04", {"Diagnosis|M796|0|18|0"}},
      {"T300", "UZ15Z", "UZ15", {"Diagnosis|T300|0|19|0"}},
      {"Z999", "UZ99Z", "UZ99", {}},    // not a code the stage reports
      {"Z998", "UZ01Z", "UZ011", {}},   // compared as a whole
      {"K590", "FZ91M", "<absent>", {}},  // an ordinary HRG is no error
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    DataRecord record = Record({c.code, "E119"});
    EXPECT_TRUE(stage_.Group(record));
    EXPECT_EQ(ItemOr(record, "DiagHRG"), c.hrg);
    EXPECT_EQ(ItemOr(record, "HRG_ERROR"), c.hrg_error);
    EXPECT_EQ(Describe(record.errors), c.errors);
  }
}

TEST_F(DiagnosisCoreLogicTest, ExistingDiagHrgStaysWhileHrgErrorIsOverwritten) {
  DataRecord record = Record({"R69X"});
  record.items["DiagHRG"] = "AA22C";
  record.items["HRG_ERROR"] = "old";
  EXPECT_TRUE(stage_.Group(record));
  EXPECT_EQ(ItemOr(record, "DiagHRG"), "AA22C");
  EXPECT_EQ(ItemOr(record, "HRG_ERROR"), "UZ01");
  EXPECT_EQ(Describe(record.errors), std::vector<std::string>{"Diagnosis|R69X|0|4|0"});
}

TEST_F(DiagnosisCoreLogicTest, UnknownOrUnmatchedPrimaryWritesOnlyTheGateItems) {
  // A blank first diagnosis is looked up as it stands, even when a later one is known;
  // codes are compared exactly; a gate group that never holds is no error.
  for (const std::vector<std::string>& diagnoses :
       {std::vector<std::string>{"", "A099"}, {"a099"}, {"O800"}}) {
    SCOPED_TRACE(diagnoses.front());
    DataRecord record = Record(diagnoses);
    EXPECT_TRUE(stage_.Group(record));
    EXPECT_EQ(ItemOr(record, "GateTriggerField"), "Diagnosis");
    EXPECT_EQ(ItemOr(record, "GateTriggerPos"), "0");
    EXPECT_EQ(ItemOr(record, "DiagHRG"), "<absent>");
    EXPECT_EQ(ItemOr(record, "HRG_ERROR"), "<absent>");
    EXPECT_TRUE(record.errors.empty());
  }
}

TEST_F(DiagnosisCoreLogicTest, NoDiagnosisWritesNothing) {
  DataRecord absent;
  EXPECT_FALSE(stage_.Group(absent));
  EXPECT_TRUE(absent.items.empty());
  ASSERT_NE(absent.FindList("Diagnosis"), nullptr);  // created empty
  EXPECT_TRUE(absent.FindList("Diagnosis")->empty());

  DataRecord empty = Record({});
  EXPECT_FALSE(stage_.Group(empty));
  EXPECT_EQ(empty.items.size(), 1u);  // only "SEX"
}

TEST(DiagnosisCoreLogicInitialise, FailsWithoutTheDiagnosisTriggers) {
  struct Case {
    std::string triggers;
    std::string error;
  } cases[] = {
      {"Core2,ICD,A099,Always,FZ36Q,,Always,\n", "stage \"Core1\" not found"},
      {"Core1,OPCS,A01,Always,AA01A,,Always,\n",
       "stage \"Core1\" trigger field \"ICD\" not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    ReferenceFiles files = ReferenceFiles::Minimal();
    files.triggers = std::string(ReferenceFiles::kTriggersHeader) + c.triggers;
    testing::TempDir dir;
    files.WriteTo(dir);
    ReferenceData data;
    ASSERT_TRUE(data.Load(dir.Prefix().c_str()));
    RuleEvaluator evaluator;
    ASSERT_TRUE(evaluator.PrepareLists(data));

    DiagnosisCoreLogic stage;
    EXPECT_FALSE(stage.Initialise(evaluator, data));
    EXPECT_FALSE(stage.initialised());
    EXPECT_EQ(stage.error(), c.error);
    DataRecord record;
    record.lists["Diagnosis"] = {"A099"};
    EXPECT_FALSE(stage.Group(record));
    EXPECT_TRUE(record.items.empty());
  }
}

TEST_F(DiagnosisCoreLogicTest, NotInitialisedWritesNothing) {
  // Never initialised, and initialised on tables that lack its map.
  DiagnosisCoreLogic never;
  DiagnosisCoreLogic failed;
  const ReferenceData empty;
  EXPECT_FALSE(failed.Initialise(evaluator_, empty));
  EXPECT_FALSE(failed.error().empty());
  for (DiagnosisCoreLogic* stage : {&never, &failed}) {
    EXPECT_FALSE(stage->initialised());
    DataRecord record = Record({"A099"});
    EXPECT_FALSE(stage->Group(record));
    EXPECT_EQ(ItemOr(record, "GateTriggerField"), "<absent>");
  }
  // The fixture's stage, initialised once on good tables, groups the same record.
  EXPECT_TRUE(stage_.error().empty());
  DataRecord record = Record({"A099"});
  EXPECT_TRUE(stage_.Group(record));
  EXPECT_EQ(ItemOr(record, "DiagHRG"), "FZ36Q");
}

}  // namespace
}  // namespace velmar
