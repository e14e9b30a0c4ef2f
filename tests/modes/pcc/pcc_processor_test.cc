#include "modes/pcc/pcc_processor.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "modes/not_initialised.h"
#include "refdata/reference_data.h"
#include "support/reference_fixture.h"

namespace velmar {
namespace {

using testing::ReferenceFiles;
using testing::TempDir;
using Codes = std::vector<std::string>;

// Ranks: "05" above "13" above "11" above the high-dependency codes "52" and "53" above
// their step-down codes "57" and "58"; "77" has rank 0 and "99" none. "11" is refined by
// the second stage when the day carries the procedure "E852"; "21" carries an error code.
ReferenceFiles PccFiles() {
  ReferenceFiles files = ReferenceFiles::Minimal();
  files.validation_lists +=
      "PCC_CCUF,04\n"
      "DISMETH,1\nDISMETH,4\nDISMETH,9\n"
      "ICD,J219\nOPCS,A01\nOPCS,E852\nOPCS,X581\n";
  for (const char* code : {"05", "11", "13", "21", "52", "53", "57", "58", "77", "99"}) {
    files.validation_lists += std::string("CCAC,") + code + "\n";
  }
  files.lists +=
      "PCCHier,05,100\nPCCHier,13,75\nPCCHier,11,60\nPCCHier,52,30\nPCCHier,53,29\n"
      "PCCHier,57,20\nPCCHier,58,19\nPCCHier,21,3\nPCCHier,77,0\n"
      "NivList,E852,1\n";
  files.rule_defs += "Niv,DataItemInList,Procedure,1,24,0,NivList\n";
  files.triggers +=
      "PCC1,CCAC,05,Always,XB01Z,,Always,\n"
      "PCC1,CCAC,13,Always,XB03Z,,Always,\n"
      "PCC1,CCAC,11,Always,XB05Z,,Always,\n"
      "PCC1,CCAC,52,Always,XB06Z,,Always,\n"
      "PCC1,CCAC,53,Always,XB06Z,,Always,\n"
      "PCC1,CCAC,57,Always,XB07Z,,Always,\n"
      "PCC1,CCAC,58,Always,XB07Y,,Always,\n"
      "PCC1,CCAC,21,Always,XB07Z,,Always,UZ01\n"
      "PCC1,CCAC,77,Always,XB09Z,,Always,\n"
      "PCC2,HRG6,XB05,Niv,XB04Z,,Always,\n"
      "PCC2,HRG6,XB07,HasA01,XB09Z,,Always,\n";
  return files;
}

struct Day {
  Codes ccac;
  std::vector<std::pair<std::string, std::string>> items = {};
};

class PCCProcessorTest : public ::testing::Test {
 protected:
  void SetUp() override { Load(PccFiles()); }

  void Load(const ReferenceFiles& files) {
    files.WriteTo(dir_);
    loaded_ = data_.Load(dir_.Prefix().c_str());
  }

  void InitialiseOrFail() {
    ASSERT_TRUE(loaded_) << data_.last_error().text;
    ASSERT_TRUE(pcc_.Initialise(data_)) << pcc_.InitialiseError();
  }

  // A valid day in unit "04", not the discharge day; `day.items` are set after these.
  static DataRecord MakeDay(const Day& day) {
    DataRecord episode;
    episode.SetItem("CCDate", "20200301");
    episode.SetItem("DISDATE", "20200610");
    episode.SetItem("DISMETH", "1");
    episode.SetItem("PCC_CCUF", "04");
    episode.lists["CCAC"] = day.ccac;
    for (const auto& [name, value] : day.items) episode.SetItem(name, value);
    return episode;
  }

  // Groups one request of `days` (replacing the last one).
  // By `method`, else the fixture's.
  void GroupDays(const std::vector<Day>& days, const IModeProcessor* method = nullptr) {
    spell_.episodes.clear();
    for (const Day& day : days) spell_.episodes.push_back(MakeDay(day));
    EXPECT_TRUE((method != nullptr ? *method : pcc_).Group(spell_));
  }

  // The same day `count` times.
  void GroupRepeated(const Day& day, std::size_t count) {
    GroupDays(std::vector<Day>(count, day));
  }

  const DataRecord& Episode(std::size_t i) const { return spell_.episodes.at(i); }
  static std::string ItemOr(const DataRecord& record, const std::string& name) {
    const std::string* value = record.FindItem(name);
    return value ? *value : "<absent>";
  }

  TempDir dir_;
  ReferenceData data_;
  bool loaded_ = false;
  PCCProcessor pcc_;
  SpellData spell_;
};

TEST_F(PCCProcessorTest, FixedAnswersAndFieldLists) {
  EXPECT_STREQ(pcc_.Code(), "PCC");
  EXPECT_STREQ(pcc_.Description(), "Paediatric Critical Care (PCC)");
  EXPECT_EQ(pcc_.MaxEpisodes(), 87);
  EXPECT_TRUE(pcc_.HideSpellOutput());
  EXPECT_TRUE(pcc_.InputEpisodeFields().empty());

  InitialiseOrFail();
  EXPECT_EQ(pcc_.InputEpisodeFields(), (FieldList{"PROCODET", "CCDate", "DISDATE", "DISMETH",
                                                  "PCC_CCUF", "CCAC", "Procedure", "Diagnosis"}));
  EXPECT_EQ(pcc_.OutputEpisodeFields(), FieldList{"HRG"});
  EXPECT_TRUE(pcc_.InputSpellFields().empty());
  EXPECT_TRUE(pcc_.OutputSpellFields().empty());
  EXPECT_TRUE(pcc_.InitialiseError().empty());
}

TEST_F(PCCProcessorTest, DominantCodeGivesTheHrgThroughBothStages) {
  InitialiseOrFail();
  GroupDays({{{"52", "05", "11"}}, {{"11"}}, {{"57", "77"}}, {{"77"}}, {{"99"}}});
  EXPECT_EQ(ItemOr(Episode(0), "HRG"), "XB01Z");
  EXPECT_EQ(ItemOr(Episode(0), "DomCC"), "05");
  EXPECT_EQ(ItemOr(Episode(0), "GateTriggerPos"), "1");
  EXPECT_EQ(ItemOr(Episode(0), "GateTriggerField"), "Procedure");
  EXPECT_EQ(ItemOr(Episode(1), "HRG"), "XB05Z");
  EXPECT_EQ(ItemOr(Episode(1), "DomCC"), "11");
  EXPECT_EQ(ItemOr(Episode(2), "HRG"), "XB07Z");
  EXPECT_EQ(ItemOr(Episode(2), "DomCC"), "57");
  // Rank 0 never dominant, "99" not ranked at all: no HRG and no error.
  for (std::size_t i : {3u, 4u}) {
    EXPECT_EQ(ItemOr(Episode(i), "HRG"), "<absent>") << i;
    EXPECT_EQ(ItemOr(Episode(i), "DomCC"), "<absent>") << i;
    EXPECT_TRUE(Episode(i).valid) << i;
  }
  EXPECT_TRUE(spell_.spell.valid);
}

TEST_F(PCCProcessorTest, SecondStageRefinesOnTheFirstFourCharacters) {
  InitialiseOrFail();
  spell_.episodes.clear();
  DataRecord refined = MakeDay({{"11"}});
  refined.lists["Procedure"] = {"x581", "e852"};
  refined.lists["Diagnosis"] = {"j219"};
  spell_.episodes.push_back(std::move(refined));
  spell_.episodes.push_back(MakeDay({{"11"}}));
  DataRecord basic = MakeDay({{"57"}});
  basic.lists["Procedure"] = {"A01"};  // "XB07" is refined to "XB09Z"
  spell_.episodes.push_back(std::move(basic));
  ASSERT_TRUE(pcc_.Group(spell_));

  // Upper-cased in place before validation, so the codes pass "OPCS" and "ICD".
  EXPECT_EQ(Episode(0).lists.at("Procedure"), (Codes{"X581", "E852"}));
  EXPECT_EQ(Episode(0).lists.at("Diagnosis"), Codes{"J219"});
  EXPECT_TRUE(Episode(0).errors.empty());
  EXPECT_EQ(ItemOr(Episode(0), "HRG"), "XB04Z");
  EXPECT_EQ(ItemOr(Episode(1), "HRG"), "XB05Z");
  EXPECT_EQ(ItemOr(Episode(2), "HRG"), "XB09Z");
  // Missing lists are created empty.
  EXPECT_EQ(Episode(1).lists.at("Procedure"), Codes{});
  EXPECT_EQ(Episode(1).lists.at("Diagnosis"), Codes{});
}

TEST_F(PCCProcessorTest, UzSecondCodeIsRecordedWithoutError) {
  InitialiseOrFail();
  GroupDays({{{"21"}}});
  EXPECT_EQ(ItemOr(Episode(0), "HRG"), "XB07Z");
  EXPECT_EQ(ItemOr(Episode(0), "HRG_ERROR"), "UZ01");
  EXPECT_TRUE(Episode(0).errors.empty());
  EXPECT_TRUE(Episode(0).valid);
}

TEST_F(PCCProcessorTest, EmptyDaysGetNoDefinedActivity) {
  InitialiseOrFail();
  spell_.episodes.clear();
  spell_.episodes.push_back(MakeDay({{"", ""}}));
  spell_.episodes.push_back(MakeDay({{}}));
  spell_.episodes.push_back(MakeDay({{}}));
  spell_.episodes.back().lists.erase("CCAC");
  spell_.episodes.push_back(MakeDay({{"", "57"}}));
  ASSERT_TRUE(pcc_.Group(spell_));
  EXPECT_EQ(Episode(0).lists.at("CCAC"), (Codes{"", "", "99"}));
  EXPECT_EQ(Episode(1).lists.at("CCAC"), Codes{"99"});
  EXPECT_EQ(Episode(2).lists.at("CCAC"), Codes{"99"});
  EXPECT_EQ(Episode(3).lists.at("CCAC"), (Codes{"", "57"}));
}

TEST_F(PCCProcessorTest, OnlySevenDaysOfARequestKeepThirteen) {
  InitialiseOrFail();
  // The first day carries "13" twice and counts once; the third day is invalid and still
  // counts, since the cleaning runs on every day.
  std::vector<Day> days(8, Day{{"13"}});
  days[0].ccac = {"13", "13"};
  days[2].items = {{"CCDate", ""}};
  days.push_back(Day{{"13", "52"}});
  GroupDays(days);
  EXPECT_EQ(Episode(0).lists.at("CCAC"), (Codes{"13", "13"}));
  for (std::size_t i = 1; i < 7; ++i) EXPECT_EQ(Episode(i).lists.at("CCAC"), Codes{"13"}) << i;
  EXPECT_EQ(ItemOr(Episode(6), "HRG"), "XB03Z");
  EXPECT_EQ(ItemOr(Episode(2), "HRG"), "UZ01Z");
  // The eighth day loses its only code and gets "99"; the ninth keeps its other code.
  EXPECT_EQ(Episode(7).lists.at("CCAC"), (Codes{"", "99"}));
  EXPECT_EQ(ItemOr(Episode(7), "HRG"), "<absent>");
  EXPECT_EQ(Episode(8).lists.at("CCAC"), (Codes{"", "52"}));
  EXPECT_EQ(ItemOr(Episode(8), "HRG"), "XB06Z");

  // The count belongs to one request: the next starts afresh.
  GroupDays({{{"13"}}});
  EXPECT_EQ(Episode(0).lists.at("CCAC"), Codes{"13"});
}

TEST_F(PCCProcessorTest, HighDependencyRunsPastNinetyDaysAreRecoded) {
  InitialiseOrFail();
  struct Case {
    const char* code;
    const char* recoded;
    const char* recoded_hrg;
  };
  for (const Case& c : {Case{"52", "57", "XB07Z"}, Case{"53", "58", "XB07Y"}}) {
    GroupRepeated(Day{{c.code, "99"}}, 92);
    for (std::size_t i = 0; i < 90; ++i) {
      ASSERT_EQ(ItemOr(Episode(i), "HRG"), "XB06Z") << c.code << " day " << i + 1;
    }
    // Day 91 and every later day of the run are grouped on the step-down code.
    for (std::size_t i : {90u, 91u}) {
      EXPECT_EQ(Episode(i).lists.at("CCAC"), (Codes{c.recoded, "99"})) << c.code;
      EXPECT_EQ(ItemOr(Episode(i), "DomCC"), c.recoded) << c.code;
      EXPECT_EQ(ItemOr(Episode(i), "HRG"), c.recoded_hrg) << c.code;
    }
  }
}

TEST_F(PCCProcessorTest, RunIsEndedOnlyByADayThatGroupsOtherwise) {
  InitialiseOrFail();
  const Day high{{"52"}};
  struct Case {
    const char* label;
    Day between;
    bool recoded;  // whether the 91st "52" day is recoded
  };
  const Case cases[] = {
      // Another HRG ends the run; so does "XB06Z" on the other high-dependency code.
      {"other HRG", Day{{"11"}}, false},
      {"other code", Day{{"53"}}, false},
      // No dominant code, or no validation: the day neither extends nor ends the run.
      {"no dominant code", Day{{"99"}}, true},
      {"invalid day", Day{{"52"}, {{"DISDATE", "20200230"}}}, true},
  };
  for (const Case& c : cases) {
    std::vector<Day> days(50, high);
    days.push_back(c.between);
    days.insert(days.end(), 41, high);  // the 91st "52" day is the last
    GroupDays(days);
    const DataRecord& last = Episode(days.size() - 1);
    EXPECT_EQ(ItemOr(last, "HRG"), c.recoded ? "XB07Z" : "XB06Z") << c.label;
    EXPECT_EQ(last.lists.at("CCAC"), Codes{c.recoded ? "57" : "52"}) << c.label;
  }

  // A run does not carry over to the next request.
  GroupRepeated(high, 90);
  GroupRepeated(high, 1);
  EXPECT_EQ(ItemOr(Episode(0), "HRG"), "XB06Z");
}

TEST_F(PCCProcessorTest, DeathIsKeptOnlyOnTheDischargeDay) {
  InitialiseOrFail();
  GroupDays({
      {{"52"}, {{"DISMETH", "4"}, {"CCDate", "20200610"}}},
      {{"52"}, {{"DISMETH", "4"}}},
      {{"52"}, {{"DISMETH", "1"}}},
      // Cleaned also on a day that fails validation.
      {{"52"}, {{"DISMETH", "4"}, {"CCDate", ""}}},
  });
  EXPECT_EQ(ItemOr(Episode(0), "DISMETH"), "4");
  EXPECT_EQ(ItemOr(Episode(1), "DISMETH"), "9");
  EXPECT_EQ(ItemOr(Episode(2), "DISMETH"), "1");
  EXPECT_EQ(ItemOr(Episode(3), "DISMETH"), "9");
  EXPECT_TRUE(Episode(1).errors.empty());
}

TEST_F(PCCProcessorTest, ErrorsFailTheDayAndTheSpell) {
  InitialiseOrFail();
  GroupDays({
      {{"52"}, {{"CCDate", ""}}},
      {{"52"}, {{"DISDATE", "20200230"}, {"DISMETH", "7"}}},
      {{"52", "40"}},
      {{"52"}},
  });
  ASSERT_EQ(Episode(0).errors.size(), 1u);
  EXPECT_EQ(Episode(0).errors[0].field, "CCDate");
  EXPECT_EQ(Episode(0).errors[0].code, kMsgBlank);
  ASSERT_EQ(Episode(1).errors.size(), 2u);
  EXPECT_EQ(Episode(1).errors[0].field, "DISDATE");
  EXPECT_EQ(Episode(1).errors[0].value, "20200230");
  EXPECT_EQ(Episode(1).errors[0].code, kMsgInvalid);
  EXPECT_EQ(Episode(1).errors[1].field, "DISMETH");
  ASSERT_EQ(Episode(2).errors.size(), 1u);
  EXPECT_EQ(Episode(2).errors[0].field, "CCAC");
  EXPECT_EQ(Episode(2).errors[0].index, "1");
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(ItemOr(Episode(i), "HRG"), "UZ01Z") << i;
    EXPECT_FALSE(Episode(i).valid) << i;
    // Not grouped: no dominant code was chosen.
    EXPECT_EQ(ItemOr(Episode(i), "DomCC"), "<absent>") << i;
  }
  EXPECT_TRUE(Episode(3).valid);
  EXPECT_EQ(ItemOr(Episode(3), "HRG"), "XB06Z");
  EXPECT_FALSE(spell_.spell.valid);
}

TEST_F(PCCProcessorTest, RequestWithoutEpisodesIsValid) {
  InitialiseOrFail();
  SpellData spell;
  EXPECT_TRUE(pcc_.Group(spell));
  EXPECT_TRUE(spell.spell.valid);
}

TEST_F(PCCProcessorTest, NotInitialisedFailsEveryRecordWithoutGrouping) {
  // What the preparation installs for the method while it is not initialised: never
  // initialised, or initialised by an earlier preparation.
  for (bool reset : {false, true}) {
    const NotInitialisedProcessor idle(pcc_.definition(), /*with_field_lists=*/reset);
    if (reset) {
      EXPECT_EQ(idle.OutputEpisodeFields(), FieldList{"HRG"});  // the names stay
    }
    GroupDays({{{"52"}}, {{}}}, &idle);
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_FALSE(Episode(i).valid);
      EXPECT_EQ(ItemOr(Episode(i), "HRG"), "UZ01Z");
      EXPECT_EQ(ItemOr(Episode(i), "GroupingMethodFlag"), "<absent>");
      EXPECT_TRUE(Episode(i).errors.empty());
    }
    EXPECT_EQ(Episode(1).lists.at("CCAC"), Codes{});  // nothing ran
    EXPECT_FALSE(spell_.spell.valid);
  }
}

TEST_F(PCCProcessorTest, MissingListsOrTriggersFailInitialise) {
  struct Case {
    ReferenceFiles files;
    std::string error;
  };
  ReferenceFiles no_site = PccFiles();
  no_site.lists = "Approach,Y50,2\nA01List,A01,1\nNivList,E852,1\nPCCHier,52,30\n";
  ReferenceFiles no_hierarchy = PccFiles();
  no_hierarchy.lists = "Approach,Y50,2\nSite,Z94,3\nA01List,A01,1\nNivList,E852,1\n";
  ReferenceFiles no_first = PccFiles();
  no_first.triggers = std::string(ReferenceFiles::kTriggersHeader) +
                      "PCC1,OPCS,52,Always,XB06Z,,Always,\n"
                      "PCC2,HRG6,XB05,Niv,XB04Z,,Always,\n";
  ReferenceFiles no_second = PccFiles();
  no_second.triggers = std::string(ReferenceFiles::kTriggersHeader) +
                       "PCC1,CCAC,52,Always,XB06Z,,Always,\n";
  const Case cases[] = {
      {no_site, "list \"Site\" not found"},
      {no_hierarchy, "list \"PCCHier\" not found"},
      {no_first, "stage \"PCC1\" trigger field \"CCAC\" not found"},
      {no_second, "stage \"PCC2\" trigger field \"HRG6\" not found"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    c.files.WriteTo(dir);
    ReferenceData data;
    ASSERT_TRUE(data.Load(dir.Prefix().c_str())) << data.last_error().text;
    PCCProcessor pcc;
    EXPECT_FALSE(pcc.Initialise(data));
    EXPECT_EQ(pcc.InitialiseError(), c.error);
    // The preparation then installs the method not initialised.
    const NotInitialisedProcessor stand_in(pcc.definition(), false);
    GroupDays({{{"52"}}}, &stand_in);
    EXPECT_EQ(ItemOr(Episode(0), "HRG"), "UZ01Z");
    EXPECT_FALSE(Episode(0).valid);
  }
  ASSERT_TRUE(pcc_.Initialise(data_));
  EXPECT_TRUE(pcc_.InitialiseError().empty());
  GroupDays({{{"52"}}});
  EXPECT_EQ(ItemOr(Episode(0), "HRG"), "XB06Z");
}

}  // namespace
}  // namespace velmar
