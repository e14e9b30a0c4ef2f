/*
 * Tests how BestPracticeLogic adds marker codes to a record's "BP" list according to its "HRG"
 * item. The fixture loads a small reference set and initialises one stage from it, and the tests
 * pass records to Group, which changes them in place. A table of unusable trigger rows checks that
 * Initialise fails with a precise message and that Group then returns false and adds no marker.
 */
#include "stages/best_practice_logic.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "stage_fixture.h"

namespace velmar {
namespace {

using testing::ItemOr;
using testing::ReferenceFiles;
using Codes = std::vector<std::string>;

// Markers for hip replacement (two groups that both hold: only the first counts) and for
// cholecystectomy done as a day case.
ReferenceFiles BestPracticeFiles() {
  ReferenceFiles files = ReferenceFiles::Minimal();
  files.lists += "DayCase,2,1\n";
  files.rule_defs += "IsDayCase,DataItemInList,CLASSPAT,1,1,,DayCase\n";
  // The trigger rows are replaced, while the lists and rules above are appended to those of
  // Minimal(), because the rows also use names not defined here, such as HasA01.
  files.triggers = std::string(ReferenceFiles::kTriggersHeader) +
                   "ABP1,HRG7,HN12A,Always,BPFRAC,,Always,\n"
                   "ABP1,HRG7,HN12A,Always,BPHIP,,HasA01,\n"
                   "ABP1,HRG7,GA10B,IsDayCase,BPDCCHOL,,Always,\n";
  return files;
}

class BestPracticeLogicTest : public testing::StageTest {
 protected:
  void SetUp() override {
    Load(BestPracticeFiles());
    ASSERT_TRUE(stage_.Initialise(evaluator_, data_)) << stage_.error();
  }

  // The default "1" is not on the DayCase list, so the GA10B entry holds only when a test passes
  // "2". The procedure A01 makes the HasA01 gate hold, so that HN12A really has two candidate
  // markers.
  static DataRecord Record(std::string hrg, std::string classpat = "1") {
    DataRecord record;
    record.items["HRG"] = std::move(hrg);
    record.items["CLASSPAT"] = std::move(classpat);
    record.lists["Procedure"] = {"A01"};
    return record;
  }

  BestPracticeLogic stage_;
};

TEST_F(BestPracticeLogicTest, FinalHrgAddsTheFirstMatchingMarker) {
  struct Case {
    DataRecord record;
    Codes bp;
  } cases[] = {
      {Record("HN12A"), {"BPFRAC"}},  // two groups hold: the first wins
      {Record("GA10B", "2"), {"BPDCCHOL"}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.bp.front());
    EXPECT_TRUE(stage_.Group(c.record));
    // Stops the test when the list is missing, since the next line dereferences the pointer.
    ASSERT_NE(c.record.FindList("BP"), nullptr);
    EXPECT_EQ(*c.record.FindList("BP"), c.bp);
    EXPECT_EQ(ItemOr(c.record, "GateTriggerField"), "HRG7");
    EXPECT_EQ(ItemOr(c.record, "GateTriggerPos"), "0");
  }
}

TEST_F(BestPracticeLogicTest, MarkersAlreadyPresentStay) {
  DataRecord record = Record("HN12A");
  record.lists["BP"] = {"BPOLD"};
  EXPECT_TRUE(stage_.Group(record));
  EXPECT_EQ(*record.FindList("BP"), (Codes{"BPOLD", "BPFRAC"}));
}

TEST_F(BestPracticeLogicTest, NoMarkerLeavesBpAlone) {
  // An HRG without markers, and one whose entry does not hold, set only the gate items.
  for (DataRecord record : {Record("FZ36Q"), Record("GA10B", "1")}) {
    EXPECT_TRUE(stage_.Group(record));
    EXPECT_EQ(record.FindList("BP"), nullptr);
    EXPECT_EQ(ItemOr(record, "GateTriggerField"), "HRG7");
  }
  // An empty or absent HRG sets nothing but the empty "HRG".
  DataRecord empty = Record("");
  // Leaves HRG as the sole item, so the size of 1 below proves that no gate item was added.
  empty.items.erase("CLASSPAT");
  EXPECT_TRUE(stage_.Group(empty));
  EXPECT_EQ(empty.items.size(), 1u);
  DataRecord absent;
  EXPECT_TRUE(stage_.Group(absent));
  // An empty string rather than "<absent>" shows that Group created the item.
  EXPECT_EQ(ItemOr(absent, "HRG"), "");
  EXPECT_EQ(absent.items.size(), 1u);
}

TEST_F(BestPracticeLogicTest, InitialiseNeedsTheMarkerTriggers) {
  struct Case {
    ReferenceFiles files;
    std::string error;
  } cases[] = {
      {WithTriggers("ABP2,HRG7,HN12A,Always,BPFRAC,,Always,\n"), "stage \"ABP1\" not found"},
      {WithTriggers("ABP1,HRG6,HN12A,Always,BPFRAC,,Always,\n"),
       "stage \"ABP1\" trigger field \"HRG7\" not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    ReferenceData data;
    LoadOther(c.files, data);
    BestPracticeLogic stage;
    EXPECT_FALSE(stage.Initialise(evaluator_, data));
    EXPECT_FALSE(stage.initialised());
    EXPECT_EQ(stage.error(), c.error);
    DataRecord record = Record("HN12A");
    EXPECT_FALSE(stage.Group(record));
    EXPECT_EQ(record.FindList("BP"), nullptr);
  }
  EXPECT_TRUE(stage_.error().empty());
  // A stage never initialised leaves the record alone as well.
  const BestPracticeLogic idle{};
  DataRecord record = Record("HN12A");
  EXPECT_FALSE(idle.Group(record));
  EXPECT_EQ(record.FindList("BP"), nullptr);
}

}  // namespace
}  // namespace velmar
