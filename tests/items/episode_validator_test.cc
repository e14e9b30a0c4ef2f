/*
 * Runs registered item checks against single data records and compares what they leave behind. A
 * test registers rules with AddItem, fills a record, calls Validate, then looks at the appended
 * errors and at the items or lists, which Validate may change in place by inserting blanks,
 * replacements or a flag item. Registrations run in the order they were made, so a later one sees
 * the changes of an earlier one. The return value speaks for the current run, not for errors the
 * record already had.
 */
#include "items/episode_validator.h"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velmar {
namespace {

// "field|value|index|code|section", so that a whole error list compares in one line.
std::vector<std::string> Describe(const std::vector<GroupingError>& errors) {
  // A single item leaves the index empty, as in "SEX|3||3|0"; a list value gives its position
  // counted from 0, as in "Procedure|B|2|3|0".
  std::vector<std::string> out;
  for (const GroupingError& e : errors) {
    out.push_back(e.field + "|" + e.value + "|" + e.index + "|" + std::to_string(e.code) +
                  "|" + std::to_string(e.section));
  }
  return out;
}

class EpisodeValidatorTest : public ::testing::Test {
 protected:
  EpisodeValidatorTest() {
    lists_["SexCodes"] = {"1", "2"};
    // Rejects the "2" that "SexCodes" accepts, which the test of chained registrations relies on.
    lists_["OnlyOne"] = {"1"};
    lists_["Procs"] = {"A", "C"};
  }
  ValidationLists lists_;
};

TEST_F(EpisodeValidatorTest, RegistrationNamingAMissingListIsRefusedAndNeverChecked) {
  EpisodeValidator v(lists_);
  EXPECT_FALSE(v.AddItem("SEX", "NoSuchList"));
  EXPECT_FALSE(v.AddItem("Procedure", "sexcodes"));  // names are case-sensitive
  // An empty list name is not a missing list: it means that a value is required but may be
  // anything.
  EXPECT_TRUE(v.AddItem("Age", ""));
  EXPECT_TRUE(v.AddItem("SEX", "SexCodes", 1));

  DataRecord r;
  r.items["Age"] = "30";
  // "SEX" is absent and still passes, because the accepted registration allows blanks. Had the
  // refused one run too, there would be a blank error and an inserted empty "SEX".
  EXPECT_TRUE(v.Validate(r));
  EXPECT_TRUE(r.errors.empty());
  EXPECT_FALSE(r.items.contains("SEX"));
  EXPECT_FALSE(r.lists.contains("Procedure"));
  EXPECT_EQ(v.Section(), kSectionEpisode);
  // What was refused is kept, for the preparation to report.
  ASSERT_EQ(v.unchecked().size(), 2u);
  EXPECT_EQ(v.unchecked()[0].item, "SEX");
  EXPECT_EQ(v.unchecked()[0].list, "NoSuchList");
  EXPECT_EQ(v.unchecked()[1].item, "Procedure");
  EXPECT_EQ(v.unchecked()[1].list, "sexcodes");
}

// One registration with the value sent, the errors expected and the value left in the record. In
// the error texts, code 2 is a blank and code 3 a value that is not in the list.
struct SingleCase {
  const char* label;
  const char* list;
  std::int32_t may_blank;
  const char* replacement;
  const char* report_as;
  std::optional<std::string> sent;   // nullopt: not sent
  std::vector<std::string> errors;
  std::optional<std::string> after;  // nullopt: still absent
};

TEST_F(EpisodeValidatorTest, SingleValuedItems) {
  const SingleCase cases[] = {
      {"valid", "SexCodes", 0, "", "", "2", {}, "2"},
      {"invalid", "SexCodes", 0, "", "", "3", {"SEX|3||3|0"}, "3"},
      {"invalid is case-sensitive", "Procs", 0, "", "", "a", {"SEX|a||3|0"}, "a"},
      {"invalid replaced", "SexCodes", 0, "0", "", "x", {"SEX|x||3|0"}, "0"},
      {"invalid reported as", "SexCodes", 0, "", "Gender", "7", {"Gender|7||3|0"}, "7"},
      {"empty required", "SexCodes", 0, "", "", "", {"SEX|||2|0"}, ""},
      {"absent required is created empty", "SexCodes", 0, "", "", std::nullopt,
       {"SEX|||2|0"}, ""},
      {"blank is not replaced", "SexCodes", 0, "9", "Gender", "", {"Gender|||2|0"}, ""},
      {"empty may be blank", "SexCodes", 1, "9", "", "", {}, ""},
      {"absent may be blank", "SexCodes", 1, "", "", std::nullopt, {}, std::nullopt},
      {"may be blank still checks a value", "SexCodes", 1, "", "", "5", {"SEX|5||3|0"}, "5"},
      {"no list accepts any value", "", 0, "", "", "anything", {}, "anything"},
      {"no list still requires a value", "", 0, "", "", std::nullopt, {"SEX|||2|0"}, ""},
  };
  for (const SingleCase& c : cases) {
    SCOPED_TRACE(c.label);
    EpisodeValidator v(lists_);
    ASSERT_TRUE(v.AddItem("SEX", c.list, c.may_blank, c.replacement, c.report_as));
    DataRecord r;
    // Leaving the key out differs from sending "": where blanks are allowed, an absent item stays
    // absent.
    if (c.sent) r.items["SEX"] = *c.sent;
    // Validate returns true exactly when the case expects no errors.
    EXPECT_EQ(v.Validate(r), c.errors.empty());
    EXPECT_EQ(Describe(r.errors), c.errors);
    // A null pointer becomes nullopt, so an absent item and an empty one compare as different.
    EXPECT_EQ(r.FindItem("SEX") ? std::optional<std::string>(*r.FindItem("SEX"))
                                : std::nullopt,
              c.after);
    EXPECT_FALSE(r.items.contains("Gender"));  // report-as names are only names
    // Validate leaves this flag at false even when the record passes; its answer is the return
    // value.
    EXPECT_FALSE(r.valid);
  }
}

TEST_F(EpisodeValidatorTest, FlagItemIsInsertedOnlyForAnInvalidValueAndKeepsAnExistingOne) {
  EpisodeValidator v(lists_);
  ASSERT_TRUE(v.AddItem("SEX", "SexCodes", 0, "", "", "EpiDurV"));

  DataRecord invalid;
  invalid.items["SEX"] = "4";
  EXPECT_FALSE(v.Validate(invalid));
  // "4" is not in "SexCodes", so the flag item is created with "F".
  EXPECT_EQ(invalid.items["EpiDurV"], "F");

  DataRecord already;
  already.items["SEX"] = "4";
  already.items["EpiDurV"] = "T";
  EXPECT_FALSE(v.Validate(already));
  // The value is just as invalid here, but a flag item that already exists is not overwritten.
  EXPECT_EQ(already.items["EpiDurV"], "T");

  DataRecord blank;  // a blank value is not invalid
  EXPECT_FALSE(v.Validate(blank));
  // Asked with contains, since operator[] would itself create the item being looked for.
  EXPECT_FALSE(blank.items.contains("EpiDurV"));

  DataRecord valid;
  valid.items["SEX"] = "1";
  EXPECT_TRUE(v.Validate(valid));
  EXPECT_FALSE(valid.items.contains("EpiDurV"));
}

// Like the single-item cases, with whole lists. An absent list and an empty one are different: the
// first is an error when the item is required, the second passes even then.
struct ListCase {
  const char* label;
  const char* list;
  std::int32_t may_blank;
  const char* replacement;
  std::optional<std::vector<std::string>> sent;  // nullopt: not sent
  std::vector<std::string> errors;
  std::optional<std::vector<std::string>> after;
};

TEST_F(EpisodeValidatorTest, ListItems) {
  using Values = std::vector<std::string>;
  const ListCase cases[] = {
      {"blanks skipped", "Procs", 1, "", Values{"A", "", "B"}, {"Procedure|B|2|3|0"},
       Values{"A", "", "B"}},
      {"blanks checked", "Procs", 0, "", Values{"A", "", "B"},
       {"Procedure||1|3|0", "Procedure|B|2|3|0"}, Values{"A", "", "B"}},
      {"replaced in place", "Procs", 0, "C", Values{"X", "A", "Y"},
       {"Procedure|X|0|3|0", "Procedure|Y|2|3|0"}, Values{"C", "A", "C"}},
      {"empty list is fine", "Procs", 0, "", Values{}, {}, Values{}},
      {"no list accepts every value", "", 0, "", Values{"", "Z"}, {}, Values{"", "Z"}},
      {"absent required", "Procs", 0, "", std::nullopt, {"Procedure||0|2|0"}, Values{}},
      {"absent no list required", "", 0, "", std::nullopt, {"Procedure||0|2|0"}, Values{}},
      {"absent may be blank", "Procs", 1, "", std::nullopt, {}, std::nullopt},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.label);
    EpisodeValidator v(lists_);
    // A report-as name and a flag item have no effect on list items.
    ASSERT_TRUE(v.AddItem("Procedure", c.list, c.may_blank, c.replacement, "Proc", "EpiDurV"));
    DataRecord r;
    // A list that was not sent has no key at all, which is what the absent cases depend on.
    if (c.sent) r.lists["Procedure"] = *c.sent;
    EXPECT_EQ(v.Validate(r), c.errors.empty());
    EXPECT_EQ(Describe(r.errors), c.errors);
    const std::vector<std::string>* after = r.FindList("Procedure");
    EXPECT_EQ(after ? std::optional<Values>(*after) : std::nullopt, c.after);
    // Catches both a flag item and a blank stored as a text instead of an empty list.
    EXPECT_TRUE(r.items.empty());
  }
}

TEST_F(EpisodeValidatorTest, RequiredListSentAsAStringIsBlankAndGetsNoList) {
  EpisodeValidator v(lists_);
  ASSERT_TRUE(v.AddItem("Procedure", "Procs"));
  DataRecord r;
  // The value is stored as a text under the name of a list item, so the lookup among the lists
  // finds nothing. That counts as blank, and because the name is taken by the text, no empty list
  // is created beside it.
  r.items["Procedure"] = "A";
  EXPECT_FALSE(v.Validate(r));
  EXPECT_EQ(Describe(r.errors), std::vector<std::string>{"Procedure||0|2|0"});
  EXPECT_FALSE(r.lists.contains("Procedure"));
  EXPECT_EQ(r.items["Procedure"], "A");
}

TEST_F(EpisodeValidatorTest, RegistrationsRunInOrderOnTheSameRecord) {
  EpisodeValidator v(lists_);
  // The first replaces "5" with "2"; the second then sees "2", which it rejects.
  ASSERT_TRUE(v.AddItem("SEX", "SexCodes", 0, "2"));
  // Receives the "2" left by the first check, reports it under "Sex" and replaces it with "1", the
  // final value.
  ASSERT_TRUE(v.AddItem("SEX", "OnlyOne", 0, "1", "Sex"));
  // The first inserts an empty "Age"; the second accepts blanks and so stays quiet.
  ASSERT_TRUE(v.AddItem("Age", ""));
  // With the two registrations swapped, the result would still be one error, but this order shows
  // that the inserted blank is seen and accepted.
  ASSERT_TRUE(v.AddItem("Age", "", 1));
  // Never checked: not a catalogued name.
  ASSERT_TRUE(v.AddItem("DiagHRG", "SexCodes"));
  // Registering a name twice is not merged: both checks run and both report the same blank.
  ASSERT_TRUE(v.AddItem("Id", ""));
  ASSERT_TRUE(v.AddItem("Id", ""));

  DataRecord r;
  r.items["SEX"] = "5";
  r.items["DiagHRG"] = "bad";
  EXPECT_FALSE(v.Validate(r));
  EXPECT_EQ(Describe(r.errors),
            (std::vector<std::string>{"SEX|5||3|0", "Sex|2||3|0", "Age|||2|0", "Id|||2|0",
                                      "Id|||2|0"}));
  EXPECT_EQ(r.items["SEX"], "1");
  // The value is neither reported nor replaced, although "bad" is not in "SexCodes".
  EXPECT_EQ(r.items["DiagHRG"], "bad");
}

TEST_F(EpisodeValidatorTest, ErrorsAreAppendedAfterExistingOnes) {
  EpisodeValidator v(lists_);
  ASSERT_TRUE(v.AddItem("SEX", "SexCodes"));
  DataRecord r;
  r.errors.push_back(GroupingError::Plugin("PLUGIN", "earlier"));
  r.items["SEX"] = "1";
  // The record already holds an error, yet the result is true because this run added none.
  EXPECT_TRUE(v.Validate(r));  // earlier errors do not count
  r.items["SEX"] = "0";
  // The second run adds one error after the earlier one, so the record ends with two and not
  // three: the passing run left nothing.
  EXPECT_FALSE(v.Validate(r));
  ASSERT_EQ(r.errors.size(), 2u);
  EXPECT_EQ(r.errors[0].value, "earlier");
  EXPECT_EQ(r.errors[1].code, kMsgInvalid);
}

}  // namespace
}  // namespace velmar
