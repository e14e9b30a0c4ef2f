/*
 * Checks the helpers that stages share for reaching a record's lists, writing positions as text
 * and recognising error HRGs.
 */
#include "stages/stage_support.h"

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "stage_fixture.h"

namespace velmar {
namespace {

using testing::ItemOr;

TEST(StageSupport, StageListCreatesOnlyWhenAbsent) {
  DataRecord record;
  record.lists["Procedure"] = {"A01"};
  // The append must show in the record, so StageList has to return a reference to the stored list,
  // not a copy.
  StageList(record, "Procedure").push_back("Y50");
  EXPECT_EQ(*record.FindList("Procedure"), (std::vector<std::string>{"A01", "Y50"}));
  EXPECT_TRUE(StageList(record, "BP").empty());
  EXPECT_NE(record.FindList("BP"), nullptr);
}

TEST(StageSupport, PositionsAreWrittenInDecimal) {
  DataRecord record;
  record.items["GateTriggerPos"] = "99";
  SetGateTrigger(record, "Procedure", 12);
  EXPECT_EQ(ItemOr(record, "GateTriggerField"), "Procedure");
  EXPECT_EQ(ItemOr(record, "GateTriggerPos"), "12");
  SetPositionItem(record, "Pos", 0);
  EXPECT_EQ(ItemOr(record, "Pos"), "0");
  // The largest value catches a conversion that narrows the position or cuts off its digits.
  SetPositionItem(record, "Pos", std::numeric_limits<std::size_t>::max());
  EXPECT_EQ(ItemOr(record, "Pos"), std::to_string(std::numeric_limits<std::size_t>::max()));
}

// The test is case-sensitive and must cope with an empty string, which has no first letter.
TEST(StageSupport, ErrorHrgsBeginWithU) {
  EXPECT_TRUE(IsErrorHrg("UZ01Z"));
  EXPECT_TRUE(IsErrorHrg("U"));
  EXPECT_FALSE(IsErrorHrg(""));
  EXPECT_FALSE(IsErrorHrg("uZ01Z"));
  EXPECT_FALSE(IsErrorHrg("FZ36Q"));
}

}  // namespace
}  // namespace velmar
