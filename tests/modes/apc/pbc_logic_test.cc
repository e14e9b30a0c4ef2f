/*
 * Runs the step that writes the "PBC" item of a record, once keyed on the first entry of the
 * "Diagnosis" list and once on the "PDiag" item. The fixture loads reference files from a
 * temporary directory, prepares the evaluator's lists from them and then initialises both stages.
 * A key without a trigger entry gives PBC02U1, and a "PBC" already in the record is kept.
 */
#include "modes/apc/pbc_logic.h"

#include <string>

#include <gtest/gtest.h>

#include "apc_fixture.h"
#include "rules/rule_evaluator.h"
#include "support/enciphered_files.h"

namespace velmar {
namespace {

using testing::ApcFiles;
using testing::ItemOr;
using testing::ReferenceFiles;
using testing::TempDir;

class PBCLogicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ApcFiles().WriteTo(dir_);
    ASSERT_TRUE(data_.Load(dir_.Prefix().c_str())) << data_.last_error().text;
    ASSERT_TRUE(evaluator_.PrepareLists(data_));
    ASSERT_TRUE(episode_.Initialise(evaluator_, data_));
    ASSERT_TRUE(spell_.Initialise(evaluator_, data_));
  }

  TempDir dir_;
  ReferenceData data_;
  RuleEvaluator evaluator_;
  PBCLogic episode_{PBCLogic::Key::kFirstDiagnosis};
  PBCLogic spell_{PBCLogic::Key::kPDiag};
};

TEST_F(PBCLogicTest, EpisodeCategoryFromThePrimaryDiagnosis) {
  const struct {
    std::vector<std::string> diagnoses;
    const char* pbc;
  } cases[] = {
      {{"D10", "D20"}, "PBC10A"},
      {{"D20"}, "PBC20B"},
      {{"D30"}, "PBC02U1"},        // no trigger value
      {{"", "D10"}, "PBC02U1"},    // the blank primary is looked up, and not found
      {{}, "PBC02U1"},
  };
  for (const auto& c : cases) {
    DataRecord record;
    record.lists["Diagnosis"] = c.diagnoses;
    episode_.Group(record);
    EXPECT_EQ(ItemOr(record, "PBC"), c.pbc) << c.pbc;
  }
}

TEST_F(PBCLogicTest, SpellCategoryFromPDiagAndAValueSentIsKept) {
  DataRecord record;
  // The spell stage must not read this list: D10 would show up as PBC10A instead of PBC20B.
  record.lists["Diagnosis"] = {"D10"};
  record.SetItem("PDiag", "D20");
  spell_.Group(record);
  EXPECT_EQ(ItemOr(record, "PBC"), "PBC20B");

  DataRecord without;
  without.lists["Diagnosis"] = {"D10"};
  spell_.Group(without);
  EXPECT_EQ(ItemOr(without, "PBC"), "PBC02U1");
  EXPECT_EQ(ItemOr(without, "PDiag"), "");

  DataRecord sent;
  sent.lists["Diagnosis"] = {"D10"};
  // D10 would give PBC10A, so PBC99Z can only be the value that was sent.
  sent.SetItem("PBC", "PBC99Z");
  episode_.Group(sent);
  EXPECT_EQ(ItemOr(sent, "PBC"), "PBC99Z");
}

TEST_F(PBCLogicTest, MissingStageFailsAndAnUninitialisedStageGivesTheDefault) {
  ReferenceFiles files = ApcFiles();
  // With nothing but the header line the file still loads, so the missing stage comes to light in
  // Initialise and not in Load.
  files.triggers = std::string(ReferenceFiles::kTriggersHeader);
  TempDir dir;
  files.WriteTo(dir);
  ReferenceData other;
  ASSERT_TRUE(other.Load(dir.Prefix().c_str()));
  PBCLogic stage(PBCLogic::Key::kFirstDiagnosis);
  EXPECT_FALSE(stage.Initialise(evaluator_, other));
  EXPECT_EQ(stage.error(), "stage \"PBC1\" not found");
  EXPECT_FALSE(stage.initialised());

  DataRecord record;
  record.lists["Diagnosis"] = {"D10"};
  // Group may be called after a failed Initialise. An initialised stage would answer PBC10A for
  // D10.
  stage.Group(record);
  EXPECT_EQ(ItemOr(record, "PBC"), "PBC02U1");
}

}  // namespace
}  // namespace velmar
