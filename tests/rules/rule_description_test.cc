/*
 * Checks the JSON that DescribeRuleEvaluation writes about a rule: what each condition tested,
 * whether it held, and which values decided it. The fixture tests build a record and a rule in
 * memory, ask RuleEvaluator for its own answer where the two must agree, and then compare the
 * parsed description member by member. The last test takes the longer path: reference files are
 * written and loaded, a traced FindMatch runs, and the same descriptions are read back out of the
 * trace's text. Positions in the descriptions count from 1, while the "GateTriggerPos" item counts
 * from 0.
 */
#include "rules/rule_description.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "record/trace.h"
#include "refdata/item_kind.h"
#include "refdata/reference_data.h"
#include "rules/rule_evaluator.h"
#include "support/reference_fixture.h"
#include "support/rule_builders.h"

namespace velmar {
namespace {

using Values = std::vector<std::string>;

using testing::Condition;

// A value of another JSON type becomes a marker text, so that a wrong type shows up as a failed
// comparison with both sides printed. Calling GetString on it would trip RapidJSON's own assertion
// instead. The length is passed so that a text holding a zero byte is compared whole.
std::string Str(const rapidjson::Value& value) {
  return value.IsString() ? std::string(value.GetString(), value.GetStringLength()) : "<not a string>";
}

// The lists are members because conditions and the name map refer to them by address: they must
// outlive each rule built in a test. The map and the name function are declared after the lists
// they use, since members are initialized in declaration order.
class RuleDescriptionTest : public ::testing::Test {
 protected:
  // These two lists define the supplementary codes, A2, S2 and S3 here; the relative conditions
  // depend on them to tell which values may stand between the trigger and a match.
  void SetUp() override { ASSERT_TRUE(evaluator_.PrepareLists(&approach_, &site_)); }

  // The conditions of `rule` described on `record`, parsed.
  rapidjson::Document Describe(DataRecord& record, const Rule& rule, bool dominant = false) {
    // The record is passed as non-const because evaluating a condition can add items to it. The
    // checks below are EXPECT rather than ASSERT because a fatal assertion can only be used in a
    // function returning void; each prints the raw text, which is what one needs when parsing
    // fails.
    const std::string text = DescribeRuleEvaluation(record, &rule, evaluator_, dominant, names_);
    rapidjson::Document doc;
    doc.Parse(text.c_str());
    EXPECT_FALSE(doc.HasParseError()) << text;
    EXPECT_TRUE(doc.IsArray()) << text;
    return doc;
  }

  const CodeList approach_{{"A2", 0}};
  const CodeList site_{{"S2", 0}, {"S3", 0}};
  const CodeList diag_{{"I10X", 0}, {"F03X", 0}};
  const CodeList ages_{{"45", 0}};
  const CodeList procs_{{"W461", 0}};
  // The numbers are what the sum conditions add. C is negative so that a sum can fall again: A and
  // C give 2 - 1 = 1.
  const CodeList points_{{"A", 2}, {"B", 1}, {"C", -1}};
  // For the nested condition the number is a tag: 1 marks a main code, higher numbers mark the
  // codes that must follow it. A2 and S2 share tag 2, so either of them can supply it.
  const CodeList tagged_{{"M1", 1}, {"M2", 1}, {"A2", 2}, {"S2", 2}, {"S3", 3}};
  // S2 is also a supplementary code and X9 is not. X9 can therefore satisfy the "next" condition,
  // which takes whatever value follows the trigger, but would stop the relative one.
  const CodeList next_{{"S2", 0}, {"X9", 0}};
  // Keyed by address, not by content, so two lists with equal codes would still have their own
  // names. The approach and site lists are left out, as no condition here names them.
  const std::map<const CodeList*, std::string_view> list_names_ = {{&diag_, "DIAG"},     {&ages_, "AGE"},
                                                                   {&procs_, "PROCS"},   {&points_, "POINTS"},
                                                                   {&tagged_, "TAGGED"}, {&next_, "NEXT"}};
  // An unknown list gives an empty name rather than a failure. The returned view points at a
  // string literal, so it stays valid after the call.
  const ListNameOf names_ = [this](const CodeList* list) {
    const auto found = list_names_.find(list);
    return found == list_names_.end() ? std::string_view() : found->second;
  };
  RuleEvaluator evaluator_;
};

// Every type, holding and failing: the definition, the evaluator's answer and the words of
// the evidence. Each case is one condition on a record of one list (plus the trigger items
// and "DGVP" where the type reads them).
TEST_F(RuleDescriptionTest, EveryTypeSaysWhatItTestedAndWhatDecided) {
  // One row gives both the input and the full expected wording. `text` is the definition and
  // depends on the condition alone, while `because` depends on the record as well; rows with the
  // same condition therefore share `text` and differ in `because`.
  struct Case {
    const char* name;
    RuleCondition condition;
    std::string item;  // the list item of the record; empty: a single item "Age" = values[0]
    Values values;
    std::map<std::string, std::string> items;  // more single items
    bool dominant;
    bool held;
    std::string text;
    std::string because;
  };
  // Some rows traced: A, A, B sums to 2 + 1 = 3 when distinct and fails against 4, though a plain
  // sum would be 5. W461 twice with W461 dominant leaves out the first copy and holds by the
  // second, at 2. With the trigger at "0", the values M1, blank, S2 are reported as trigger at 1
  // and match at 3, because the blank is passed over but still counted.
  const Case cases[] = {
      {"list held",
       Condition(kDataItemInList, "Diagnosis", &diag_, 2, 99),
       "Diagnosis",
       {"S720", "I10X"},
       {},
       false,
       true,
       "Diagnosis 2..99 in DIAG",
       "held by \"I10X\" at 2"},
      {"list failed, short window named",
       Condition(kDataItemInList, "Diagnosis", &diag_, 2, 99),
       "Diagnosis",
       {"S720", "Q1"},
       {},
       false,
       false,
       "Diagnosis 2..99 in DIAG",
       "no value of Diagnosis 2..99 (\"Q1\" at 2) is in DIAG"},
      {"list failed, window past the values",
       Condition(kDataItemInList, "Diagnosis", &diag_, 2, 99),
       "Diagnosis",
       {"I10X"},
       {},
       false,
       false,
       "Diagnosis 2..99 in DIAG",
       "Diagnosis has 1 value: none at 2..99"},
      {"list item absent",
       Condition(kDataItemInList, "Diagnosis", &diag_),
       "",
       {"45"},
       {},
       false,
       false,
       "Diagnosis 1..99 in DIAG",
       "the record has no Diagnosis"},
      {"single held",
       Condition(kDataItemInList, "Age", &ages_),
       "",
       {"45"},
       {},
       false,
       true,
       "Age in AGE",
       "held by \"45\""},
      {"single failed",
       Condition(kDataItemInList, "Age", &ages_),
       "",
       {"12"},
       {},
       false,
       false,
       "Age in AGE",
       "\"12\" is not in AGE"},
      {"dominant procedure left out",
       Condition(kDataItemInList, "Procedure", &procs_),
       "Procedure",
       {"W461"},
       {{"DGVP", "W461"}},
       true,
       false,
       "Procedure 1..99 in PROCS",
       "\"W461\" at 1 is the dominant procedure, left out once; no other value of Procedure 1..99 is in PROCS"},
      {"dominant procedure repeated",
       Condition(kDataItemInList, "Procedure", &procs_),
       "Procedure",
       {"W461", "W461"},
       {{"DGVP", "W461"}},
       true,
       true,
       "Procedure 1..99 in PROCS",
       "held by \"W461\" at 2"},
      {"all: held by the old copy",
       Condition(kAllDataItemInList, "Procedure", &procs_),
       "Procedure",
       {"X"},
       {},
       false,
       true,
       "Procedure 1..99 in PROCS, or else ProcedureOld",
       "held by \"W461\" at 1 of ProcedureOld"},
      {"all: neither",
       Condition(kAllDataItemInList, "Procedure", &procs_),
       "Procedure",
       {"X"},
       {},
       false,
       false,
       "Procedure 1..99 in PROCS, or else ProcedureOld",
       "no value of Procedure 1..99 (\"X\" at 1) is in PROCS; the record has no ProcedureOld"},
      {"sum reaches the threshold",
       Condition(kSumListValues, "Procedure", &points_, 1, 99, 3),
       "Procedure",
       {"A", "Z", "B"},
       {},
       false,
       true,
       "sum of Procedure 1..99 in POINTS >= 3",
       "sum 3 >= 3 (\"A\" at 1 gives 2, \"B\" at 3 gives 1)"},
      {"sum below the threshold",
       Condition(kSumListValues, "Procedure", &points_, 1, 99, 3),
       "Procedure",
       {"A", "C"},
       {},
       false,
       false,
       "sum of Procedure 1..99 in POINTS >= 3",
       "sum 1 < 3 (\"A\" at 1 gives 2, \"C\" at 2 gives -1)"},
      {"sum with nothing listed",
       Condition(kSumListValues, "Procedure", &points_, 1, 99, 0),
       "Procedure",
       {"Z"},
       {},
       false,
       true,
       "sum of Procedure 1..99 in POINTS >= 0",
       "sum 0 >= 0: no value of Procedure 1..99 is in POINTS"},
      {"distinct sum counts a repeat once",
       Condition(kSumDistinctValues, "Procedure", &points_, 1, 99, 4),
       "Procedure",
       {"A", "A", "B"},
       {},
       false,
       false,
       "sum of distinct Procedure 1..99 in POINTS >= 4",
       "sum 3 < 4 (\"A\" at 1 gives 2, \"B\" at 3 gives 1)"},
      {"nested held",
       Condition(kNestedDataItemInList, "Procedure", &tagged_, 1, 99, 2),
       "Procedure",
       {"M1", "A2"},
       {},
       false,
       true,
       "Procedure 1..99: a main code of TAGGED followed by codes carrying 2 tags",
       "held by main code \"M1\" at 1 followed by \"A2\" at 2 (tag 2)"},
      {"nested broken by another code",
       Condition(kNestedDataItemInList, "Procedure", &tagged_, 1, 99, 2),
       "Procedure",
       {"M1", "N", "S2"},
       {},
       false,
       false,
       "Procedure 1..99: a main code of TAGGED followed by codes carrying 2 tags",
       "no main code of TAGGED in Procedure 1..99 followed by supplementary codes carrying 2 tags"},
      {"relative held past a blank",
       Condition(kRelDataItemInList, "Procedure", &next_),
       "Procedure",
       {"M1", "", "S2"},
       {{"GateTriggerField", "Procedure"}, {"GateTriggerPos", "0"}},
       false,
       true,
       "a supplementary code of NEXT after the trigger in Procedure",
       "held by \"S2\" at 3 after the trigger \"M1\" at 1"},
      {"relative stopped by a main code",
       Condition(kRelDataItemInList, "Procedure", &next_),
       "Procedure",
       {"M1", "N", "S2"},
       {{"GateTriggerField", "Procedure"}, {"GateTriggerPos", "0"}},
       false,
       false,
       "a supplementary code of NEXT after the trigger in Procedure",
       "\"N\" at 2 is not a supplementary code, and no code of NEXT came before it after the trigger \"M1\" at 1"},
      {"next held",
       Condition(kNextDataItemInList, "Procedure", &next_),
       "Procedure",
       {"M1", "X9"},
       {{"GateTriggerField", "Procedure"}, {"GateTriggerPos", "0"}},
       false,
       true,
       "the value of Procedure right after the trigger in NEXT",
       "held by \"X9\" at 2 right after the trigger \"M1\" at 1"},
      {"next: the trigger is the last value",
       Condition(kNextDataItemInList, "Procedure", &next_),
       "Procedure",
       {"M1", "X9"},
       {{"GateTriggerField", "Procedure"}, {"GateTriggerPos", "1"}},
       false,
       false,
       "the value of Procedure right after the trigger in NEXT",
       "the trigger \"X9\" at 2 is the last value of Procedure"},
      {"next: the trigger is another list's",
       Condition(kNextDataItemInList, "Procedure", &next_),
       "Procedure",
       {"M1", "X9"},
       {{"GateTriggerField", "Diagnosis"}, {"GateTriggerPos", "0"}},
       false,
       false,
       "the value of Procedure right after the trigger in NEXT",
       "the trigger is in Diagnosis, not in Procedure"},
      {"true", Condition(kTrue, "", nullptr), "Procedure", {}, {}, false, true, "true", "always holds"},
      {"not evaluated",
       Condition(kDGVPInList, "Procedure", &procs_),
       "Procedure",
       {"W461"},
       {},
       false,
       false,
       "DGVPInList Procedure 1..99 in PROCS (not evaluated)",
       "this type has no evaluation: it never holds"},
      {"no list",
       Condition(kDataItemInList, "Diagnosis", nullptr),
       "Diagnosis",
       {"I10X"},
       {},
       false,
       false,
       "Diagnosis 1..99 in (no list)",
       "the rule names no list"},
  };
  // Each case starts from a new record, since evaluation can leave items behind that would change
  // the next answer.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataRecord record;
    // With no list item named, the record has a single "Age" and no lists, which is also how the
    // "list item absent" case gets a record lacking Diagnosis.
    if (c.item.empty()) {
      record.SetItem("Age", c.values.empty() ? "" : c.values[0]);
    } else {
      record.lists[c.item] = c.values;
    }
    // The second list has no member in Case, so the case's name selects it: renaming a case that
    // starts with "all: held" would drop ProcedureOld from the record and make the case fail.
    if (std::string(c.name).starts_with("all: held")) record.lists["ProcedureOld"] = {"W461"};
    for (const auto& [name, value] : c.items) record.SetItem(name, value);
    const Rule rule{.conditions = {c.condition}, .name = "R"};
    // The evaluator runs on a copy because it may create missing items such as an empty "DGVP".
    // The description then starts from the record as the case built it, not from one that an
    // earlier evaluation has already filled in.
    DataRecord plain = record;
    // The evaluator's answer is pinned first. If it differs from the table, the case itself is
    // wrong and comparing the description would say nothing useful.
    ASSERT_EQ(evaluator_.RuleHolds(plain, &rule, c.dominant), c.held);
    const rapidjson::Document doc = Describe(record, rule, c.dominant);
    // Fatal, because doc[0] is read next and must exist.
    ASSERT_EQ(doc.Size(), 1u);
    const rapidjson::Value& condition = doc[0];
    EXPECT_EQ(Str(condition["Text"]), c.text);
    // "Held" is null for a condition that was not tried, and GetBool is only valid on a boolean,
    // so the type is checked before the value is read.
    ASSERT_TRUE(condition["Held"].IsBool());
    EXPECT_EQ(condition["Held"].GetBool(), c.held);
    EXPECT_EQ(Str(condition["Because"]), c.because);
    EXPECT_EQ(Str(condition["Type"]), std::string(RuleTypeName(c.condition.type)));
    EXPECT_EQ(condition["First"].GetInt(), c.condition.first);
    EXPECT_EQ(condition["Threshold"].GetInt(), c.condition.threshold);
    // A condition without a list must give a JSON null here, not an empty name, so that a reader
    // can tell "no list" from a list whose name is unknown.
    EXPECT_EQ(condition["List"].IsNull(), c.condition.list == nullptr);
  }
}

// The wording of "Because" is meant for people; this test covers the structured members beside it,
// which a program can read without parsing the sentence.
TEST_F(RuleDescriptionTest, EvidenceGivesTheDecidingValuesAndTheSumAsMembers) {
  DataRecord record;
  record.lists["Procedure"] = {"A", "Z", "B"};
  record.lists["ProcedureOld"] = {"W461"};
  const Rule sum{.conditions = {Condition(kSumListValues, "Procedure", &points_, 1, 99, 3)},
                 .name = "SUM"};
  rapidjson::Document doc = Describe(record, sum);
  const rapidjson::Value& evidence = doc[0]["Evidence"];
  // A gives 2 and B gives 1, while Z is not in the list and adds nothing.
  EXPECT_EQ(evidence["Sum"].GetInt64(), 3);
  // Only the contributing values are listed, so B is the second entry although it stands third in
  // the record; "At" keeps its place in the record, 3.
  ASSERT_EQ(evidence["Values"].Size(), 2u);
  EXPECT_EQ(Str(evidence["Values"][1]["Value"]), "B");
  EXPECT_EQ(evidence["Values"][1]["At"].GetUint(), 3u);
  EXPECT_EQ(evidence["Values"][1]["Number"].GetInt(), 1);
  EXPECT_EQ(Str(doc[0]["List"]), "POINTS");

  // None of A, Z and B is in the procedure list, so the condition goes on to ProcedureOld, and
  // "Item" must name the list where the value was really found.
  const Rule all{.conditions = {Condition(kAllDataItemInList, "Procedure", &procs_)},
                 .name = "ALL"};
  doc = Describe(record, all);
  EXPECT_EQ(Str(doc[0]["Evidence"]["Item"]), "ProcedureOld");
  EXPECT_EQ(Str(doc[0]["Evidence"]["Values"][0]["Value"]), "W461");

  // X9 directly follows the trigger M1. The trigger's position "0" in the record comes out as "At"
  // 1, the same counting as for the values.
  record.lists["Procedure"] = {"M1", "X9"};
  record.SetItem("GateTriggerField", "Procedure");
  record.SetItem("GateTriggerPos", "0");
  const Rule next{.conditions = {Condition(kNextDataItemInList, "Procedure", &next_)},
                  .name = "NEXT"};
  doc = Describe(record, next);
  EXPECT_EQ(Str(doc[0]["Evidence"]["Trigger"]["Value"]), "M1");
  EXPECT_EQ(doc[0]["Evidence"]["Trigger"]["At"].GetUint(), 1u);
}

// A rule of several conditions is tried as RuleHolds tries it: up to the first that fails;
// the rest are shown, defined, as not tried.
TEST_F(RuleDescriptionTest, ConditionsAfterTheFirstFailureAreNotTried) {
  // The second condition fails because S720 is not in the list, which leaves the third untried.
  DataRecord record;
  record.lists["Diagnosis"] = {"S720"};
  const Rule rule{.conditions = {Condition(kTrue, "", nullptr),
                                 Condition(kDataItemInList, "Diagnosis", &diag_),
                                 Condition(kSumListValues, "Diagnosis", &points_, 1, 99, 1)},
                  .name = "THREE"};
  const rapidjson::Document doc = Describe(record, rule);
  ASSERT_EQ(doc.Size(), 3u);
  EXPECT_TRUE(doc[0]["Held"].GetBool());
  EXPECT_FALSE(doc[1]["Held"].GetBool());
  // Null, not false: a false here would claim that the sum was worked out and fell short. For the
  // same reason there is no "Because", while "Text" is still given since it needs no record.
  EXPECT_TRUE(doc[2]["Held"].IsNull());
  EXPECT_FALSE(doc[2].HasMember("Because"));
  EXPECT_EQ(Str(doc[2]["Text"]), "sum of Diagnosis 1..99 in POINTS >= 1");
  // A null rule is described as an empty array, which is still valid JSON.
  EXPECT_EQ(DescribeRuleEvaluation(record, nullptr, evaluator_, false, names_), "[]");
}

// Loaded from files, through a traced search: the gate's and the entries' conditions carry
// the lists' names from the reference set, at each level of the search.
TEST(RuleDescriptionTraceTest, ATracedSearchShowsGateAndEntryRulesWhole) {
  // The additions below must be made before WriteTo, as Load reads only what is on disk. The rule,
  // list and trigger lines refer to each other by name.
  testing::ReferenceFiles files = testing::ReferenceFiles::Minimal();
  files.lists += "CCLIST,I10X,1\n";
  // The two lines named CC form one rule with two conditions, in file order; that is why the
  // chosen entry shows two conditions further down.
  files.rule_defs +=
      "ADULT,DataItemInList,Age,1,1,,AgeList\n"
      "CC,True,,1,1,,Default\n"
      "CC,DataItemInList,Diagnosis,2,99,,CCLIST\n";
  files.lists += "AgeList,45,1\n";
  // Both entries stand behind the same gate rule, ADULT, and are tried in this order. The first
  // must be refused and the second chosen for the trace to show both outcomes.
  files.triggers +=
      "Core1,ICD,S720,HasA01,HT12C,Hip with A01,ADULT,\n"
      "Core1,ICD,S720,CC,HT12A,Hip with CC,ADULT,\n";
  testing::TempDir dir;
  files.WriteTo(dir);
  ReferenceData data;
  ASSERT_TRUE(data.Load(dir.Prefix().c_str()));
  RuleEvaluator evaluator;
  ASSERT_TRUE(evaluator.PrepareLists(data));
  const GateGroups* groups = FindGateGroups(*data.FindTriggerMap("Core1", "ICD"), "S720");
  ASSERT_NE(groups, nullptr);

  // The vector gets its size before the reference to its element is taken, because a later resize
  // could leave that reference dangling.
  SpellData spell;
  spell.episodes.resize(1);
  DataRecord& episode = spell.episodes[0];
  // Age 45 opens the gate, I10X at 2 satisfies CC, and the missing Procedure list makes the first
  // entry fail.
  episode.SetItem("Age", "45");
  episode.lists["Diagnosis"] = {"S720", "I10X"};
  // The trace has to be attached and the record announced before the search, since the search is
  // what produces the events, and finished before its text is read.
  Trace trace(&data);
  trace.Attach(spell);
  TraceRecord(episode);
  RuleMatch match;
  ASSERT_TRUE(evaluator.FindMatch(episode, *groups, false, &match));
  EXPECT_EQ(match.entry->hrg, "HT12A");
  trace.Finish();

  rapidjson::Document doc;
  const std::string text(trace.Text());
  doc.Parse(text.c_str());
  ASSERT_FALSE(doc.HasParseError()) << text;
  // The path goes from the record to its first event and then to the first gate group; the gate's
  // conditions stand beside the entries, not inside them.
  const rapidjson::Value& group = doc[0]["Events"][0]["Groups"][0];
  EXPECT_EQ(Str(group["GateConditions"][0]["Text"]), "Age in AgeList");
  EXPECT_EQ(Str(group["GateConditions"][0]["Because"]), "held by \"45\"");
  // The refused entry stays in the trace with its reason, ahead of the one that was chosen.
  const rapidjson::Value& refused = group["Entries"][0]["Conditions"][0];
  EXPECT_EQ(Str(refused["List"]), "A01List");
  EXPECT_EQ(Str(refused["Because"]), "the record has no Procedure");
  const rapidjson::Value& chosen = group["Entries"][1]["Conditions"];
  ASSERT_EQ(chosen.Size(), 2u);
  EXPECT_EQ(Str(chosen[1]["Text"]), "Diagnosis 2..99 in CCLIST");
  EXPECT_EQ(Str(chosen[1]["Because"]), "held by \"I10X\" at 2");
  // The descriptions cover the refused entry's code too, and come sorted by code: HT12A is first
  // although the trigger lines give HT12C first.
  EXPECT_EQ(trace.Descriptions(), R"({"HT12A":"Hip with CC","HT12C":"Hip with A01"})");
}

}  // namespace
}  // namespace velmar
