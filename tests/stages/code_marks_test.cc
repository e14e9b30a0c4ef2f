#include "stages/code_marks.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/rule_builders.h"

namespace velmar {
namespace {

using Codes = std::vector<std::string>;
using Positions = std::vector<std::size_t>;

// A condition on a procedure list unless another item is named.
RuleCondition Condition(std::int32_t type, const CodeList* list, std::int32_t first = 1,
                        std::int32_t last = 99, std::int16_t threshold = 0,
                        std::string_view item = "Procedure") {
  return testing::Condition(type, item, list, first, last, threshold);
}

using testing::MakeRule;

Positions Marked(const CodeMarks& marks) {
  Positions out;
  for (std::size_t i = marks.find_first(); i != CodeMarks::npos; i = marks.find_next(i)) {
    out.push_back(i);
  }
  return out;
}

// Codes: M1, M2 main codes; A approach; S2, S3 site codes; X none of these.
class CodeMarksTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(lists_.Bind(&approach_, &site_)); }

  Positions Mark(const RuleCondition& condition, const Codes& codes, bool follow_all,
                 std::size_t trigger = 0) const {
    const Rule rule = MakeRule({condition});
    CodeMarks marks(codes.size());
    MarkCodes(lists_, trigger, &rule, codes, marks, follow_all);
    return Marked(marks);
  }

  const CodeList approach_{{"A", 0}};
  const CodeList site_{{"S2", 0}, {"S3", 0}};
  const CodeList mains_{{"M1", 1}, {"M2", 1}};
  const CodeList tagged_{{"M1", 1}, {"M2", 1}, {"A", 2}, {"S2", 2}, {"S3", 3}};
  const CodeList sites_{{"S2", 1}};
  SupplementaryCodeLists lists_;
};

TEST_F(CodeMarksTest, InListMarksListedCodesInWindow) {
  const CodeList b{{"B", 0}};
  const CodeList ab{{"A1", 0}, {"B", 0}};
  EXPECT_EQ(Mark(Condition(kDataItemInList, &b, 2, 99), {"A1", "B", "C"}, false),
            Positions({1}));
  EXPECT_EQ(Mark(Condition(kDataItemInList, &ab, 1, 99), {"A1", "B", "C"}, false),
            Positions({0, 1}));
  EXPECT_EQ(Mark(Condition(kDataItemInList, &b, 1, 2), {"B", "X", "B"}, false),
            Positions({0}));
  // Without following, approach and site codes after a listed code stay.
  EXPECT_EQ(Mark(Condition(kDataItemInList, &mains_), {"M1", "A", "S2", "M2"}, false),
            Positions({0, 3}));
}

TEST_F(CodeMarksTest, InListFollowingTakesQualifiersPastWindowThenStops) {
  // The first listed main code takes its approach and site codes along, past the
  // window's end; the first other code ends the whole scan, so M2 stays.
  EXPECT_EQ(Mark(Condition(kDataItemInList, &mains_, 1, 1), {"M1", "A", "S2", "X", "M2"},
                 true),
            Positions({0, 1, 2}));
  // A blank is not a qualifier here: it ends the following.
  EXPECT_EQ(Mark(Condition(kDataItemInList, &mains_), {"M1", "", "S2"}, true),
            Positions({0}));
  // A listed qualifier does not start following; the scan goes on to M1.
  const CodeList with_site{{"S2", 0}, {"M1", 0}};
  EXPECT_EQ(Mark(Condition(kDataItemInList, &with_site), {"S2", "X", "M1", "S3"}, true),
            Positions({0, 2, 3}));
}

TEST_F(CodeMarksTest, NestedKeepsOnlyUnclearedMainAndQualifiers) {
  struct Case {
    Codes codes;
    std::int32_t last;
    std::int16_t threshold;
    bool follow_all;
    Positions expected;
  };
  const Case cases[] = {
      // Tag 3 is never expected, so S3 is marked only when following all.
      {{"M1", "A", "S3"}, 99, 2, false, {0, 1}},
      {{"M1", "A", "S3"}, 99, 2, true, {0, 1, 2}},
      // A later code inside the window clears them; a blank does too.
      {{"M1", "A", "X"}, 99, 2, false, {}},
      {{"M1", "", "A"}, 99, 2, false, {}},
      // ... but not outside the window.
      {{"M1", "A", "X"}, 2, 2, false, {0, 1}},
      // A new main code after the clearing starts over.
      {{"M1", "A", "M2", "S2"}, 99, 2, false, {2, 3}},
      // Threshold 1: the main code alone ends the scan.
      {{"M1", "A"}, 99, 1, false, {0}},
      // Threshold 0: only the first value of the window is examined.
      {{"X", "M1"}, 99, 0, false, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Mark(Condition(kNestedDataItemInList, &tagged_, 1, c.last, c.threshold), c.codes,
                   c.follow_all),
              c.expected)
        << ::testing::PrintToString(c.codes) << " threshold " << c.threshold;
  }
}

TEST_F(CodeMarksTest, RelativeMarksFirstQualifierAfterTrigger) {
  const RuleCondition rel = Condition(kRelDataItemInList, &sites_);
  EXPECT_EQ(Mark(rel, {"T", "A", "S2"}, false), Positions({2}));
  EXPECT_EQ(Mark(rel, {"T", "A", "S2"}, true), Positions({1}));
  EXPECT_EQ(Mark(rel, {"T", "X", "S2"}, false), Positions());
  EXPECT_EQ(Mark(rel, {"T", "", "S2"}, false), Positions());
  EXPECT_EQ(Mark(rel, {"S2", "T", "S2"}, false, 1), Positions({2}));
}

TEST_F(CodeMarksTest, NextMarksTheCodeAfterTrigger) {
  const RuleCondition next = Condition(kNextDataItemInList, &sites_);
  EXPECT_EQ(Mark(next, {"T", "S2"}, false), Positions({1}));
  EXPECT_EQ(Mark(next, {"T", "X"}, false), Positions());
  EXPECT_EQ(Mark(next, {"T", "X"}, true), Positions({1}));
  EXPECT_EQ(Mark(next, {"X", "T"}, true, 1), Positions());
}

TEST_F(CodeMarksTest, OtherItemsTypesAndMissingPiecesMarkNothing) {
  const Codes codes = {"M1", "A"};
  EXPECT_EQ(Mark(Condition(kDataItemInList, &mains_, 1, 99, 0, "ProcedureOld"), codes, true),
            Positions());
  for (std::int32_t type : {kAllDataItemInList, kTrue, kSumListValues, kSumDistinctValues,
                            kDGVPInList, kNestedDGVPInList}) {
    EXPECT_EQ(Mark(Condition(type, &mains_), codes, true), Positions()) << type;
  }
  EXPECT_EQ(Mark(Condition(kDataItemInList, nullptr), codes, true), Positions());

  CodeMarks marks(codes.size());
  MarkCodes(lists_, 0, nullptr, codes, marks, true);
  SupplementaryCodeLists unbound;
  const Rule rule = MakeRule({Condition(kDataItemInList, &mains_)});
  MarkCodes(unbound, 0, &rule, codes, marks, true);
  EXPECT_TRUE(marks.none());
}

TEST_F(CodeMarksTest, ConditionsOfOneRuleAddUp) {
  const CodeList x{{"X", 0}};
  const Rule rule = MakeRule(
      {Condition(kDataItemInList, &x), Condition(kNextDataItemInList, nullptr)});
  CodeMarks marks(4);
  marks.set(3);
  MarkCodes(lists_, 0, &rule, {"T", "S2", "X", "M1"}, marks, true);
  EXPECT_EQ(Marked(marks), Positions({1, 2, 3}));
}

class DeleteTriggerCodesTest : public CodeMarksTest {
 protected:
  GateGroup group_;  // gate and entry rules null: they point at nothing
  TriggerEntry entry_;
};

TEST_F(DeleteTriggerCodesTest, BlanksTriggerAndItsQualifiersOnly) {
  Codes codes = {"M1", "", "S2", "X", "S3"};
  DeleteTriggerCodes(lists_, 0, group_, entry_, codes);
  EXPECT_EQ(codes, Codes({"", "", "", "X", "S3"}));
}

TEST_F(DeleteTriggerCodesTest, BlanksWhatGateAndEntryRulesPointAt) {
  const CodeList m2{{"M2", 0}};
  const CodeList s3{{"S3", 0}};
  const Rule gate = MakeRule({Condition(kDataItemInList, &m2)});
  const Rule own = MakeRule({Condition(kNextDataItemInList, &s3)});
  group_.gate = &gate;
  entry_.rule = &own;
  // Following all: M2 takes its approach code along; the next code after the trigger is
  // blanked whatever it is.
  Codes codes = {"X", "M1", "X", "M2", "A", "X"};
  DeleteTriggerCodes(lists_, 1, group_, entry_, codes);
  EXPECT_EQ(codes, Codes({"X", "", "", "", "", "X"}));
}

TEST_F(DeleteTriggerCodesTest, UnboundListsOrTriggerPastEndBlankNothing) {
  SupplementaryCodeLists unbound;
  Codes codes = {"M1", "A"};
  DeleteTriggerCodes(unbound, 0, group_, entry_, codes);
  EXPECT_EQ(codes, Codes({"M1", "A"}));
  DeleteTriggerCodes(lists_, 2, group_, entry_, codes);
  EXPECT_EQ(codes, Codes({"M1", "A"}));
}

}  // namespace
}  // namespace velmar
