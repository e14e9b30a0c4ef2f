#include "stages/code_delete_logic.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "stage_fixture.h"

namespace velmar {
namespace {

using testing::ItemOr;
using testing::ReferenceFiles;
using Codes = std::vector<std::string>;

// Procedure codes: W371 with its partner W381 (and W391, which has entries of its own),
// O181 whose entry wants a following site code, O211 whose only entry never holds.
ReferenceFiles MergeFiles() {
  ReferenceFiles files = ReferenceFiles::Minimal();
  files.lists +=
      "Partner,W381,1\n"
      "PartnerOrSelf,W371,1\nPartnerOrSelf,W381,1\n"
      "SiteZ94,Z94,1\n"
      "Nobody,QQQQ,1\n";
  files.rule_defs +=
      "WithPartner,DataItemInList,Procedure,2,99,,Partner\n"
      "WithPartnerFromFirst,DataItemInList,Procedure,1,99,,PartnerOrSelf\n"
      "SiteAfter,RelDataItemInList,Procedure,1,99,,SiteZ94\n"
      "NeverTrue,DataItemInList,Procedure,1,99,,Nobody\n";
  files.combination = std::string(ReferenceFiles::kCombinationHeader) +
                      "W371,NeverTrue,W999\n"
                      "W371,WithPartner,W931\n"
                      "W381,Always,W388\n"
                      "W391,WithPartnerFromFirst,W932\n"
                      "W931,Always,W939\n"
                      "O181,SiteAfter,O188\n"
                      "O211,NeverTrue,O218\n"
                      "A01,Always,A02\n";
  return files;
}

class CodeDeleteLogicTest : public testing::StageTest {
 protected:
  void SetUp() override {
    Load(MergeFiles());
    ASSERT_TRUE(lists_.Bind(data_));
    ASSERT_TRUE(logic_.Initialise(evaluator_, lists_, data_)) << logic_.error();
  }

  Codes Merge(Codes codes) {
    DataRecord record;
    record.lists["Procedure"] = std::move(codes);
    EXPECT_TRUE(logic_.Apply(record));
    return record.lists["Procedure"];
  }

  SupplementaryCodeLists lists_;
  CodeDeleteLogic logic_;
};

TEST_F(CodeDeleteLogicTest, MergesCodesTheRulePointsAt) {
  struct Case {
    Codes in;
    Codes out;
  };
  const Case cases[] = {
      // The first entry never holds, the second does: its partner is blanked.
      {{"W371", "W381", "X999"}, {"W931", "", "X999"}},
      // A window from the first position marks the trigger too; it still gets the
      // replacement.
      {{"W391", "W381", "X999"}, {"W932", "", "X999"}},
      // A rule without a "Procedure" condition replaces only the trigger.
      {{"X999", "A01", "W381"}, {"X999", "A02", "W388"}},
      // The site code after the trigger (an approach code between) goes; the approach stays.
      {{"O181", "Y50", "Z94"}, {"O188", "Y50", ""}},
      // A code between that is no approach or site code: the rule fails, nothing changes.
      {{"O181", "X999", "Z94"}, {"O181", "X999", "Z94"}},
      // Codes without entries, blanks and failing entries stay as they are.
      {{"O211", "", "X999"}, {"O211", "", "X999"}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Merge(c.in), c.out) << ::testing::PrintToString(c.in);
  }
}

TEST_F(CodeDeleteLogicTest, LaterPositionsSeeEarlierMerges) {
  // W381 is blanked by W371's merge before its own entries are looked up, and the
  // replacement W931 (which has entries) is not looked up again.
  EXPECT_EQ(Merge({"W371", "W381"}), Codes({"W931", ""}));
  // The first merge takes every partner in its window, so the second W371 finds none;
  // positions never move.
  EXPECT_EQ(Merge({"W371", "W381", "W371", "W381"}), Codes({"W931", "", "W371", ""}));
}

TEST_F(CodeDeleteLogicTest, GateTriggerItemsTrackTheLastCodeWithEntries) {
  DataRecord record;
  record.lists["Procedure"] = {"W371", "W381", "X999", "O211", "X998"};
  ASSERT_TRUE(logic_.Apply(record));
  EXPECT_EQ(ItemOr(record, "GateTriggerField"), "Procedure");
  EXPECT_EQ(ItemOr(record, "GateTriggerPos"), "3");
  EXPECT_TRUE(record.errors.empty());
}

TEST_F(CodeDeleteLogicTest, RecordWithoutProceduresGetsAnEmptyList) {
  DataRecord record;
  record.items["ADMIMETH"] = "11";
  ASSERT_TRUE(logic_.Apply(record));
  ASSERT_NE(record.FindList("Procedure"), nullptr);
  EXPECT_TRUE(record.FindList("Procedure")->empty());
  EXPECT_EQ(record.lists.size(), 1u);
  EXPECT_EQ(record.items.size(), 2u);
  EXPECT_EQ(ItemOr(record, "GateTriggerField"), "Procedure");
  EXPECT_EQ(ItemOr(record, "GateTriggerPos"), "<absent>");
}

TEST_F(CodeDeleteLogicTest, MissingSupplementaryListFailsAndLeavesRecordsAlone) {
  for (const char* missing : {"Approach", "Site"}) {
    ReferenceFiles files = MergeFiles();
    files.lists = std::string(missing) == "Approach"
                      ? "Site,Z94,3\nA01List,A01,1\nPartner,W381,1\nSiteZ94,Z94,1\n"
                        "PartnerOrSelf,W371,1\nNobody,QQQQ,1\n"
                      : "Approach,Y50,2\nA01List,A01,1\nPartner,W381,1\nSiteZ94,Z94,1\n"
                        "PartnerOrSelf,W371,1\nNobody,QQQQ,1\n";
    ReferenceData data;
    LoadOther(files, data);
    CodeDeleteLogic logic;
    EXPECT_FALSE(logic.Initialise(evaluator_, lists_, data));
    EXPECT_FALSE(logic.initialised());
    EXPECT_EQ(logic.error(), "list \"" + std::string(missing) + "\" not found");

    DataRecord record;
    EXPECT_FALSE(logic.Apply(record));
    EXPECT_TRUE(record.lists.empty());
    EXPECT_TRUE(record.items.empty());
  }
}

TEST_F(CodeDeleteLogicTest, NeverInitialisedMakesApplyFail) {
  const CodeDeleteLogic never{};
  EXPECT_FALSE(never.initialised());
  DataRecord record;
  record.lists["Procedure"] = {"A01"};
  EXPECT_FALSE(never.Apply(record));
  EXPECT_EQ(record.lists["Procedure"], Codes({"A01"}));
  EXPECT_TRUE(record.items.empty());
}

}  // namespace
}  // namespace velmar
