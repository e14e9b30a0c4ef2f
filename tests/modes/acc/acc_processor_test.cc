#include "modes/acc/acc_processor.h"

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "modes/not_initialised.h"
#include "support/enciphered_files.h"
#include "support/reference_fixture.h"

namespace velmar {
namespace {

using testing::ReferenceFiles;
using testing::TempDir;
using Items = std::vector<std::pair<std::string, std::string>>;

// Unit functions: "01" groups by the number of organs supported (XC05Z two or more,
// XC06Z one, XC07Z none); "02" has only an entry whose rule never holds for these
// records; "03" tests the dominant procedure before a fallback; "90" leads to the
// "UZ13" second code; "55" is allowed but has no trigger entries.
ReferenceFiles AccFiles() {
  ReferenceFiles files = ReferenceFiles::Minimal();
  files.validation_lists += "ACC_CCUF,01\nACC_CCUF,02\nACC_CCUF,03\nACC_CCUF,55\nACC_CCUF,90\n";
  // The permitted counts are 0 to 10, which is why the tests below use 99 as an invalid one.
  for (int days = 0; days <= 10; ++days) {
    files.validation_lists += "ACCDays," + std::to_string(days) + "\n";
  }
  // Starts at 1, so a count of "0" is no support. Every entry is worth 1, which makes the sum a
  // number of supported organs and not of days.
  for (int days = 1; days <= 10; ++days) {
    files.lists += "ACCSupported," + std::to_string(days) + ",1\n";
  }
  files.lists += "X1List,X1,1\n";
  files.rule_defs +=
      "AccOrgans2,SumListValues,ACCDays,1,8,2,ACCSupported\n"
      "AccOrgans1,SumListValues,ACCDays,1,8,1,ACCSupported\n"
      "HasX1,DataItemInList,Procedure,1,24,0,X1List\n";
  // Entries for a unit function are tried in this order and the first that holds decides. The
  // stricter organ rule therefore stands before the weaker one, and "Always" comes last as the
  // fallback.
  files.triggers +=
      "ACC1,ACC_CCUF,01,AccOrgans2,XC05Z,,Always,\n"
      "ACC1,ACC_CCUF,01,AccOrgans1,XC06Z,,Always,\n"
      "ACC1,ACC_CCUF,01,Always,XC07Z,,Always,\n"
      "ACC1,ACC_CCUF,02,HasA01,XC01Z,,Always,\n"
      "ACC1,ACC_CCUF,03,HasX1,XC01Z,,Always,\n"
      "ACC1,ACC_CCUF,03,Always,XC07Z,,Always,\n"
      "ACC1,ACC_CCUF,90,Always,XC07Z,,Always,UZ13\n";
  return files;
}

// A consistent three-day period with no organ support.
Items Period(std::initializer_list<std::pair<std::string, std::string>> changes = {}) {
  // From 1 to 3 April is three days counting both ends, equal to the three level days, so no flag
  // is raised. The unit function must stay first, because two tests remove it by erasing the first
  // element.
  Items items = {{"ACC_CCUF", "01"},
                 {"CC_Start_Date", "20200401"},
                 {"CC_Discharge_Date", "20200403"},
                 {"CCL2D", "3"}};
  // A change overwrites the item of the same name or is appended, and a later change to the same
  // name wins.
  for (const auto& change : changes) {
    bool replaced = false;
    for (auto& item : items) {
      if (item.first == change.first) {
        item.second = change.second;
        replaced = true;
      }
    }
    if (!replaced) items.push_back(change);
  }
  return items;
}

class ACCProcessorTest : public ::testing::Test {
 protected:
  void SetUp() override { Load(AccFiles()); }

  // Keeps the result instead of asserting it, leaving InitialiseOrFail to report a failed load
  // with its error text. A second call overwrites the files in the same directory and loads them
  // again.
  void Load(const ReferenceFiles& files) {
    files.WriteTo(dir_);
    loaded_ = data_.Load(dir_.Prefix().c_str());
  }

  void InitialiseOrFail() {
    ASSERT_TRUE(loaded_) << data_.last_error().text;
    ASSERT_TRUE(acc_.Initialise(data_)) << acc_.InitialiseError();
  }

  // Groups one episode with `items` (by `method`, else the fixture's) and returns it;
  // `spell_` keeps the whole request.
  const DataRecord& GroupOne(const Items& items, const IModeProcessor* method = nullptr) {
    // The reference returned by an earlier call dies here. A test that groups twice must read the
    // new episode through the new result or through `spell_`.
    spell_.episodes.clear();
    DataRecord& episode = spell_.episodes.emplace_back();
    for (const auto& [name, value] : items) episode.SetItem(name, value);
    EXPECT_TRUE((method != nullptr ? *method : acc_).Group(spell_));
    return spell_.episodes.front();
  }

  static std::string ItemOr(const DataRecord& record, const std::string& name,
                            const std::string& absent = "<absent>") {
    // Tells an item that does not exist from one that exists with an empty text.
    const std::string* value = record.FindItem(name);
    return value ? *value : absent;
  }

  TempDir dir_;
  // Declared before the processor, so the tables are destroyed after the processor that was
  // initialised from them.
  ReferenceData data_;
  bool loaded_ = false;
  ACCProcessor acc_;
  SpellData spell_;
};

TEST_F(ACCProcessorTest, FixedAnswersAndFieldLists) {
  EXPECT_STREQ(acc_.Code(), "ACC");
  EXPECT_STREQ(acc_.Description(), "Adult Critical Care (ACC)");
  EXPECT_EQ(acc_.MaxEpisodes(), 1);
  EXPECT_TRUE(acc_.HideSpellOutput());
  // Field lists are empty until Initialise has run, while the code, description and limits above
  // are fixed.
  EXPECT_TRUE(acc_.InputEpisodeFields().empty());

  InitialiseOrFail();
  EXPECT_EQ(acc_.InputEpisodeFields(),
            (FieldList{"ACC_CCUF", "BCSD", "ACSD", "BRSD", "ARSD", "RSD", "NSD", "DSD", "LSD",
                       "CCL2D", "CCL3D", "CC_Start_Date", "CC_Discharge_Date"}));
  EXPECT_EQ(acc_.OutputEpisodeFields(), (FieldList{"HRG", "Calc_CC_Days", "Flag"}));
  EXPECT_TRUE(acc_.InputSpellFields().empty());
  EXPECT_TRUE(acc_.OutputSpellFields().empty());
  EXPECT_TRUE(acc_.InitialiseError().empty());
}

TEST_F(ACCProcessorTest, DayListHoldsTheTenCountsInOrderAfterEarlierValues) {
  InitialiseOrFail();
  spell_.episodes.clear();
  DataRecord& episode = spell_.episodes.emplace_back();
  episode.lists["ACCDays"] = {"sent"};
  // Every count has its own value, so a swapped or missing position would show in the comparison.
  const Items items = {{"ACC_CCUF", "01"}, {"BCSD", "1"}, {"ACSD", "2"}, {"BRSD", "3"},
                       {"ARSD", "4"},      {"RSD", "5"},  {"NSD", "6"},  {"DSD", "7"},
                       {"CCL2D", "9"},     {"CCL3D", "10"}};
  for (const auto& [name, value] : items) episode.SetItem(name, value);
  ASSERT_TRUE(acc_.Group(spell_));
  // "LSD" was not sent: an empty value in its place.
  EXPECT_EQ(spell_.episodes[0].lists.at("ACCDays"),
            (std::vector<std::string>{"sent", "1", "2", "3", "4", "5", "6", "7", "", "9", "10"}));
}

TEST_F(ACCProcessorTest, HrgFollowsTheRulesOverTheDayList) {
  InitialiseOrFail();
  struct Case {
    Items items;
    std::string hrg;
  };
  // Two days of "RSD" add 1 to the sum, not 2, which gives XC06Z; one day of "LSD" in addition
  // brings it to 2, and the entry for two organs answers with XC05Z.
  const Case cases[] = {
      {Period(), "XC07Z"},
      {Period({{"RSD", "2"}}), "XC06Z"},
      {Period({{"RSD", "2"}, {"LSD", "1"}}), "XC05Z"},
      // Level days (positions 9 and 10) are outside the rules' window.
      {Period({{"CCL3D", "2"}}), "XC07Z"},
  };
  for (const auto& c : cases) {
    const DataRecord& episode = GroupOne(c.items);
    EXPECT_EQ(ItemOr(episode, "HRG"), c.hrg) << c.hrg;
    EXPECT_TRUE(episode.valid);
    EXPECT_TRUE(episode.errors.empty());
    EXPECT_TRUE(spell_.spell.valid);
  }
}

TEST_F(ACCProcessorTest, UnitFunctionWithoutMatchLeavesHrgUnsetWithoutError) {
  InitialiseOrFail();
  // Both values pass validation. For "02" the one entry's rule fails and for "55" there is no
  // entry to try, yet the results agree: no code, no error, and the days are still counted.
  for (const char* unit_function : {"02", "55"}) {
    const DataRecord& episode = GroupOne(Period({{"ACC_CCUF", unit_function}}));
    EXPECT_EQ(ItemOr(episode, "HRG"), "<absent>") << unit_function;
    EXPECT_TRUE(episode.valid);
    EXPECT_EQ(ItemOr(episode, "Calc_CC_Days"), "3");
  }
}

TEST_F(ACCProcessorTest, DominantProcedureIsLeftOutOnce) {
  InitialiseOrFail();
  spell_.episodes.clear();
  DataRecord& episode = spell_.episodes.emplace_back();
  // "DGVP" names the dominant procedure. One occurrence of it is taken out before the rule looks
  // at the list, so with a single "X1" the rule for it fails and the fallback gives XC07Z.
  for (const auto& [name, value] : Period({{"ACC_CCUF", "03"}, {"DGVP", "X1"}})) {
    episode.SetItem(name, value);
  }
  episode.lists["Procedure"] = {"X1"};
  ASSERT_TRUE(acc_.Group(spell_));
  EXPECT_EQ(ItemOr(spell_.episodes[0], "HRG"), "XC07Z");

  // A second occurrence of the dominant procedure counts.
  spell_.episodes[0].lists["Procedure"] = {"X1", "X1"};
  // Grouping appends to this list, so the counts of the first run must go before the same episode
  // is grouped again.
  spell_.episodes[0].lists.erase("ACCDays");
  ASSERT_TRUE(acc_.Group(spell_));
  EXPECT_EQ(ItemOr(spell_.episodes[0], "HRG"), "XC01Z");
}

TEST_F(ACCProcessorTest, Uz13SecondCodeIsAGroupingError) {
  InitialiseOrFail();
  // The unit function is valid and its entry holds, but the second code "UZ13" turns the match
  // into an error, and the XC07Z of that entry is not given out.
  const DataRecord& episode = GroupOne(Period({{"ACC_CCUF", "90"}}));
  ASSERT_EQ(episode.errors.size(), 1u);
  const GroupingError& error = episode.errors[0];
  EXPECT_EQ(error.field, "ACC_CCUF");
  EXPECT_EQ(error.value, "90");
  EXPECT_EQ(error.index, "");
  EXPECT_EQ(error.code, kMsgUZ13);
  EXPECT_EQ(error.section, kSectionEpisode);
  EXPECT_EQ(MessageText(error.code), "UZ13 - ACC grouping error");
  EXPECT_EQ(ItemOr(episode, "HRG"), "UZ01Z");
  EXPECT_FALSE(episode.valid);
  EXPECT_FALSE(spell_.spell.valid);
  // The day count still runs.
  EXPECT_EQ(ItemOr(episode, "Calc_CC_Days"), "3");
}

TEST_F(ACCProcessorTest, BlankOrMissingUnitFunctionIsReportedBlank) {
  InitialiseOrFail();
  Items missing = Period();
  missing.erase(missing.begin());  // "ACC_CCUF"
  // An empty text and a missing item must end alike; in the second case validation creates the
  // empty item that is checked below.
  for (const Items& items : {Period({{"ACC_CCUF", ""}}), missing}) {
    const DataRecord& episode = GroupOne(items);
    ASSERT_EQ(episode.errors.size(), 1u);
    EXPECT_EQ(episode.errors[0].field, "ACC_CCUF");
    EXPECT_EQ(episode.errors[0].code, kMsgBlank);
    EXPECT_EQ(ItemOr(episode, "ACC_CCUF"), "");
    EXPECT_EQ(ItemOr(episode, "HRG"), "UZ01Z");
    EXPECT_FALSE(episode.valid);
    EXPECT_FALSE(spell_.spell.valid);
  }
}

TEST_F(ACCProcessorTest, InvalidRespiratoryAndLevelDaysAreReplacedByZero) {
  InitialiseOrFail();
  // 99 days on a three-day period would raise the flag; the replacement "0" does not.
  for (const char* item : {"BRSD", "ARSD", "CCL2D", "CCL3D"}) {
    // When the loop reaches "CCL2D", the 99 overwrites the 3 given just before it, as the later
    // change wins.
    const DataRecord& episode = GroupOne(Period({{"CCL2D", "3"}, {item, "99"}}));
    ASSERT_EQ(episode.errors.size(), 1u) << item;
    EXPECT_EQ(episode.errors[0].field, item);
    // The error keeps the value as sent, although the item itself now holds the replacement.
    EXPECT_EQ(episode.errors[0].value, "99");
    EXPECT_EQ(episode.errors[0].code, kMsgInvalid);
    EXPECT_EQ(ItemOr(episode, item), "0");
    EXPECT_EQ(ItemOr(episode, "HRG"), "UZ01Z");
    EXPECT_FALSE(episode.valid);
    EXPECT_EQ(ItemOr(episode, "Flag"), "<absent>") << item;
  }
  // The other counts are reported but keep their value.
  const DataRecord& episode = GroupOne(Period({{"RSD", "99"}}));
  ASSERT_EQ(episode.errors.size(), 1u);
  EXPECT_EQ(episode.errors[0].field, "RSD");
  // "RSD" is the fifth count, hence index 4. Registered without a replacement, its 99 goes into
  // the day list unchanged.
  EXPECT_EQ(spell_.episodes[0].lists.at("ACCDays")[4], "99");
}

TEST_F(ACCProcessorTest, CalendarDaysOfThePeriod) {
  InitialiseOrFail();
  struct Case {
    const char* start;
    const char* discharge;
    std::string days;
    bool flag;
  };
  // Both ends count, so equal dates give 1, and 28 February to 1 March gives 3 in the leap year
  // 2020 but 2 in 2019. A period that cannot be counted gives -1 and raises the flag. Text of the
  // wrong length or with letters is treated differently: it yields a difference of 0 and so one
  // day.
  const Case cases[] = {
      {"20200401", "20200401", "1", false},
      {"20200228", "20200301", "3", false},
      {"20190228", "20190301", "2", false},
      {"20200402", "20200401", "-1", true},   // discharge before start
      {"20200410", "20200401", "-1", true},
      {"20200230", "20200305", "-1", true},   // 30 February
      {"20200401", "20201301", "-1", true},   // month 13
      {"15821231", "20200101", "-1", true},   // before 1583
      {"2020040", "20200401", "1", false},    // seven characters: a difference of 0
      {"20200401", "202004011", "1", false},  // nine characters
      {"2020AB01", "20200401", "1", false},   // letters in the month
      {"", "20200401", "-1", true},
      {nullptr, "20200401", "-1", true},
      {"20200401", nullptr, "-1", true},
  };
  for (const auto& c : cases) {
    // No day counts are sent, so a flag can come from the dates alone.
    Items items = {{"ACC_CCUF", "01"}};
    if (c.start) items.emplace_back("CC_Start_Date", c.start);
    if (c.discharge) items.emplace_back("CC_Discharge_Date", c.discharge);
    const DataRecord& episode = GroupOne(items);
    const std::string label = std::string(c.start ? c.start : "-") + ".." +
                              (c.discharge ? c.discharge : "-");
    EXPECT_EQ(ItemOr(episode, "Calc_CC_Days"), c.days) << label;
    EXPECT_EQ(ItemOr(episode, "Flag"), c.flag ? "F" : "<absent>") << label;
    // Dates are not validated: they never make the episode invalid.
    EXPECT_TRUE(episode.valid) << label;
  }
}

TEST_F(ACCProcessorTest, FlagWhenDayCountsDoNotAddUp) {
  InitialiseOrFail();
  struct Case {
    const char* discharge;  // start 20200401
    Items counts;
    bool flag;
  };
  // L is the sum of "CCL2D" and "CCL3D", R the sum of "ARSD" and "BRSD", and D the calendar days
  // with both ends counted. The flag is raised when L or R exceeds D, or when R exceeds L; equal
  // sums are accepted, as in the second and fourth cases.
  const Case cases[] = {
      {"20200404", {{"CCL2D", "3"}, {"CCL3D", "2"}}, true},    // L 5 > D 4
      {"20200405", {{"CCL2D", "3"}, {"CCL3D", "2"}}, false},   // L 5 = D 5
      // R 3 > L 2, however long the period is.
      {"20200430", {{"ARSD", "2"}, {"BRSD", "1"}, {"CCL2D", "1"}, {"CCL3D", "1"}}, true},
      {"20200430", {{"ARSD", "1"}, {"BRSD", "1"}, {"CCL2D", "1"}, {"CCL3D", "1"}}, false},
      // R 4 > D 3 and L 4 > D 3.
      {"20200403", {{"ARSD", "4"}, {"CCL3D", "4"}}, true},
      {"20200403", {}, false},  // missing counts read as 0
  };
  for (const auto& c : cases) {
    Items items = {{"ACC_CCUF", "01"}, {"CC_Start_Date", "20200401"},
                   {"CC_Discharge_Date", c.discharge}};
    items.insert(items.end(), c.counts.begin(), c.counts.end());
    const DataRecord& episode = GroupOne(items);
    EXPECT_EQ(ItemOr(episode, "Flag"), c.flag ? "F" : "<absent>") << c.discharge;
    EXPECT_TRUE(episode.valid);
    // The four counts the flag reads exist afterwards, if only as empty texts.
    for (const char* item : {"CCL2D", "CCL3D", "ARSD", "BRSD"}) {
      // Reading a missing count creates it as an empty item, which then counts as 0.
      EXPECT_NE(ItemOr(episode, item), "<absent>") << item;
    }
  }
}

TEST_F(ACCProcessorTest, FlagSentWithTheRequestIsKept) {
  InitialiseOrFail();
  // This period is consistent and would get no flag of its own, so the "F" seen afterwards is the
  // one sent: grouping does not clear it.
  const DataRecord& episode = GroupOne(Period({{"Flag", "F"}}));
  EXPECT_EQ(ItemOr(episode, "Flag"), "F");
}

TEST_F(ACCProcessorTest, RequestWithoutEpisodesIsValid) {
  InitialiseOrFail();
  // With no episode there is nothing to fail, and the spell record is marked valid.
  SpellData spell;
  EXPECT_TRUE(acc_.Group(spell));
  EXPECT_TRUE(spell.spell.valid);
}

// What the preparation installs for the method while it is not initialised.
TEST_F(ACCProcessorTest, NeverInitialisedFailsEveryRecord) {
  // Built from the method's definition alone, so it works although Initialise was never called on
  // the fixture's processor.
  const NotInitialisedProcessor never(acc_.definition(), /*with_field_lists=*/false);
  const DataRecord& episode = GroupOne(Period(), &never);
  EXPECT_FALSE(episode.valid);
  EXPECT_EQ(ItemOr(episode, "HRG"), "UZ01Z");
  EXPECT_EQ(ItemOr(episode, "Calc_CC_Days"), "<absent>");
  // The failure shows in the code and the valid flags; no error entry explains it.
  EXPECT_TRUE(episode.errors.empty());
  EXPECT_FALSE(spell_.spell.valid);
}

TEST_F(ACCProcessorTest, NotInitialisedAfterAnEarlierPreparationKeepsTheNames) {
  const NotInitialisedProcessor reset(acc_.definition(), /*with_field_lists=*/true);
  // The names stay, so that the failed records still show their "UZ01Z".
  EXPECT_EQ(reset.OutputEpisodeFields().size(), 3u);
  const DataRecord& episode = GroupOne(Period(), &reset);
  EXPECT_FALSE(episode.valid);
  EXPECT_EQ(ItemOr(episode, "HRG"), "UZ01Z");
  EXPECT_EQ(ItemOr(episode, "Calc_CC_Days"), "<absent>");
}

TEST_F(ACCProcessorTest, MissingListsOrTriggersFailInitialise) {
  struct Case {
    ReferenceFiles files;
    std::string error;
  };
  ReferenceFiles no_site = AccFiles();
  // Replaces the whole table instead of adding to it, so that the "Site" list is really gone.
  no_site.lists = "Approach,Y50,2\nA01List,A01,1\nX1List,X1,1\nACCSupported,1,1\n";
  ReferenceFiles no_stage = AccFiles();
  no_stage.triggers = std::string(ReferenceFiles::kTriggersHeader) +
                      "Core1,OPCS,A01,HasA01,AA01A,,Always,\n";
  ReferenceFiles no_field = AccFiles();
  // The stage exists here but is keyed on another field. The message is the same as for a missing
  // stage, because the two are looked up together.
  no_field.triggers = std::string(ReferenceFiles::kTriggersHeader) +
                      "ACC1,PCC_CCUF,01,Always,XC07Z,,Always,\n";
  const Case cases[] = {
      {no_site, "list \"Site\" not found"},
      {no_stage, "stage \"ACC1\" trigger field \"ACC_CCUF\" not found"},
      {no_field, "stage \"ACC1\" trigger field \"ACC_CCUF\" not found"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    c.files.WriteTo(dir);
    ReferenceData data;
    // The result of Load is not looked at, since the failure under test is the one Initialise
    // reports.
    data.Load(dir.Prefix().c_str());
    ACCProcessor acc;
    EXPECT_FALSE(acc.Initialise(data));
    EXPECT_EQ(acc.InitialiseError(), c.error);
    // The preparation then installs the method not initialised.
    const NotInitialisedProcessor stand_in(acc.definition(), false);
    const DataRecord& episode = GroupOne(Period(), &stand_in);
    EXPECT_FALSE(episode.valid);
    EXPECT_EQ(ItemOr(episode, "HRG"), "UZ01Z");
    EXPECT_EQ(ItemOr(episode, "Calc_CC_Days"), "<absent>");
  }
  // A method initialised on good tables groups, without a reason.
  ASSERT_TRUE(acc_.Initialise(data_));
  EXPECT_TRUE(acc_.InitialiseError().empty());
  EXPECT_EQ(ItemOr(GroupOne(Period()), "HRG"), "XC07Z");
}

TEST_F(ACCProcessorTest, WithoutValidationListsNothingIsCheckedAndNothingMatches) {
  ReferenceFiles files = AccFiles();
  // Leaves no list for the unit function or the day counts, so their checks cannot be registered
  // and do not run.
  files.validation_lists = "SEX,1\n";
  Load(files);
  InitialiseOrFail();
  // Neither text would pass a list check. The leading digits are read, giving 2 for both.
  Items items = Period({{"CCL2D", "2 days"}, {"ARSD", "2x"}});
  items.erase(items.begin());  // "ACC_CCUF" is neither sent nor inserted
  const DataRecord& episode = GroupOne(items);
  EXPECT_TRUE(episode.errors.empty());
  EXPECT_TRUE(episode.valid);
  // Without a unit function there is no value to look up among the trigger entries, so no code is
  // set, and no error either.
  EXPECT_EQ(ItemOr(episode, "HRG"), "<absent>");
  // Counts read leniently: R 2 = L 2 within 3 days.
  EXPECT_EQ(ItemOr(episode, "Flag"), "<absent>");
  // Now R is 3 and L is 2, so the flag is raised though nothing is reported as an error.
  EXPECT_EQ(GroupOne(Period({{"CCL2D", "2 days"}, {"ARSD", "3x"}})).errors.size(), 0u);
  // Read through `spell_` because the call above has replaced the episode that `episode` referred
  // to.
  EXPECT_EQ(ItemOr(spell_.episodes[0], "Flag"), "F");
}

}  // namespace
}  // namespace velmar
