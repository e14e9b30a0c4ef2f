/*
 * Pins down how RuleEvaluator decides conditions, whole rules and searches over gate groups. Most
 * tests are tables: a row gives a record's values and a condition's window or threshold, the
 * fixture's Holds wraps the condition in a rule, and the answer is compared with the row.
 * Evaluation can write to the record, creating items it reads and does not find, so several tests
 * check what was or was not created to prove which steps ran. The last tests build gate groups by
 * hand and check which entry FindMatch returns.
 */
#include "rules/rule_evaluator.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "items/data_item_catalogue.h"
#include "support/rule_builders.h"

namespace velmar {
namespace {

using Values = std::vector<std::string>;

using testing::Condition;
using testing::MakeRule;

// Codes: M1, M2 main codes; A2 an approach code; S2, S3, S5 site codes; N a code that is
// neither. The numbers in kTagged are the tags of the nested rule.
class RuleEvaluatorTest : public ::testing::Test {
 protected:
  // Without both lists there are no supplementary codes to test against; a failure here is fatal,
  // so the test body does not run on an unprepared evaluator.
  void SetUp() override { ASSERT_TRUE(evaluator_.PrepareLists(&approach_, &site_)); }

  // Takes the record by reference and non-const, so that a test can look afterwards at items the
  // evaluation created. The rule lives only for the call.
  bool Holds(const RuleCondition& condition, DataRecord& record, bool dominant = false) {
    const Rule rule = MakeRule({condition});
    return evaluator_.RuleHolds(record, &rule, dominant);
  }

  // Fills the map of list items only; tests that need a single item write to `items` themselves,
  // as the two maps are looked up separately.
  static DataRecord WithList(const std::string& item, Values values) {
    DataRecord record;
    record.lists[item] = std::move(values);
    return record;
  }

  const CodeList approach_{{"A2", 0}};
  const CodeList site_{{"S2", 0}, {"S3", 0}, {"S5", 0}};
  // Membership tests ignore the numbers; the sums add them. S2 is both listed and supplementary,
  // M2 is listed but not supplementary, and the relative and next tests rely on that difference.
  const CodeList codes_{{"M1", 2}, {"M2", 1}, {"S2", 5}, {"N", -1}};
  // S5 has a tag above most thresholds used below, so it can show that such a code is passed over
  // without breaking a run.
  const CodeList tagged_{{"M1", 1}, {"M2", 1}, {"A2", 2}, {"S2", 2}, {"S3", 3}, {"S5", 5}};
  RuleEvaluator evaluator_;
};

// Uses an evaluator of its own, so the failed calls cannot disturb the fixture's. The final checks
// compare addresses: the evaluator keeps pointers to the lists, approach first and site second, so
// the lists must outlive it.
TEST_F(RuleEvaluatorTest, PrepareListsNeedsBothLists) {
  RuleEvaluator evaluator;
  EXPECT_FALSE(evaluator.PrepareLists(&approach_, nullptr));
  EXPECT_FALSE(evaluator.PrepareLists(nullptr, &site_));
  EXPECT_FALSE(evaluator.PrepareLists(ReferenceData()));
  EXPECT_TRUE(evaluator.PrepareLists(&approach_, &site_));
  EXPECT_EQ(evaluator.supplementary_codes().lists[0], &approach_);
  EXPECT_EQ(evaluator.supplementary_codes().lists[1], &site_);
}

// A blank counts as supplementary although neither list holds it, which lets the relative
// condition step over empty positions. Only the empty text is blank: a single space is an ordinary
// value that is not listed.
TEST_F(RuleEvaluatorTest, SupplementaryCodesAreBlankApproachOrSite) {
  const SupplementaryCodes& codes = evaluator_.supplementary_codes();
  EXPECT_TRUE(codes.Contains(""));
  EXPECT_TRUE(codes.Contains("A2"));
  EXPECT_TRUE(codes.Contains("S3"));
  EXPECT_FALSE(codes.Contains("M1"));
  EXPECT_FALSE(codes.Contains(" "));
}

// `first` and `last` count from 1 and both ends belong to the window.
struct WindowCase {
  const char* name;
  Values values;
  std::int32_t first;
  std::int32_t last;
  bool holds;
};

// The window is cut to the values that exist: -3..1 on one value tests position 1, and 2..40 on
// two values tests position 2. A window that is empty after that, such as 2..1 or 5..9 on one
// value, never holds, and neither is an error.
TEST_F(RuleEvaluatorTest, DataItemInListOnAListItemUsesTheWindow) {
  const WindowCase cases[] = {
      {"listed value inside", {"X", "M1", "Y"}, 2, 2, true},
      {"listed value before first", {"M1", "X"}, 2, 5, false},
      {"listed value after last", {"X", "Y", "M1"}, 1, 2, false},
      {"first after last", {"M1", "M1"}, 2, 1, false},
      {"window past the end", {"X", "M1"}, 2, 40, true},
      {"first below one", {"M1"}, -3, 1, true},
      {"window wholly past the end", {"M1"}, 5, 9, false},
      {"no values", {}, 1, 9, false},
      {"blank not listed", {"", "X"}, 1, 9, false},
  };
  for (const WindowCase& c : cases) {
    DataRecord record = WithList("Diagnosis", c.values);
    EXPECT_EQ(Holds(Condition(kDataItemInList, "Diagnosis", &codes_, c.first, c.last), record),
              c.holds)
        << c.name;
  }
}

// The window 5..2 would be empty on a list item, yet the single item still matches, which shows
// that the window is not consulted at all.
TEST_F(RuleEvaluatorTest, DataItemInListOnASingleItemIgnoresTheWindow) {
  DataRecord record;
  record.items["PDiag"] = "M1";
  EXPECT_TRUE(Holds(Condition(kDataItemInList, "PDiag", &codes_, 5, 2), record));
  record.items["PDiag"] = "X";
  EXPECT_FALSE(Holds(Condition(kDataItemInList, "PDiag", &codes_), record));
  // The kind decides the map: a single item sent as a list is not found, and vice versa.
  DataRecord as_list = WithList("PDiag", {"M1"});
  EXPECT_FALSE(Holds(Condition(kDataItemInList, "PDiag", &codes_), as_list));
  DataRecord as_single;
  as_single.items["Diagnosis"] = "M1";
  EXPECT_FALSE(Holds(Condition(kDataItemInList, "Diagnosis", &codes_), as_single));
  // Items the catalogue does not know are never tested.
  DataRecord unknown = WithList("DiagHRG", {"M1"});
  unknown.items["DiagHRG"] = "M1";
  EXPECT_FALSE(Holds(Condition(kDataItemInList, "DiagHRG", &codes_), unknown));
}

// `dominant` is the option passed to the evaluator; whether it has any effect also depends on
// `item`, as the last two rows of the table show.
struct DominantCase {
  const char* name;
  const char* item;
  Values values;
  bool dominant;
  bool holds;
};

// "DGVP" is M1 in every case.
TEST_F(RuleEvaluatorTest, DominantProcedureIsLeftOutOnceAsTheFirstListedValue) {
  // With M1 dominant, M1, X fails: M1 is left out and X is not listed. M1, M1 holds by the second
  // copy, since only one is left out. X, M1 fails too, because an unlisted value does not use up
  // the omission. For Diagnosis the option changes nothing, so M1 counts there.
  const DominantCase cases[] = {
      {"only the dominant", "Procedure", {"M1", "X"}, true, false},
      {"dominant twice", "Procedure", {"M1", "M1"}, true, true},
      {"dominant then another", "Procedure", {"M1", "M2"}, true, true},
      {"another first", "Procedure", {"M2", "M1"}, true, true},
      {"unlisted before the dominant", "Procedure", {"X", "M1"}, true, false},
      {"option off", "Procedure", {"M1"}, false, true},
      {"old copy too", "ProcedureOld", {"M1"}, true, false},
      {"not a procedure item", "Diagnosis", {"M1"}, true, true},
  };
  for (const DominantCase& c : cases) {
    DataRecord record = WithList(c.item, c.values);
    record.items["DGVP"] = "M1";
    EXPECT_EQ(Holds(Condition(kDataItemInList, c.item, &codes_), record, c.dominant), c.holds)
        << c.name;
    // The same answers are expected from the type with a fallback: the Procedure rows have no
    // ProcedureOld, so falling back finds nothing to change the result.
    EXPECT_EQ(Holds(Condition(kAllDataItemInList, c.item, &codes_), record, c.dominant),
              c.holds)
        << c.name;
  }
}

// The order of the two evaluations matters, as they share a record. With the option off "DGVP" is
// not read and stays absent; with it on, the missing item is created empty. M1 still holds then,
// because it differs from the empty text.
TEST_F(RuleEvaluatorTest, DominantProcedureIsCreatedEmptyOnlyWhenRead) {
  DataRecord record = WithList("Procedure", {"M1"});
  EXPECT_TRUE(Holds(Condition(kDataItemInList, "Procedure", &codes_), record, false));
  EXPECT_EQ(record.FindItem("DGVP"), nullptr);
  EXPECT_TRUE(Holds(Condition(kDataItemInList, "Procedure", &codes_), record, true));
  ASSERT_NE(record.FindItem("DGVP"), nullptr);
  EXPECT_EQ(*record.FindItem("DGVP"), "");
}

// `has_procedure` separates an absent item from one that is present with no listed value, since
// the two lead to different answers.
struct OldCase {
  const char* name;
  bool has_procedure;
  Values procedure;
  Values old;
  std::int32_t last;
  bool holds;
};

// The fallback needs the item itself to be present: with no Procedure at all the answer is false
// even though ProcedureOld holds M1. The window applies to the old copy as well, so Y, M1 with
// window 1..1 reaches only Y and fails.
TEST_F(RuleEvaluatorTest, AllDataItemInListFallsBackToTheOldCopy) {
  const OldCase cases[] = {
      {"in the item", true, {"M1"}, {}, 9, true},
      {"moved to the old copy", true, {"X", ""}, {"M1"}, 9, true},
      {"no item at all", false, {}, {"M1"}, 9, false},
      {"in neither", true, {"X"}, {"Y"}, 9, false},
      {"old copy uses the same window", true, {"X"}, {"Y", "M1"}, 1, false},
  };
  for (const OldCase& c : cases) {
    DataRecord record;
    if (c.has_procedure) record.lists["Procedure"] = c.procedure;
    record.lists["ProcedureOld"] = c.old;
    const RuleCondition condition = Condition(kAllDataItemInList, "Procedure", &codes_, 1, c.last);
    EXPECT_EQ(Holds(condition, record), c.holds) << c.name;
  }
  // Without the fallback, DataItemInList sees only the item.
  DataRecord moved;
  // The same shape of record as the "moved to the old copy" row, but with the plain type, so that
  // the two types are seen to differ.
  moved.lists["Procedure"] = {"X"};
  moved.lists["ProcedureOld"] = {"M1"};
  EXPECT_FALSE(Holds(Condition(kDataItemInList, "Procedure", &codes_), moved));
}

// The fallback is for list items only: "PDiagOld" holds a listed value and is still not looked at.
// As with the plain type, the window 3..1 makes no difference to a single item.
TEST_F(RuleEvaluatorTest, AllDataItemInListOnASingleItemIsDataItemInList) {
  DataRecord record;
  record.items["PDiag"] = "M1";
  EXPECT_TRUE(Holds(Condition(kAllDataItemInList, "PDiag", &codes_, 3, 1), record));
  record.items["PDiag"] = "X";
  record.items["PDiagOld"] = "M1";
  EXPECT_FALSE(Holds(Condition(kAllDataItemInList, "PDiag", &codes_), record));
}

// The two sum types are run on the same row and have separate answers, because repeated values can
// make them differ.
struct SumCase {
  const char* name;
  Values values;
  std::int32_t first;
  std::int32_t last;
  std::int16_t threshold;
  bool sum_holds;
  bool distinct_holds;
};

// M1 counts 2, M2 1, S2 5, N -1.
TEST_F(RuleEvaluatorTest, SumsAddTheListedNumbersInTheWindow) {
  // The condition holds when the sum is at least the threshold. M1, X, M2 gives 2 + 0 + 1 = 3 and
  // meets 3; adding N instead of X gives 2. M1, M1, M2 gives 5 plain but 3 distinct. N, N gives -2
  // plain, below -1, but -1 distinct, which meets it. Repeats are looked for inside the window
  // only, so M1 at 2 still counts when the window starts there.
  const SumCase cases[] = {
      {"nothing listed, threshold 0", {"X", "Y"}, 1, 9, 0, true, true},
      {"nothing listed, threshold 1", {"X"}, 1, 9, 1, false, false},
      {"no values, threshold 0", {}, 1, 9, 0, true, true},
      {"exactly the threshold", {"M1", "X", "M2"}, 1, 9, 3, true, true},
      {"one short", {"M1", "M2"}, 1, 9, 4, false, false},
      {"minus one subtracts", {"M1", "M2", "N"}, 1, 9, 3, false, false},
      {"window leaves out a value", {"S2", "M1", "M2"}, 2, 3, 4, false, false},
      {"repeats count for the plain sum only", {"M1", "M1", "M2"}, 1, 9, 5, true, false},
      {"distinct sum of repeats", {"M1", "M1", "M2"}, 1, 9, 3, true, true},
      {"repeat before the window is not a repeat", {"M1", "M1"}, 2, 2, 2, true, true},
      {"negative threshold", {"N", "N"}, 1, 9, -1, false, true},
  };
  for (const SumCase& c : cases) {
    DataRecord record = WithList("Procedure", c.values);
    EXPECT_EQ(Holds(Condition(kSumListValues, "Procedure", &codes_, c.first, c.last,
                              c.threshold),
                    record),
              c.sum_holds)
        << c.name;
    EXPECT_EQ(Holds(Condition(kSumDistinctValues, "Procedure", &codes_, c.first, c.last,
                              c.threshold),
                    record),
              c.distinct_holds)
        << c.name;
  }
}

// The sums look in the map of list items without the check that refuses a single item stored as a
// list; M1 counts 2 and meets the threshold of 2.
TEST_F(RuleEvaluatorTest, SumsReadTheListMapWhateverTheKind) {
  DataRecord record = WithList("EpiDurSum", {"M1"});
  EXPECT_TRUE(Holds(Condition(kSumListValues, "EpiDurSum", &codes_, 1, 9, 2), record));
  EXPECT_TRUE(Holds(Condition(kSumDistinctValues, "EpiDurSum", &codes_, 1, 9, 2), record));
  // Absent item: false even when the threshold asks for nothing.
  DataRecord empty;
  // Differs from the "no values, threshold 0" row above: a list that is present but empty sums to
  // 0 and holds, while an absent one fails before any sum is compared.
  EXPECT_FALSE(Holds(Condition(kSumListValues, "Procedure", &codes_, 1, 9, 0), empty));
  EXPECT_FALSE(Holds(Condition(kSumDistinctValues, "Procedure", &codes_, 1, 9, 0), empty));
}

// `threshold` is the highest tag the run must reach, starting from the main code's own tag 1, not
// a sum.
struct NestedCase {
  const char* name;
  Values values;
  std::int32_t first;
  std::int32_t last;
  std::int16_t threshold;
  bool holds;
};

// Tags: M1, M2 1 (main); A2, S2 2; S3 3; S5 5. N and X are neither listed nor supplementary.
TEST_F(RuleEvaluatorTest, NestedDataItemInListNeedsAMainCodeAndItsTags) {
  // Threshold 3 needs a main code followed by tags 2 and 3 in either order, so M1, S3, S2 holds.
  // In M1, S2, A2, S3 tag 2 comes twice, which breaks the run, and S3 cannot complete it. S5 is
  // skipped at threshold 2, but N, which is neither listed nor supplementary, ends the run.
  // Threshold 0 holds as soon as one value is examined, so it still fails on an empty window.
  const NestedCase cases[] = {
      {"main then approach", {"M1", "A2"}, 1, 9, 2, true},
      {"main then site", {"M1", "S2"}, 1, 9, 2, true},
      {"second main starts again", {"M1", "M2", "S2"}, 1, 9, 2, true},
      {"blank between", {"M1", "", "S2"}, 1, 9, 2, true},
      {"tag above threshold between", {"M1", "S5", "S2"}, 1, 9, 2, true},
      {"non-supplementary between", {"M1", "N", "S2"}, 1, 9, 2, false},
      {"site after last", {"M1", "S2"}, 1, 1, 2, false},
      {"main before first", {"M1", "S2"}, 2, 9, 2, false},
      {"site alone", {"S2"}, 1, 9, 2, false},
      {"tag above threshold", {"M1", "S3"}, 1, 9, 2, false},
      {"two tags either order", {"M1", "S3", "S2"}, 1, 9, 3, true},
      {"two tags other order", {"M1", "A2", "S3"}, 1, 9, 3, true},
      {"repeated tag restarts", {"M1", "S2", "A2", "S3"}, 1, 9, 3, false},
      {"threshold 1 is the main code", {"X", "M2"}, 1, 9, 1, true},
      {"threshold 1 without a main code", {"X", "S2"}, 1, 9, 1, false},
      {"threshold 0 holds at once", {"N"}, 1, 9, 0, true},
      {"threshold 0, empty window", {"N"}, 2, 9, 0, false},
      {"threshold never reachable", {"M1", "A2", "S3"}, 1, 9, 9, false},
  };
  for (const NestedCase& c : cases) {
    DataRecord record = WithList("Procedure", c.values);
    EXPECT_EQ(Holds(Condition(kNestedDataItemInList, "Procedure", &tagged_, c.first, c.last,
                              c.threshold),
                    record),
              c.holds)
        << c.name;
  }
}

// The omission applies to Diagnosis here, unlike for DataItemInList, where the option matters only
// for procedure items.
TEST_F(RuleEvaluatorTest, NestedDataItemInListLeavesTheDominantProcedureOutOnce) {
  const struct {
    const char* name;
    Values values;
    std::int16_t threshold;
    bool dominant;
    bool holds;
  } cases[] = {
      {"dominant main code", {"M1", "S2"}, 2, true, false},
      {"option off", {"M1", "S2"}, 2, false, true},
      {"dominant again later", {"M1", "S2", "M1", "S2"}, 2, true, true},
      {"another main code", {"M1", "M2", "S2"}, 2, true, true},
      {"dominant passed over is not examined", {"M1"}, 0, true, false},
      {"next value is examined", {"M1", "X"}, 0, true, true},
  };
  for (const auto& c : cases) {
    DataRecord record = WithList("Diagnosis", c.values);
    record.items["DGVP"] = "M1";
    EXPECT_EQ(Holds(Condition(kNestedDataItemInList, "Diagnosis", &tagged_, 1, 9, c.threshold),
                    record, c.dominant),
              c.holds)
        << c.name;
  }
}

// A null pointer leaves the item out of the record, which is not the same as storing an empty
// text. Each row has an answer for both positional types.
struct PositionCase {
  const char* name;
  Values values;
  const char* field;  // nullptr: "GateTriggerField" absent
  const char* pos;    // nullptr: "GateTriggerPos" absent
  bool rel_holds;
  bool next_holds;
};

// The condition lists S2 and M2 (codes_). M1 is the triggering main code.
TEST_F(RuleEvaluatorTest, RelativeAndNextReadTheGateTrigger) {
  // Positions count from 0. The relative type walks on from the trigger while the values are
  // supplementary, and needs one that is also listed: M1, A2, S2 holds but M1, X, S2 stops at X.
  // M2 is listed but not supplementary, so only the next type accepts it. The position must be a
  // whole number with nothing around it. The "-1" row has S2 first, so it would hold if -1 were
  // taken as the place before the first value.
  const PositionCase cases[] = {
      {"next value listed", {"M1", "S2"}, "Procedure", "0", true, true},
      {"blank between", {"M1", "", "S2"}, "Procedure", "0", true, false},
      {"approach between", {"M1", "A2", "S2"}, "Procedure", "0", true, false},
      {"main code between", {"M1", "X", "S2"}, "Procedure", "0", false, false},
      {"listed main code next", {"M1", "M2"}, "Procedure", "0", false, true},
      {"supplementary codes run out", {"M1", "A2", ""}, "Procedure", "0", false, false},
      {"trigger is the last value", {"S2", "M1"}, "Procedure", "1", false, false},
      {"later trigger", {"M1", "S2", "M1", "A2"}, "Procedure", "2", false, false},
      {"explicit plus sign", {"M1", "S2"}, "Procedure", "+0", true, true},
      {"other field", {"M1", "S2"}, "Diagnosis", "0", false, false},
      {"field differs in case", {"M1", "S2"}, "procedure", "0", false, false},
      {"no field", {"M1", "S2"}, nullptr, "0", false, false},
      {"no position", {"M1", "S2"}, "Procedure", nullptr, false, false},
      {"position not a number", {"M1", "S2"}, "Procedure", "x", false, false},
      {"position with trailing text", {"M1", "S2"}, "Procedure", "0a", false, false},
      {"position with a space", {"M1", "S2"}, "Procedure", " 0", false, false},
      {"position before the values", {"S2", "S2"}, "Procedure", "-1", false, false},
      {"position past the values", {"M1", "S2"}, "Procedure", "7", false, false},
      {"position out of range", {"M1", "S2"}, "Procedure", "99999999999", false, false},
  };
  for (const PositionCase& c : cases) {
    DataRecord record = WithList("Procedure", c.values);
    if (c.field != nullptr) record.items["GateTriggerField"] = c.field;
    if (c.pos != nullptr) record.items["GateTriggerPos"] = c.pos;
    EXPECT_EQ(Holds(Condition(kRelDataItemInList, "Procedure", &codes_), record), c.rel_holds)
        << c.name;
    EXPECT_EQ(Holds(Condition(kNextDataItemInList, "Procedure", &codes_), record), c.next_holds)
        << c.name;
  }
}

// The list is looked up before a blank is passed over as supplementary. From M1 the walk passes
// A2, reaches the blank at the end and finds it listed.
TEST_F(RuleEvaluatorTest, RelativeFindsAListedBlank) {
  const CodeList blank{{"", 1}};
  DataRecord record = WithList("Procedure", {"M1", "A2", ""});
  record.items["GateTriggerField"] = "Procedure";
  record.items["GateTriggerPos"] = "0";
  EXPECT_TRUE(Holds(Condition(kRelDataItemInList, "Procedure", &blank), record));
}

// The trigger items are filled in correctly in both records, so the missing list is the only cause
// left for the false answers.
TEST_F(RuleEvaluatorTest, PositionalTypesNeedAPresentListItem) {
  DataRecord single;
  single.items["PDiag"] = "M1";
  single.items["GateTriggerField"] = "PDiag";
  single.items["GateTriggerPos"] = "0";
  EXPECT_FALSE(Holds(Condition(kRelDataItemInList, "PDiag", &codes_), single));
  EXPECT_FALSE(Holds(Condition(kNextDataItemInList, "PDiag", &codes_), single));

  DataRecord absent;
  absent.items["GateTriggerField"] = "Procedure";
  absent.items["GateTriggerPos"] = "0";
  EXPECT_FALSE(Holds(Condition(kRelDataItemInList, "Procedure", &codes_), absent));
  EXPECT_FALSE(Holds(Condition(kNextDataItemInList, "Procedure", &codes_), absent));
}

// The items are created step by step, which shows the order of reading: the field first, and the
// position only when the field matches the condition's item. The record is carried through both
// evaluations on purpose, as the second needs the field set.
TEST_F(RuleEvaluatorTest, MissingGateTriggerItemsAreCreatedEmpty) {
  DataRecord record = WithList("Procedure", {"M1", "S2"});
  EXPECT_FALSE(Holds(Condition(kNextDataItemInList, "Procedure", &codes_), record));
  ASSERT_NE(record.FindItem("GateTriggerField"), nullptr);
  EXPECT_EQ(*record.FindItem("GateTriggerField"), "");
  // The position is read only once the field names the item.
  EXPECT_EQ(record.FindItem("GateTriggerPos"), nullptr);
  record.items["GateTriggerField"] = "Procedure";
  EXPECT_FALSE(Holds(Condition(kRelDataItemInList, "Procedure", &codes_), record));
  ASSERT_NE(record.FindItem("GateTriggerPos"), nullptr);
  EXPECT_EQ(*record.FindItem("GateTriggerPos"), "");
}

// Types without an evaluation, and list-based conditions without a list, never hold, even
// on a record that every other reading would accept.
TEST_F(RuleEvaluatorTest, UnevaluableConditionsAreFalse) {
  // The record is filled so that other types could hold on it: it has listed values, a dominant
  // procedure and a valid trigger. The false answers below must then come from the condition's
  // type or its missing list.
  DataRecord record = WithList("Procedure", {"M1", "S2"});
  record.items["PDiag"] = "M1";
  record.items["DGVP"] = "M1";
  record.items["GateTriggerField"] = "Procedure";
  record.items["GateTriggerPos"] = "0";
  for (bool dominant : {false, true}) {
    EXPECT_FALSE(Holds(Condition(kDGVPInList, "Procedure", &tagged_), record, dominant));
    EXPECT_FALSE(Holds(Condition(kNestedDGVPInList, "Procedure", &tagged_), record, dominant));
    // Type numbers outside the known ones are refused like the types without an evaluation, rather
    // than treated as an error.
    EXPECT_FALSE(Holds(Condition(42, "Procedure", &tagged_), record, dominant));
    EXPECT_FALSE(Holds(Condition(-1, "Procedure", &tagged_), record, dominant));
  }
  // The threshold is 0 on purpose: a missing list treated as an empty one would give a sum of 0
  // and hold.
  for (std::int32_t type : {kDataItemInList, kNestedDataItemInList, kSumListValues,
                            kSumDistinctValues, kRelDataItemInList, kAllDataItemInList,
                            kNextDataItemInList}) {
    EXPECT_FALSE(Holds(Condition(type, "Procedure", nullptr, 1, 9, 0), record)) << type;
    EXPECT_FALSE(Holds(Condition(type, "PDiag", nullptr, 1, 9, 0), record)) << type;
  }
  // The one type here that needs no list, so a null pointer does not make it fail.
  EXPECT_TRUE(Holds(Condition(kTrue, "Procedure", nullptr), record));
}

// No rule and a rule without conditions are opposites: a null rule never holds, while an empty one
// holds because no condition fails.
TEST_F(RuleEvaluatorTest, RuleHoldsWhenEveryConditionHolds) {
  DataRecord record = WithList("Procedure", {"M1"});
  EXPECT_FALSE(evaluator_.RuleHolds(record, nullptr, false));
  const Rule empty = MakeRule({});
  EXPECT_TRUE(evaluator_.RuleHolds(record, &empty, false));
  const Rule both = MakeRule({Condition(kTrue, "", nullptr),
                              Condition(kDataItemInList, "Procedure", &codes_)});
  EXPECT_TRUE(evaluator_.RuleHolds(record, &both, false));
  // The record has one value, so the window 2..9 is empty and the second condition fails after the
  // first has held.
  const Rule second_fails = MakeRule({Condition(kTrue, "", nullptr),
                                      Condition(kDataItemInList, "Procedure", &tagged_, 2, 9)});
  EXPECT_FALSE(evaluator_.RuleHolds(record, &second_fails, false));
  // Evaluation stops at the first failing condition: the positional one after it would
  // have created "GateTriggerField".
  const Rule first_fails = MakeRule({Condition(kSumListValues, "Procedure", &codes_, 1, 9, 9),
                                     Condition(kNextDataItemInList, "Procedure", &codes_)});
  EXPECT_FALSE(evaluator_.RuleHolds(record, &first_fails, false));
  EXPECT_EQ(record.FindItem("GateTriggerField"), nullptr);
}

// Building blocks for gate groups. `yes_` has no conditions and so holds on any record, while
// `no_` uses a type that has no evaluation and so never holds. Neither reads the record, which
// lets the search tests run on an empty one. Entries and groups keep pointers to these members.
class FindMatchTest : public RuleEvaluatorTest {
 protected:
  const Rule yes_ = MakeRule({});
  const Rule no_ = MakeRule({Condition(kDGVPInList, "Procedure", nullptr)});
  const Rule procedure_listed_ = MakeRule({Condition(kDataItemInList, "Procedure", &codes_)});

  static TriggerEntry Entry(const char* hrg, const Rule* rule) { return {hrg, "", rule}; }
};

// A group with no gate rule is closed, not open, and an entry with no rule never holds. When an
// open gate has no entry that holds, the search goes on to the next group, here from the third to
// the fourth. G4c and G5 would hold as well, so returning G4b shows that the first one wins.
TEST_F(FindMatchTest, FirstEntryOfTheFirstOpenGateThatHolds) {
  const GateGroups groups = {
      {&no_, {Entry("G1", &yes_)}},                                   // gate closed
      {nullptr, {Entry("G2", &yes_)}},                                // no gate: closed
      {&yes_, {Entry("G3a", &no_), Entry("G3b", nullptr)}},           // no entry holds
      {&yes_, {Entry("G4a", &no_), Entry("G4b", &yes_), Entry("G4c", &yes_)}},
      {&yes_, {Entry("G5", &yes_)}},
  };
  DataRecord record;
  RuleMatch match;
  ASSERT_TRUE(evaluator_.FindMatch(record, groups, false, &match));
  // The result points into the caller's groups rather than at copies, so the groups must stay
  // alive and unmoved while the match is used.
  EXPECT_EQ(match.group, &groups[3]);
  EXPECT_EQ(match.entry, &groups[3].entries[1]);
  EXPECT_EQ(match.entry->hrg, "G4b");
}

// Covers a closed gate, an open gate whose entry fails, an open gate with no entries and a search
// over no groups. The result keeps its initial null pointers throughout, so a caller must go by
// the returned value.
TEST_F(FindMatchTest, NoMatchLeavesTheResultAlone) {
  const GateGroups groups = {
      {&no_, {Entry("G1", &yes_)}},
      {&yes_, {Entry("G2", &no_)}},
      {&yes_, {}},
  };
  DataRecord record;
  RuleMatch match;
  EXPECT_FALSE(evaluator_.FindMatch(record, groups, false, &match));
  EXPECT_FALSE(evaluator_.FindMatch(record, GateGroups(), false, &match));
  EXPECT_EQ(match.group, nullptr);
  EXPECT_EQ(match.entry, nullptr);
}

// The same condition is placed once in the gate and once in the entry, the other side always
// holding. M1 is the only listed value, so leaving it out as dominant turns each match into none;
// if the option were dropped on either path, that search would still succeed.
TEST_F(FindMatchTest, DominantOptionReachesGatesAndEntries) {
  const GateGroups gate_tests = {{&procedure_listed_, {Entry("G", &yes_)}}};
  const GateGroups entry_tests = {{&yes_, {Entry("E", &procedure_listed_)}}};
  DataRecord record = WithList("Procedure", {"M1"});
  record.items["DGVP"] = "M1";
  RuleMatch match;
  EXPECT_TRUE(evaluator_.FindMatch(record, gate_tests, false, &match));
  EXPECT_FALSE(evaluator_.FindMatch(record, gate_tests, true, &match));
  EXPECT_TRUE(evaluator_.FindMatch(record, entry_tests, false, &match));
  EXPECT_FALSE(evaluator_.FindMatch(record, entry_tests, true, &match));
}

}  // namespace
}  // namespace velmar
