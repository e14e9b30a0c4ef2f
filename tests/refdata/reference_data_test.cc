/*
 * Checks how reference tables are loaded from a set of enciphered CSV files and then looked up by
 * name. A test alters the texts of a small valid set, has them written to a temporary folder and
 * loaded, and asks the loaded object what it holds. Lists are read before the rules that name
 * them, and rules before the triggers and combinations that name those, so each reference becomes
 * a pointer into a table already filled. Three kinds of trouble are kept apart: a name that cannot
 * be resolved stops the whole load, a file that cannot be opened leaves its table empty while
 * loading goes on, and a record with the wrong number of fields ends just its own file.
 */
#include "refdata/reference_data.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "items/data_item_catalogue.h"
#include "support/enciphered_files.h"
#include "support/reference_fixture.h"

namespace velmar {
namespace {

using testing::ReferenceFiles;
using testing::TempDir;

// GoogleTest builds a new fixture for each test, so every test starts from the minimal file set
// and an unloaded data_. Within one test data_ outlives each load, which lets the tests check what
// a second load clears.
class ReferenceDataTest : public ::testing::Test {
 protected:
  // Writes the whole set again before loading, so a test may change files_ and call this
  // repeatedly. It also puts back any file a test has deleted; tests about missing files therefore
  // call data_.Load() themselves.
  bool Load() {
    files_.WriteTo(dir_);
    return data_.Load(dir_.Prefix().c_str());
  }

  // A missing name is recorded as a failure, but the test goes on with an empty list instead of
  // dereferencing null. The reference leads into data_, so fetch it again after another load.
  const CodeList& List(std::string_view name) {
    const CodeList* list = data_.FindList(name);
    EXPECT_NE(list, nullptr) << name;
    // Static, because the function returns a reference that must stay valid after the call.
    static const CodeList kEmpty;
    return list ? *list : kEmpty;
  }

  // Works as List() does. The stand-by rule has no conditions, so callers either assert the size
  // first or use at(0), which throws where [0] would be undefined.
  const Rule& RuleNamed(std::string_view name) {
    const Rule* rule = data_.FindRule(name);
    EXPECT_NE(rule, nullptr) << name;
    static const Rule kEmpty;
    return rule ? *rule : kEmpty;
  }

  // The gate groups of stage/field/value, or an empty list.
  const GateGroups& Groups(std::string_view stage, std::string_view field,
                           std::string_view value) {
    // Unlike List() and RuleNamed(), this reports no failure, since some tests expect nothing to
    // be found. An unknown stage or field and an unknown value look alike here, so the caller has
    // to check the size.
    static const GateGroups kNone;
    const TriggerMap* map = data_.FindTriggerMap(stage, field);
    if (!map) return kNone;
    const GateGroups* groups = ReferenceData::FindGateGroups(*map, value);
    return groups ? *groups : kNone;
  }

  TempDir dir_;
  ReferenceFiles files_ = ReferenceFiles::Minimal();
  ReferenceData data_;
};

TEST_F(ReferenceDataTest, MinimalSetLoadsAndEveryLookupFindsItsEntry) {
  ASSERT_TRUE(Load()) << data_.last_error().text;
  EXPECT_TRUE(data_.last_error().empty());

  const CodeSet* sex = data_.FindValidationList("SEX");
  ASSERT_NE(sex, nullptr);
  EXPECT_TRUE(Contains(*sex, "1"));
  EXPECT_FALSE(Contains(*sex, "3"));

  const CodeList& site = List("Site");
  ASSERT_NE(FindNumber(site, "Z94"), nullptr);
  EXPECT_EQ(*FindNumber(site, "Z94"), 3);
  EXPECT_TRUE(Contains(site, "Z94"));
  // An absent code gives null, which keeps it distinct from a listed code whose number is -1.
  EXPECT_EQ(FindNumber(site, "Y50"), nullptr);

  const GateGroups& groups = Groups("Core1", "OPCS", "A01");
  ASSERT_EQ(groups.size(), 1u);
  // Compares addresses, not contents: a group must point at the very rule held in the rule table.
  EXPECT_EQ(groups[0].gate, data_.FindRule("Always"));
  ASSERT_EQ(groups[0].entries.size(), 1u);
  EXPECT_EQ(groups[0].entries[0].hrg, "AA01A");
  EXPECT_EQ(groups[0].entries[0].second_code, "");
  EXPECT_EQ(groups[0].entries[0].rule, data_.FindRule("HasA01"));
  // Follows the whole chain of references resolved during loading: trigger entry to rule, rule to
  // condition, condition to list.
  EXPECT_EQ(groups[0].entries[0].rule->conditions.at(0).list, data_.FindList("A01List"));

  const std::vector<TriggerEntry>* combination = data_.FindCombination("A01");
  ASSERT_NE(combination, nullptr);
  ASSERT_EQ(combination->size(), 1u);
  EXPECT_EQ((*combination)[0].hrg, "A02");

  ASSERT_NE(data_.FindCodeText("UZ01Z"), nullptr);
  EXPECT_EQ(*data_.FindCodeText("UZ01Z"), "Invalid data");
}

TEST_F(ReferenceDataTest, LookupsAreExactAndNeverCreateEntries) {
  ASSERT_TRUE(Load());
  EXPECT_EQ(data_.FindValidationList("sex"), nullptr);
  EXPECT_EQ(data_.FindList("Site "), nullptr);
  EXPECT_EQ(data_.FindRule("always"), nullptr);
  EXPECT_EQ(data_.FindTriggerMap("Core1", "ICD"), nullptr);
  EXPECT_EQ(data_.FindTriggerMap("Core", "OPCS"), nullptr);
  // A011 begins with the stored value A01, so a match by prefix would wrongly find a group here.
  EXPECT_EQ(ReferenceData::FindGateGroups(*data_.FindTriggerMap("Core1", "OPCS"), "A011"),
            nullptr);
  // A02 is present only as the result of the A01 combination; results are not keys.
  EXPECT_EQ(data_.FindCombination("A02"), nullptr);
  EXPECT_EQ(data_.FindCodeText("UZ01"), nullptr);
  // The sizes are taken after the failed lookups above. A lookup that inserted a default entry on
  // a miss, as operator[] of a standard map does, would show up as a larger count.
  EXPECT_EQ(data_.validation_lists().size(), 1u);
  EXPECT_EQ(data_.lists().size(), 3u);
  EXPECT_EQ(data_.rules().size(), 2u);
  EXPECT_EQ(data_.triggers().size(), 1u);
  EXPECT_EQ(data_.triggers().at("Core1").size(), 1u);
  EXPECT_EQ(data_.combinations().size(), 1u);
  EXPECT_EQ(data_.code_texts().size(), 1u);
}

TEST_F(ReferenceDataTest, ValidationListsCollectValuesUntilAnotherFieldCount) {
  // SEX gathers 1 and 2 even though ADMIMETH stands between its records; the quotes around 2 are
  // dropped and the repeated 1 is folded. The record with three fields contributes nothing, so 9
  // is absent, and 3 lies beyond the end.
  files_.validation_lists =
      "SEX,1\n"
      "SEX,\"2\"\n"
      "ADMIMETH,11\n"
      "SEX,1\n"
      "SEX,9,extra\n"  // a third field ends the file
      "SEX,3\n";
  // Ending a file early is not an error, so Load() still returns true.
  ASSERT_TRUE(Load());
  const CodeSet* sex = data_.FindValidationList("SEX");
  ASSERT_NE(sex, nullptr);
  EXPECT_EQ(*sex, (CodeSet{"1", "2"}));
  EXPECT_NE(data_.FindValidationList("ADMIMETH"), nullptr);
}

TEST_F(ReferenceDataTest, ListNumbersThatAreBlankOrNotIntegersBecomeMinusOne) {
  // A sign and leading zeros are accepted, while a blank, a space on either side or a decimal
  // point gives -1. The range is that of int32: 2147483647 is kept, one more gives -1, and the
  // lowest value still parses. A stored -1 can thus also mean that no number could be read.
  struct Case {
    const char* text;
    std::int32_t number;
  } cases[] = {
      {"5", 5},   {"-7", -7},          {"+3", 3},           {"007", 7},
      {"", -1},   {"2.5", -1},         {" 4", -1},          {"4 ", -1},
      {"x", -1},  {"2147483647", 2147483647}, {"2147483648", -1}, {"-2147483648", INT32_MIN},
  };
  // This replaces the minimal lists, so A01List has to be given again: the HasA01 rule names it,
  // and a missing list would stop the load.
  files_.lists = "Approach,Y50,2\nSite,Z94,3\nA01List,A01,1\n";
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Each text gets a code of its own, C0 to C11, so no case overwrites another. The quotes hand
    // the text over as one field with its spaces intact.
    files_.lists += "Numbers,C" + std::to_string(i) + ",\"" + cases[i].text + "\"\n";
  }
  ASSERT_TRUE(Load());
  const CodeList& numbers = List("Numbers");
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::int32_t* number = FindNumber(numbers, "C" + std::to_string(i));
    ASSERT_NE(number, nullptr) << cases[i].text;
    EXPECT_EQ(*number, cases[i].number) << "'" << cases[i].text << "'";
  }
}

TEST_F(ReferenceDataTest, RepeatedListCodeOverwritesAndFieldCountEndsTheFile) {
  files_.lists =
      "Approach,Y50,2\nSite,Z94,3\nA01List,A01,1\n"
      "L,A,1\n"
      "L,B,2\n"
      "L,A,5\n"
      "L,C\n"  // two fields end the file
      "L,D,4\n";
  ASSERT_TRUE(Load());
  // A holds 5, the later number, and still counts as one entry. C and D are both absent, because
  // the short record ends the file before D is read.
  EXPECT_EQ(List("L"), (CodeList{{"A", 5}, {"B", 2}}));
}

TEST_F(ReferenceDataTest, RuleTypesMatchIgnoringCaseAndUnknownOrNamelessRecordsAreSkipped) {
  files_.rule_defs =
      "Always,True,,1,1,,Default\n"
      "HasA01,DataItemInList,Procedure,1,24,,A01List\n"
      "R,datainlist,Procedure,1,1,,Default\n"  // misspelt: skipped
      ",True,,,,,Default\n"                    // no name: skipped
      "R,dataiteminlist,Procedure,1,1,,Default\n"
      "R,NESTEDDATAITEMINLIST,Procedure,1,1,,Default\n"
      "R,dgvpInList,Procedure,1,1,,Default\n"
      "R,NestedDGVPInList,Procedure,1,1,,Default\n"
      "R,tRUE,Procedure,1,1,,Default\n"
      "R,SumListValues,Procedure,1,1,,Default\n"
      "R,SumDistinctValues,Procedure,1,1,,Default\n"
      "R,RelDataItemInList,Procedure,1,1,,Default\n"
      "R,AllDataItemInList,Procedure,1,1,,Default\n"
      "R,nextdataiteminlist,Procedure,1,1,,Default\n"
      "R,True ,Procedure,1,1,,Default\n";  // trailing space: skipped
  ASSERT_TRUE(Load());
  // Always, HasA01 and R. The record without a name must not create a rule under an empty name.
  EXPECT_EQ(data_.rules().size(), 3u);
  const Rule& rule = RuleNamed("R");
  EXPECT_EQ(rule.name, "R");
  ASSERT_EQ(rule.conditions.size(), 10u);
  // The accepted R records stand in the order of the type constants, so the index of a condition
  // equals its type. A new type needs its own R record at the matching place and a higher count in
  // the assertion above.
  for (int type = 0; type < kRuleTypeCount; ++type) {
    EXPECT_EQ(rule.conditions[type].type, type);
  }
}

TEST_F(ReferenceDataTest, BlankPositionsThresholdsAndListsCarryFromTheRecordBefore) {
  // Order matters here, since each record starts from the positions and list left by the one
  // before. Both a blank list field and the word Default keep the carried list. The threshold is
  // not carried: B leaves it blank after A's 5 and gets 0. One unreadable number puts both
  // positions back to 1 and the threshold to 0, discarding even the good numbers of that record,
  // as D shows with its 7; its list Approach is still taken.
  files_.rule_defs =
      "First,SumListValues,Procedure,,,,Default\n"  // nothing set yet
      "A,SumListValues,Procedure,2,9,5,Site\n"
      "B,SumListValues,Procedure,,,,\n"             // everything carried, threshold 0
      "C,SumListValues,Procedure,3,,7,Default\n"
      "D,SumListValues,Procedure,x,,7,Approach\n"   // a failed number resets all three
      "E,SumListValues,Procedure,,12,,\n"
      "F,SumListValues,Procedure,4,5,65537,\n"      // low 16 bits
      "G,SumListValues,Procedure,4,5,40000,\n"
      "H,SumListValues,Procedure,+4,-5,-3,\n"
      "I,SumListValues,Procedure,4,5, 6,\n"         // a space is not an integer
      "Always,True,,1,1,,Default\n"
      "HasA01,DataItemInList,Procedure,1,24,,A01List\n";
  ASSERT_TRUE(Load()) << data_.last_error().text;
  const CodeList* site = data_.FindList("Site");
  const CodeList* approach = data_.FindList("Approach");
  // First has a null list because nothing had been set before it, and the load still succeeds, so
  // code that uses conditions must allow for null. Thresholds keep 16 bits with sign: 65537 -
  // 65536 = 1 and 40000 - 65536 = -25536. In H the last position, -5, is below the first, 4, and
  // both are stored as given.
  struct Expected {
    const char* rule;
    std::int32_t first, last;
    std::int16_t threshold;
    const CodeList* list;
  } expected[] = {
      {"First", 1, 1, 0, nullptr}, {"A", 2, 9, 5, site},     {"B", 2, 9, 0, site},
      {"C", 3, 9, 7, site},        {"D", 1, 1, 0, approach}, {"E", 1, 12, 0, approach},
      {"F", 4, 5, 1, approach},    {"G", 4, 5, -25536, approach},
      {"H", 4, -5, -3, approach},  {"I", 1, 1, 0, approach},
  };
  for (const Expected& e : expected) {
    const Rule& rule = RuleNamed(e.rule);
    ASSERT_EQ(rule.conditions.size(), 1u) << e.rule;
    const RuleCondition& c = rule.conditions[0];
    EXPECT_EQ(c.first, e.first) << e.rule;
    EXPECT_EQ(c.last, e.last) << e.rule;
    EXPECT_EQ(c.threshold, e.threshold) << e.rule;
    EXPECT_EQ(c.list, e.list) << e.rule;
  }
}

TEST_F(ReferenceDataTest, ItemsAreRenamedAndTheirEvaluationFactsDerived) {
  files_.lists += "Diag_CC,I10,1\nDiag,I20,1\n";
  // The new name depends on the text of the record's own fields, not on resolved values. CcCarried
  // points at the same list as Cc but its field says Default, so it stays Diagnosis. Likewise 4
  // turns EpiDur into EpiDurArray while 04, the same number, does not.
  files_.rule_defs =
      "Always,True,,1,1,,Default\n"
      "HasA01,DataItemInList,Procedure,1,24,,A01List\n"
      "Cc,DataItemInList,Diagnosis,1,1,,Diag_CC\n"
      "CcCarried,DataItemInList,Diagnosis,1,1,,Default\n"  // carried list, field has no _CC
      "Plain,DataItemInList,Diagnosis,1,1,,Diag\n"
      "Dur,SumListValues,EpiDur,1,4,,Default\n"
      "DurPadded,SumListValues,EpiDur,1,04,,Default\n"
      "Proc,AllDataItemInList,ProcedureOld,1,4,,Default\n"
      "Single,DataItemInList,SEX,1,4,,Default\n"
      "Unknown,DataItemInList,NoSuchItem,1,4,,Default\n";
  ASSERT_TRUE(Load()) << data_.last_error().text;
  struct Expected {
    const char* rule;
    const char* item;
    bool is_procedure;
  } expected[] = {
      {"Cc", "DiagnosisCC", false},    {"CcCarried", "Diagnosis", false},
      {"Plain", "Diagnosis", false},   {"Dur", "EpiDurArray", false},
      {"DurPadded", "EpiDur", false},  {"HasA01", "Procedure", true},
      {"Proc", "ProcedureOld", true},  {"Single", "SEX", false},
      {"Unknown", "NoSuchItem", false},
  };
  for (const Expected& e : expected) {
    const RuleCondition& c = RuleNamed(e.rule).conditions.at(0);
    EXPECT_EQ(c.item(), e.item) << e.rule;
    // The kind belongs to the item after renaming, so Cc is looked up as DiagnosisCC and not as
    // Diagnosis.
    EXPECT_EQ(c.item_kind, ItemKind(e.item)) << e.rule;
    // Old is appended to the final name whatever it is: ProcedureOld gives ProcedureOldOld.
    EXPECT_EQ(c.item_old(), std::string(e.item) + "Old") << e.rule;
    EXPECT_EQ(c.item_is_procedure, e.is_procedure) << e.rule;
  }
  // The loop compares with ItemKind() itself and would pass if that function were wrong. These
  // three fix the actual kinds, and show that an item unknown to the catalogue does not stop the
  // load.
  EXPECT_EQ(RuleNamed("Cc").conditions[0].item_kind, kKindList);
  EXPECT_EQ(RuleNamed("Single").conditions[0].item_kind, kKindSingle);
  EXPECT_EQ(RuleNamed("Unknown").conditions[0].item_kind, kKindUnknown);
}

// A record adds its condition to the rule of its name however many other rules lie between. What
// is carried belongs to the pass through the file, not to the rule.
TEST_F(ReferenceDataTest, ConditionsOfOneRuleKeepFileOrderAcrossOtherRules) {
  files_.rule_defs =
      "Always,True,,1,1,,Default\n"
      "R,DataItemInList,Procedure,1,1,,Site\n"
      "HasA01,DataItemInList,Procedure,1,24,,A01List\n"
      "R,True,,1,1,,Default\n"  // carries the list of the record before, not of R's own
      "R,SumListValues,Diagnosis,1,1,,Approach\n";
  ASSERT_TRUE(Load());
  const Rule& rule = RuleNamed("R");
  ASSERT_EQ(rule.conditions.size(), 3u);
  EXPECT_EQ(rule.conditions[0].type, kDataItemInList);
  EXPECT_EQ(rule.conditions[0].list, data_.FindList("Site"));
  EXPECT_EQ(rule.conditions[1].type, kTrue);
  EXPECT_EQ(rule.conditions[1].list, data_.FindList("A01List"));
  EXPECT_EQ(rule.conditions[2].type, kSumListValues);
  EXPECT_EQ(rule.conditions[2].list, data_.FindList("Approach"));
}

TEST_F(ReferenceDataTest, GateGroupsJoinTheLastGroupOfTheirValueWhenTheGateMatches) {
  files_.rule_defs += "G1,True,,1,1,,Default\nG2,True,,1,1,,Default\n";
  // For A01, H1 opens a G1 group and H2 joins it, since the B02 record between them belongs to
  // another value. H3 opens a G2 group. H4 names G1 again but the last group is now G2, so a third
  // group is opened instead of returning to the first. The record with a blank HRG opens nothing,
  // which is why H5 can still join H4. H5 also has ten fields: those past the eighth are ignored.
  files_.triggers = std::string(ReferenceFiles::kTriggersHeader) +
                    "Core1,ICD,A01,Always,H1,,G1,\n"
                    "Core1,ICD,B02,Always,X1,,G2,\n"  // another value between
                    "Core1,ICD,A01,HasA01,H2,,G1,UZ01\n"
                    "Core1,ICD,A01,Always,H3,,G2,\n"
                    "Core1,ICD,A01,Always,H4,,G1,\n"
                    "Core1,ICD,A01,Always,,,G2,\n"  // blank HRG: skipped
                    "Core1,ICD,A01,Always,H5,,G1,,ninth,tenth\n";
  ASSERT_TRUE(Load()) << data_.last_error().text;
  const Rule* g1 = data_.FindRule("G1");
  const Rule* g2 = data_.FindRule("G2");
  const GateGroups& groups = Groups("Core1", "ICD", "A01");
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].gate, g1);
  ASSERT_EQ(groups[0].entries.size(), 2u);
  EXPECT_EQ(groups[0].entries[0].hrg, "H1");
  EXPECT_EQ(groups[0].entries[1].hrg, "H2");
  EXPECT_EQ(groups[0].entries[1].second_code, "UZ01");
  EXPECT_EQ(groups[0].entries[1].rule, data_.FindRule("HasA01"));
  EXPECT_EQ(groups[1].gate, g2);
  ASSERT_EQ(groups[1].entries.size(), 1u);
  EXPECT_EQ(groups[1].entries[0].hrg, "H3");
  EXPECT_EQ(groups[2].gate, g1);
  ASSERT_EQ(groups[2].entries.size(), 2u);
  EXPECT_EQ(groups[2].entries[0].hrg, "H4");
  EXPECT_EQ(groups[2].entries[1].hrg, "H5");
  EXPECT_EQ(Groups("Core1", "ICD", "B02").size(), 1u);
}

TEST_F(ReferenceDataTest, CombinationTriggersOfCoreAndURadAreFiledUnderOpcs) {
  // Only the exact stage names Core and URad have Combination replaced by OPCS. Core1 and the
  // lower-case core keep the field as written.
  files_.triggers = std::string(ReferenceFiles::kTriggersHeader) +
                    "Core,Combination,A01,Always,C1,,Always,\n"
                    "URad,Combination,A01,Always,U1,,Always,\n"
                    "Core1,Combination,A01,Always,K1,,Always,\n"
                    "core,Combination,A01,Always,L1,,Always,\n";
  ASSERT_TRUE(Load());
  // at() throws when a group or an entry is missing, so a wrong key fails the test instead of
  // reading past an empty list.
  EXPECT_EQ(Groups("Core", "OPCS", "A01").at(0).entries.at(0).hrg, "C1");
  EXPECT_EQ(Groups("URad", "OPCS", "A01").at(0).entries.at(0).hrg, "U1");
  EXPECT_EQ(data_.FindTriggerMap("Core", "Combination"), nullptr);
  EXPECT_EQ(Groups("Core1", "Combination", "A01").at(0).entries.at(0).hrg, "K1");
  EXPECT_EQ(Groups("core", "Combination", "A01").at(0).entries.at(0).hrg, "L1");
}

TEST_F(ReferenceDataTest, TriggerHeaderIsSkippedAndASevenFieldRecordEndsTheFile) {
  // The first record would be a valid trigger, which shows that the header is dropped by position
  // and not by content. H2 lacks just the final comma; that makes seven fields, so neither it nor
  // H3 is loaded.
  files_.triggers =
      "Core1,OPCS,HEAD,Always,HEAD,,Always,\n"  // the header line, whatever it holds
      "Core1,OPCS,A01,Always,H1,,Always,\n"
      "Core1,OPCS,A01,Always,H2,,Always\n"
      "Core1,OPCS,A01,Always,H3,,Always,\n";
  ASSERT_TRUE(Load());
  EXPECT_TRUE(Groups("Core1", "OPCS", "HEAD").empty());
  const GateGroups& groups = Groups("Core1", "OPCS", "A01");
  ASSERT_EQ(groups.size(), 1u);
  ASSERT_EQ(groups[0].entries.size(), 1u);
  EXPECT_EQ(groups[0].entries[0].hrg, "H1");
}

TEST_F(ReferenceDataTest, CombinationEntriesKeepFileOrderWithAnEmptySecondCode) {
  // A01 collects A02 and A03 although B01 lies between them. The two-field record then ends the
  // file, so A04 is not reached. NoSuchRule would stop the load if it were looked up.
  files_.combination = std::string(ReferenceFiles::kCombinationHeader) +
                       "A01,Always,A02\n"
                       ",NoSuchRule,A09\n"  // blank code: skipped before the rule is looked up
                       "B01,HasA01,B02\n"
                       "A01,HasA01,A03\n"
                       "A01,Always\n"
                       "A01,Always,A04\n";
  ASSERT_TRUE(Load()) << data_.last_error().text;
  const std::vector<TriggerEntry>* entries = data_.FindCombination("A01");
  ASSERT_NE(entries, nullptr);
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0].hrg, "A02");
  EXPECT_EQ((*entries)[0].rule, data_.FindRule("Always"));
  EXPECT_EQ((*entries)[1].hrg, "A03");
  EXPECT_EQ((*entries)[1].rule, data_.FindRule("HasA01"));
  EXPECT_TRUE((*entries)[1].second_code.empty());
  EXPECT_NE(data_.FindCombination("B01"), nullptr);
  // A01 and B01; the record with a blank code leaves no entry under an empty key.
  EXPECT_EQ(data_.combinations().size(), 2u);
}

TEST_F(ReferenceDataTest, CodeTextsKeepOnlyHrg6CodesBeginningWithUz) {
  // Type and code prefix are both matched with case. UZ01Z occurs twice and the later text wins,
  // the reverse of HRG descriptions, where the first stands. The record with three fields ends the
  // file before UZ05Z.
  files_.code =
      "HRG6,x,UZ01Z,First\n"
      "HRG5,x,UZ02Z,Other type\n"
      "HRG6,x,AA01A,Not an error code\n"
      "hrg6,x,UZ03Z,Type in lower case\n"
      "HRG6,x,UZ01Z,Second\n"
      "HRG6,x,UZ04Z\n"
      "HRG6,x,UZ05Z,After the end\n";
  ASSERT_TRUE(Load());
  ASSERT_EQ(data_.code_texts().size(), 1u);
  EXPECT_EQ(*data_.FindCodeText("UZ01Z"), "Second");
}

// A record that names a missing list or rule stops all loading; the records and tables
// before it stay, nothing after it is loaded.
TEST_F(ReferenceDataTest, NamingErrorsStopAllFurtherLoading) {
  // The member pointer selects which text of the set a case replaces; the others stay minimal.
  // Records are counted from 1 and a header is not counted, so record 2 of the trigger file is the
  // second one after its header.
  struct Case {
    const char* what;
    std::string ReferenceFiles::*file;
    std::string text;
    const char* file_name;
    std::int64_t record;
    const char* error;
  } cases[] = {
      {"rule names a missing list", &ReferenceFiles::rule_defs,
       "Always,True,,1,1,,Default\nR,DataItemInList,Procedure,1,1,,Nowhere\n"
       "HasA01,DataItemInList,Procedure,1,24,,A01List\n",
       kRuleDefsFile, 2, "InputRules - Rule list missing from list database"},
      {"trigger names a missing entry rule", &ReferenceFiles::triggers,
       std::string(ReferenceFiles::kTriggersHeader) +
           "Core1,OPCS,A01,HasA01,AA01A,,Always,\nCore1,OPCS,B01,Nope,BB01A,,Always,\n"
           "Core1,OPCS,C01,Always,CC01A,,Always,\n",
       kTriggersFile, 2, "ImportTriggers  - Rule missing from table"},
      {"trigger names a missing gate rule", &ReferenceFiles::triggers,
       std::string(ReferenceFiles::kTriggersHeader) +
           "Core1,OPCS,A01,HasA01,AA01A,,Always,\nCore1,OPCS,B01,Always,BB01A,,Nope,\n",
       kTriggersFile, 2, "ImportTriggers  - Rule missing from table"},
      {"combination names a missing rule", &ReferenceFiles::combination,
       std::string(ReferenceFiles::kCombinationHeader) + "A01,Always,A02\nB01,Nope,B02\n",
       kCombinationFile, 2, "ImportCombination - Rule missing from table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    files_ = ReferenceFiles::Minimal();
    // The member access binds more tightly than .*, so this reads as files_.*(c.file).
    files_.*c.file = c.text;
    EXPECT_FALSE(Load());
    EXPECT_EQ(data_.last_error().file, c.file_name);
    EXPECT_EQ(data_.last_error().record, c.record);
    // The message is compared in full, including the two spaces after ImportTriggers, so tidying
    // the text breaks this check.
    EXPECT_EQ(data_.last_error().text, c.error);
    EXPECT_TRUE(data_.code_texts().empty());  // the last file is never reached
    // Lists are loaded before any file that can raise these errors, so they are there in every
    // case.
    EXPECT_NE(data_.FindList("Site"), nullptr);
  }
  // What each stop leaves behind: the records before the faulty one.
  files_ = ReferenceFiles::Minimal();
  files_.rule_defs = cases[0].text;
  ASSERT_FALSE(Load());
  EXPECT_NE(data_.FindRule("Always"), nullptr);
  // The faulty record was R's first, and no rule without conditions is left behind for it.
  EXPECT_EQ(data_.FindRule("R"), nullptr);
  EXPECT_EQ(data_.FindRule("HasA01"), nullptr);
  EXPECT_TRUE(data_.triggers().empty());
  EXPECT_TRUE(data_.combinations().empty());

  files_ = ReferenceFiles::Minimal();
  files_.triggers = cases[1].text;
  ASSERT_FALSE(Load());
  // The record before the faulty B01 stays usable. C01 comes after it and is not loaded, nor is
  // the combination file that follows.
  EXPECT_EQ(Groups("Core1", "OPCS", "A01").size(), 1u);
  EXPECT_TRUE(Groups("Core1", "OPCS", "C01").empty());
  EXPECT_TRUE(data_.combinations().empty());
}

// A record of another field count ends its file quietly; Load() notes where, unless only
// filler (empty lines) was left, so that the preparation can say what was not loaded.
TEST_F(ReferenceDataTest, FileEndingBeforeItsLastRecordIsNoted) {
  struct Case {
    const char* what;
    std::string ReferenceFiles::*file;
    std::string text;
    const char* file_name;
    std::int64_t record;
    std::int64_t line;
    int fields;
    const char* expected;
    std::int64_t records_left;
  } cases[] = {
      {"blank line inside", &ReferenceFiles::validation_lists, "SEX,1\n\nSEX,2\nSEX,9\n\n",
       kValidationListsFile, 2, 2, 1, "2", 2},
      {"a record of three fields", &ReferenceFiles::lists,
       "Approach,Y50,2\nA01List,A01,1\nSite,Z94,3,\nSite,Z95,3\n", kListsFile, 3, 3, 4, "3", 2},
      {"the last record short", &ReferenceFiles::code, "HRG6,,UZ01Z,Invalid data\nHRG6,,UZ02Z\n",
       kCodeFile, 2, 2, 3, "4", 1},
      {"after a header and a quoted line feed", &ReferenceFiles::triggers,
       std::string(ReferenceFiles::kTriggersHeader) +
           "Core1,OPCS,A01,HasA01,AA01A,\"two\nlines\",Always,\nCore1,OPCS\n"
           "Core1,OPCS,B01,HasA01,BB01A,,Always,\n",
       kTriggersFile, 2, 4, 2, "8 or more", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    files_ = ReferenceFiles::Minimal();
    files_.*c.file = c.text;
    ASSERT_TRUE(Load()) << data_.last_error().text;
    // Exactly one also shows that the note of the case before is gone, as data_ is reused. It must
    // be an assertion because front() on an empty list is undefined.
    ASSERT_EQ(data_.early_ends().size(), 1u);
    const EarlyEnd& end = data_.early_ends().front();
    EXPECT_EQ(end.file, c.file_name);
    EXPECT_EQ(end.record, c.record);
    EXPECT_EQ(end.line, c.line);
    EXPECT_EQ(end.fields, c.fields);
    EXPECT_EQ(end.expected, c.expected);
    EXPECT_EQ(end.records_left, c.records_left);
  }
  // Read to the end, or to filler only: nothing to note.
  files_ = ReferenceFiles::Minimal();
  // The empty lines have the wrong number of fields and do end the file, but nothing of substance
  // follows them.
  files_.lists += "\n\n\n";
  ASSERT_TRUE(Load());
  EXPECT_TRUE(data_.early_ends().empty());
  // A later load forgets the notes of an earlier one.
  files_.validation_lists = "SEX,1\n\nSEX,2\n";
  // This load produces a note; without it the check after the next load would prove nothing.
  ASSERT_TRUE(Load());
  files_ = ReferenceFiles::Minimal();
  ASSERT_TRUE(Load());
  EXPECT_TRUE(data_.early_ends().empty());
}

TEST_F(ReferenceDataTest, LoadErrorsGiveTheLineAndUnopenedFilesThePathTried) {
  // The rule that names a missing list begins on line 3: the record before spans two lines.
  files_.rule_defs =
      "Always,True,\"two\nlines\",1,1,,Default\nR,DataItemInList,Procedure,1,1,,Nowhere\n";
  EXPECT_FALSE(Load());
  EXPECT_EQ(data_.last_error().file, kRuleDefsFile);
  EXPECT_EQ(data_.last_error().record, 2);
  EXPECT_EQ(data_.last_error().line, 3);
  EXPECT_TRUE(data_.unopened().empty());

  files_ = ReferenceFiles::Minimal();
  files_.WriteTo(dir_);
  std::filesystem::remove(dir_.path() / kListsFile);
  std::filesystem::remove(dir_.path() / kCodeFile);
  // Calls data_ directly, since the fixture's Load() would write the deleted files back.
  EXPECT_FALSE(data_.Load(dir_.Prefix().c_str()));
  // Every file that could not be opened, in loading order, with the path tried; the stop
  // that the missing lists caused later stays the last error.
  ASSERT_EQ(data_.unopened().size(), 1u);  // loading stopped before Code.csv.enc
  EXPECT_EQ(data_.unopened()[0].file, kListsFile);
  EXPECT_EQ(data_.unopened()[0].path, dir_.Prefix() + kListsFile);
  EXPECT_EQ(data_.last_error().file, kRuleDefsFile);

  // Restores both deleted files, so that this time the lists are present and loading runs through
  // to the last file.
  files_.WriteTo(dir_);
  std::filesystem::remove(dir_.path() / kValidationListsFile);
  std::filesystem::remove(dir_.path() / kCodeFile);
  EXPECT_FALSE(data_.Load(dir_.Prefix().c_str()));
  ASSERT_EQ(data_.unopened().size(), 2u);
  EXPECT_EQ(data_.unopened()[0].file, kValidationListsFile);
  EXPECT_EQ(data_.unopened()[1].path, dir_.Prefix() + kCodeFile);
  // With two files unopened and no unresolved name, the first failure remains the last error. Only
  // the stop in the case above replaced it.
  EXPECT_EQ(data_.last_error().path, dir_.Prefix() + kValidationListsFile);
}

TEST_F(ReferenceDataTest, BlankTriggerHrgIsSkippedBeforeItsRulesAreLookedUp) {
  files_.triggers = std::string(ReferenceFiles::kTriggersHeader) +
                    "Core1,OPCS,A01,Nope,,,Nope,\n"
                    "Core1,OPCS,A01,HasA01,AA01A,,Always,\n";
  // Success is the evidence here: Nope exists as neither entry rule nor gate, so looking up either
  // would have stopped the load.
  EXPECT_TRUE(Load()) << data_.last_error().text;
  EXPECT_EQ(Groups("Core1", "OPCS", "A01").size(), 1u);
}

TEST_F(ReferenceDataTest, MissingFileLeavesItsTableEmptyAndTheOthersLoad) {
  files_.WriteTo(dir_);
  std::filesystem::remove(dir_.path() / kValidationListsFile);
  std::filesystem::remove(dir_.path() / kCodeFile);
  EXPECT_FALSE(data_.Load(dir_.Prefix().c_str()));
  EXPECT_EQ(data_.last_error().file, kValidationListsFile);
  // Records count from 1, so 0 marks an error of the file as a whole.
  EXPECT_EQ(data_.last_error().record, 0);
  EXPECT_EQ(data_.last_error().text, "cannot be opened");
  EXPECT_TRUE(data_.validation_lists().empty());
  EXPECT_TRUE(data_.code_texts().empty());
  EXPECT_NE(data_.FindList("Site"), nullptr);
  EXPECT_FALSE(Groups("Core1", "OPCS", "A01").empty());
  EXPECT_NE(data_.FindCombination("A01"), nullptr);
}

TEST_F(ReferenceDataTest, MissingListFileMakesTheFirstListRuleTheStop) {
  files_.WriteTo(dir_);
  std::filesystem::remove(dir_.path() / kListsFile);
  EXPECT_FALSE(data_.Load(dir_.Prefix().c_str()));
  // With no lists loaded, the first rule that names a real list cannot be resolved. That stop
  // takes the place of the earlier error about the unopened file, which remains available through
  // unopened().
  EXPECT_EQ(data_.last_error().file, kRuleDefsFile);
  EXPECT_EQ(data_.last_error().text, "InputRules - Rule list missing from list database");
  EXPECT_NE(data_.FindValidationList("SEX"), nullptr);
}

TEST_F(ReferenceDataTest, FolderTextIsAPrefixAndTheKeyCanBeChosen) {
  // The text is put directly in front of each file name with no separator added, so v2- becomes
  // part of the names. A plain folder must therefore be passed with its closing separator.
  const std::string prefix = dir_.Prefix() + "v2-";
  files_.WriteTo(prefix, "another key");
  // The key has to be the one the files were written with; loads that pass none use the default.
  EXPECT_TRUE(data_.Load(prefix.c_str(), "another key")) << data_.last_error().file;
  EXPECT_NE(data_.FindCodeText("UZ01Z"), nullptr);
  // Without the prefix's tail no file is found.
  EXPECT_FALSE(data_.Load(dir_.Prefix().c_str(), "another key"));
  // The failed load has also emptied the tables filled by the successful one before it.
  EXPECT_TRUE(data_.lists().empty());
}

TEST_F(ReferenceDataTest, SecondLoadReplacesEverything) {
  ASSERT_TRUE(Load());
  files_.validation_lists = "ADMIMETH,11\n";
  // Codes change but the list names stay, since the unchanged rules still refer to them.
  files_.lists = "Approach,Y51,2\nSite,Z95,3\nA01List,A01,1\n";
  files_.code = "HRG6,,UZ02Z,Other\n";
  ASSERT_TRUE(Load());
  EXPECT_EQ(data_.FindValidationList("SEX"), nullptr);
  EXPECT_NE(data_.FindValidationList("ADMIMETH"), nullptr);
  EXPECT_FALSE(Contains(List("Site"), "Z94"));
  EXPECT_TRUE(Contains(List("Site"), "Z95"));
  EXPECT_EQ(data_.FindCodeText("UZ01Z"), nullptr);
  EXPECT_EQ(data_.code_texts().size(), 1u);
  // Rules now point into the new lists.
  EXPECT_EQ(RuleNamed("HasA01").conditions.at(0).list, data_.FindList("A01List"));
  // Gates are resolved anew as well. Pointers obtained before a load should be looked up again
  // after it.
  EXPECT_EQ(Groups("Core1", "OPCS", "A01").at(0).gate, data_.FindRule("Always"));
}

TEST_F(ReferenceDataTest, FailedSecondLoadLeavesNoEntryOfTheFirst) {
  ASSERT_TRUE(Load());
  // The very first rule names a missing list, so not even one rule of the new set is kept.
  files_.rule_defs = "Always,True,,1,1,,Nowhere\n";
  ASSERT_FALSE(Load());
  // Trigger, combination and code tables are past the stop: empty, not stale entries
  // pointing at rules that are gone.
  EXPECT_TRUE(data_.rules().empty());
  EXPECT_TRUE(data_.triggers().empty());
  EXPECT_TRUE(data_.combinations().empty());
  EXPECT_TRUE(data_.code_texts().empty());
  // A later good load clears the error.
  files_ = ReferenceFiles::Minimal();
  ASSERT_TRUE(Load());
  EXPECT_TRUE(data_.last_error().empty());
}

// Field 6 of the trigger file names an HRG: the first description met for each HRG stands,
// a blank one leaves the HRG to a later record, and a skipped record (blank HRG) gives none.
TEST_F(ReferenceDataTest, EachHrgKeepsTheFirstDescriptionMet) {
  // AA01A keeps First text against two later ones. BB01B is blank at A03 and takes its text from
  // A04. The quotes there matter: split at its comma, the text would push the gate one field along
  // and the rule lookup would fail.
  files_.triggers = std::string(ReferenceFiles::kTriggersHeader) +
                    "Core1,OPCS,A01,HasA01,AA01A,First text,Always,\n"
                    "Core1,OPCS,A02,HasA01,AA01A,Second text,Always,\n"
                    "Core1,OPCS,A03,HasA01,BB01B,,Always,\n"
                    "Core1,OPCS,A04,HasA01,BB01B,\"Given later, quoted\",Always,\n"
                    "Core1,OPCS,A05,HasA01,CC01C,,Always,\n"
                    "Core1,OPCS,A06,HasA01,,Skipped record,Always,\n"
                    "Core1,OPCS,A07,HasA01,AA01A,Third text,Always,\n";
  ASSERT_TRUE(Load()) << data_.last_error().text;
  // The result is a C string, so its characters have to be compared; EXPECT_EQ would compare
  // addresses.
  EXPECT_STREQ(data_.FindHrgDescription("AA01A"), "First text");
  EXPECT_STREQ(data_.FindHrgDescription("BB01B"), "Given later, quoted");
  // An HRG that had only blank descriptions gives null, not an empty text, and is not counted in
  // the size below.
  EXPECT_EQ(data_.FindHrgDescription("CC01C"), nullptr);
  EXPECT_EQ(data_.FindHrgDescription("aa01a"), nullptr);
  EXPECT_EQ(data_.FindHrgDescription("A01"), nullptr);
  EXPECT_EQ(data_.hrg_descriptions().size(), 2u);
  // Descriptions are the trigger file's alone: loading again keeps nothing of before.
  files_.triggers = std::string(ReferenceFiles::kTriggersHeader) + "Core1,OPCS,A01,HasA01,AA01A,New,Always,\n";
  ASSERT_TRUE(Load());
  EXPECT_STREQ(data_.FindHrgDescription("AA01A"), "New");
  EXPECT_EQ(data_.FindHrgDescription("BB01B"), nullptr);
}

}  // namespace
}  // namespace velmar
