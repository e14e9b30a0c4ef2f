/*
 * Checks three steps on a critical care episode: validating its two dates, finding the dominant
 * code in "CCAC", and grouping by that code. The second step writes "DomCC" and answers the code's
 * position; the third takes that position, writes the gate items and sets HRG from the first
 * trigger entry whose rule holds. The fixture's Group runs the last two in that order, as the
 * position is what links them.
 */
#include "modes/critical_care_activity.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "refdata/reference_data.h"
#include "support/reference_fixture.h"

namespace velmar {
namespace {

using testing::ReferenceFiles;
using testing::TempDir;
using Codes = std::vector<std::string>;

std::string ItemOr(const DataRecord& record, const std::string& name) {
  const std::string* value = record.FindItem(name);
  return value ? *value : "<absent>";
}

// "field|value|code" per error.
std::vector<std::string> Describe(const std::vector<GroupingError>& errors) {
  // Section and index are the same for these errors, so they are checked here and left out of the
  // text. EXPECT is used because ASSERT works only in functions that return void.
  std::vector<std::string> out;
  for (const GroupingError& e : errors) {
    EXPECT_EQ(e.section, kSectionEpisode);
    EXPECT_EQ(e.index, "");
    out.push_back(e.field + "|" + e.value + "|" + std::to_string(e.code));
  }
  return out;
}

TEST(ValidateCriticalCareDatesTest, BothDatesAreAlwaysChecked) {
  struct Case {
    const char* day;        // nullptr: not sent
    const char* discharge;
    std::vector<std::string> errors;
  };
  // Code 2 stands for a date that is absent or empty, code 3 for one that cannot be read as a
  // date. In the last case the bad CCDate does not stop the check of DISDATE, so both errors
  // appear, CCDate first.
  const Case cases[] = {
      {"20200229", "20200301", {}},
      {nullptr, "20200301", {"CCDate||2"}},
      {"", "20200301", {"CCDate||2"}},
      {"20200230", "20200301", {"CCDate|20200230|3"}},
      {"20200301", "2020031", {"DISDATE|2020031|3"}},
      {"2020AB01", nullptr, {"CCDate|2020AB01|3", "DISDATE||2"}},
  };
  for (const Case& c : cases) {
    DataRecord episode;
    if (c.day) episode.SetItem("CCDate", c.day);
    if (c.discharge) episode.SetItem("DISDATE", c.discharge);
    EXPECT_EQ(ValidateCriticalCareDates(episode), c.errors.empty());
    EXPECT_EQ(Describe(episode.errors), c.errors);
    // A missing date stays missing.
    EXPECT_EQ(episode.FindItem("CCDate") != nullptr, c.day != nullptr);
    EXPECT_EQ(episode.FindItem("DISDATE") != nullptr, c.discharge != nullptr);
  }
}

TEST(FindDominantActivityTest, HighestRankAtOrAboveTheMinimumWins) {
  // The higher number wins: "05" with 100 beats "52" with 30 although it comes second, so the
  // position is 1.
  const CodeList hierarchy = {{"05", 100}, {"52", 30}, {"53", 30}, {"99", 0}, {"07", -1}};
  struct Case {
    Codes codes;
    std::int32_t minimum;
    std::optional<std::size_t> position;
    std::string dominant;  // "DomCC" afterwards; it was "before" on entry
  };
  const Case cases[] = {
      {{"52", "05"}, 1, 1, "05"},
      {{"53", "52"}, 1, 0, "53"},           // a tie keeps the earlier code
      {{"xx", "", "52", "53"}, 1, 2, "52"},  // unlisted codes are skipped
      {{"99"}, 1, std::nullopt, "before"},   // rank 0 falls below the minimum
      {{"99"}, 0, 0, "99"},                  // ... unless the minimum is 0
      {{"07", "99"}, 0, 1, "99"},            // a negative rank never qualifies
      {{}, 0, std::nullopt, "before"},
  };
  for (const Case& c : cases) {
    DataRecord episode;
    // A value set beforehand shows whether DomCC was left untouched when no code qualifies.
    episode.SetItem("DomCC", "before");
    episode.lists["CCAC"] = c.codes;
    EXPECT_EQ(FindDominantActivity(episode, hierarchy, c.minimum), c.position)
        << c.codes.size() << " codes, minimum " << c.minimum;
    EXPECT_EQ(ItemOr(episode, "DomCC"), c.dominant);
  }
  DataRecord without_list;
  EXPECT_EQ(FindDominantActivity(without_list, hierarchy, 0), std::nullopt);
  // Looking for the list must not create it in the record.
  EXPECT_EQ(without_list.FindList("CCAC"), nullptr);
}

class GroupDominantActivityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ReferenceFiles files = ReferenceFiles::Minimal();
    // "12" has a rank but no trigger entry, so it can be dominant and still not group.
    files.lists += "Hier,11,50\nHier,12,40\nHier,52,30\nHier,60,20\nList12,12,1\n";
    // Never looks for "12" in "Procedure", a list these tests do not fill, so it fails each time.
    files.rule_defs +=
        "NextIs12,NextDataItemInList,CCAC,1,24,0,List12\n"
        "Never,DataItemInList,Procedure,1,24,0,List12\n";
    // Both entries for "11" can match, and their order decides: XA04Z when the next code is "12",
    // otherwise XA03Z.
    files.triggers +=
        "T1,CCAC,11,NextIs12,XA04Z,,Always,\n"
        "T1,CCAC,11,Always,XA03Z,,Always,\n"
        "T1,CCAC,52,Always,XB06Z,,Always,UZ21\n"
        "T1,CCAC,60,Never,XB07Z,,Always,\n";
    files.WriteTo(dir_);
    ASSERT_TRUE(data_.Load(dir_.Prefix().c_str())) << data_.last_error().text;
    ASSERT_TRUE(evaluator_.PrepareLists(data_));
    // Both pointers lead into data_, which has to stay loaded and unchanged while they are used.
    triggers_ = data_.FindTriggerMap("T1", "CCAC");
    ASSERT_NE(triggers_, nullptr);
    hierarchy_ = data_.FindList("Hier");
    ASSERT_NE(hierarchy_, nullptr);
  }

  // Finds the dominant code of `codes` and groups it with `gate_field`.
  const TriggerEntry* Group(DataRecord& episode, const Codes& codes, const char* gate_field) {
    episode.lists["CCAC"] = codes;
    const std::optional<std::size_t> position = FindDominantActivity(episode, *hierarchy_, 0);
    // A failure here does not end the function, so the call below falls back to position 0.
    EXPECT_TRUE(position.has_value());
    return GroupDominantActivity(episode, evaluator_, *triggers_, gate_field,
                                 position.value_or(0));
  }

  TempDir dir_;
  ReferenceData data_;
  RuleEvaluator evaluator_;
  const TriggerMap* triggers_ = nullptr;
  const CodeList* hierarchy_ = nullptr;
};

TEST_F(GroupDominantActivityTest, MatchSetsHrgAndAnswersTheEntry) {
  DataRecord episode;
  // "52" ranks 30 and "60" ranks 20. The blank between them counts as a position, so "52" is at 2.
  const TriggerEntry* entry = Group(episode, {"60", "", "52"}, "Procedure");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->hrg, "XB06Z");
  EXPECT_EQ(entry->second_code, "UZ21");  // left to the caller
  EXPECT_EQ(ItemOr(episode, "HRG"), "XB06Z");
  EXPECT_EQ(ItemOr(episode, "GateTriggerPos"), "2");
  EXPECT_EQ(ItemOr(episode, "GateTriggerField"), "Procedure");
  EXPECT_TRUE(episode.errors.empty());
}

TEST_F(GroupDominantActivityTest, PositionalRulesReadTheDominantCodeAndTheGateField) {
  // The code after the dominant "11" is "12" only when the gate field names "CCAC".
  DataRecord on_ccac;
  // "11" ranks highest and stands at position 1, with "12" right after it. With "Procedure" as the
  // gate field the rule finds no current position in "CCAC", and the second entry answers.
  ASSERT_NE(Group(on_ccac, {"52", "11", "12"}, "CCAC"), nullptr);
  EXPECT_EQ(ItemOr(on_ccac, "HRG"), "XA04Z");
  DataRecord on_procedure;
  ASSERT_NE(Group(on_procedure, {"52", "11", "12"}, "Procedure"), nullptr);
  EXPECT_EQ(ItemOr(on_procedure, "HRG"), "XA03Z");
  DataRecord last;
  // "11" is the last code here, so there is no next one; the "12" at the front does not count.
  ASSERT_NE(Group(last, {"12", "52", "11"}, "CCAC"), nullptr);
  EXPECT_EQ(ItemOr(last, "HRG"), "XA03Z");
}

TEST_F(GroupDominantActivityTest, NoGroupsOrNoMatchLeavesHrgAlone) {
  // "12" has no trigger entries, "60" only one whose rule fails; the gate items are
  // written either way.
  for (const Codes& codes : {Codes{"12"}, Codes{"60"}}) {
    DataRecord episode;
    episode.SetItem("HRG", "sent");
    EXPECT_EQ(Group(episode, codes, "CCAC"), nullptr) << codes[0];
    EXPECT_EQ(ItemOr(episode, "HRG"), "sent");
    EXPECT_EQ(ItemOr(episode, "GateTriggerPos"), "0");
    EXPECT_EQ(ItemOr(episode, "GateTriggerField"), "CCAC");
  }
}

}  // namespace
}  // namespace velmar
