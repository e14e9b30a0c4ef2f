/*
 * Tests neonatal critical care grouping, where each episode is one day of care with a list of
 * "CCAC" codes. The expected results follow one path: the weight becomes a band, the day is
 * validated, codes are added for prematurity, low weight, death or an empty list, and the highest
 * ranked code then selects the HRG. MakeDay builds a day that is valid and triggers no added code,
 * so that each case changes only what it tests. GroupOne groups such a day through the fixture's
 * spell, and the tests initialise the processor themselves so that its answers before that can be
 * checked too.
 */
#include "modes/ncc/ncc_processor.h"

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
using Items = std::vector<std::pair<std::string, std::string>>;

// Ranks: "01" (intensive) above "03", "62", "61", "09" (high dependency), "88", "11",
// "14"; "99" has rank 0 and "52" none. "61" and "62" lead to the second codes "UZ21" and
// "UZ11", "88" to another error code.
ReferenceFiles NccFiles() {
  ReferenceFiles files = ReferenceFiles::Minimal();
  // The weight is validated by its band, so the list holds the two band names and no weights.
  files.validation_lists +=
      "DISMETH,1\nDISMETH,4\n"
      "NCC_CCUF,13\nNCC_CCUF,14\n"
      "PerWtBand,0001_2000\nPerWtBand,2001_9999\n";
  // These lists set the accepted ranges, 0 to 30 days and 22 to 42 weeks; an age of "400" is
  // therefore an error.
  for (int age = 0; age <= 30; ++age) files.validation_lists += "Age_days," + std::to_string(age) + "\n";
  for (int weeks = 22; weeks <= 42; ++weeks) {
    files.validation_lists += "GestLen," + std::to_string(weeks) + "\n";
  }
  // "52" is an accepted code although it has no rank and no trigger below, which lets a test send
  // a valid code that can never be dominant.
  for (const char* code : {"01", "03", "09", "11", "14", "52", "61", "62", "88", "99"}) {
    files.validation_lists += std::string("CCAC,") + code + "\n";
  }
  files.lists +=
      "NCCHier,01,100\nNCCHier,03,90\nNCCHier,62,85\nNCCHier,61,80\nNCCHier,09,70\n"
      "NCCHier,88,60\nNCCHier,11,50\nNCCHier,14,30\nNCCHier,99,0\n";
  // Codes share HRGs on purpose of the ranking: "01", "03" and "62" all give XA01Z. Where two
  // codes lead to the same HRG, only the code list, the position or the error code tells which one
  // was chosen.
  files.triggers +=
      "NCC1,CCAC,01,Always,XA01Z,,Always,\n"
      "NCC1,CCAC,03,Always,XA01Z,,Always,\n"
      "NCC1,CCAC,62,Always,XA01Z,,Always,UZ11\n"
      "NCC1,CCAC,61,Always,XA02Z,,Always,UZ21\n"
      "NCC1,CCAC,09,Always,XA02Z,,Always,\n"
      "NCC1,CCAC,88,Always,XA03Z,,Always,UZ05\n"
      "NCC1,CCAC,11,Always,XA03Z,,Always,\n"
      "NCC1,CCAC,14,Always,XA05Z,,Always,\n"
      "NCC1,CCAC,99,Always,XA05Z,,Always,\n";
  return files;
}

class NCCProcessorTest : public ::testing::Test {
 protected:
  void SetUp() override { Load(NccFiles()); }

  // Only keeps the result of loading, which InitialiseOrFail asserts before it initialises the
  // processor.
  void Load(const ReferenceFiles& files) {
    files.WriteTo(dir_);
    loaded_ = data_.Load(dir_.Prefix().c_str());
  }

  void InitialiseOrFail() {
    ASSERT_TRUE(loaded_) << data_.last_error().text;
    ASSERT_TRUE(ncc_.Initialise(data_)) << ncc_.InitialiseError();
  }

  // A valid day of a baby born at term, in unit "14", not the discharge day; `changes`
  // are set after these. A null `ccac` sends no "CCAC".
  static DataRecord MakeDay(const Codes* ccac, const Items& changes = {}) {
    // At 10 days, 40 weeks and 3.2 kg no "09" is added, and in unit "14", discharged alive nine
    // days later, no "01". Code "14" alone therefore gives XA05Z, which the tests use as the
    // unchanged result.
    DataRecord episode;
    episode.SetItem("CCDate", "20200301");
    episode.SetItem("DISDATE", "20200310");
    episode.SetItem("DISMETH", "1");
    episode.SetItem("NCC_CCUF", "14");
    episode.SetItem("Age_days", "10");
    episode.SetItem("GestLen", "40");
    episode.SetItem("PerWt", "3.2");
    // A null pointer leaves the list out altogether, which is a different input from an empty
    // list.
    if (ccac) episode.lists["CCAC"] = *ccac;
    for (const auto& [name, value] : changes) episode.SetItem(name, value);
    return episode;
  }

  // Groups a request of one day and returns it.
  const DataRecord& GroupOne(const Codes& ccac, const Items& changes = {}) {
    return GroupOne(MakeDay(&ccac, changes));
  }
  // By `method`, else the fixture's.
  const DataRecord& GroupOne(DataRecord episode, const IModeProcessor* method = nullptr) {
    // Only the episodes are replaced; the spell record is carried over from the call before.
    // References returned earlier no longer point to a valid record after this.
    spell_.episodes.clear();
    spell_.episodes.push_back(std::move(episode));
    // True is expected from either processor: for this method the one used while it is not
    // initialised also returns true, whereas for the outpatient method it returns false.
    EXPECT_TRUE((method != nullptr ? *method : ncc_).Group(spell_));
    return spell_.episodes.front();
  }

  static std::string ItemOr(const DataRecord& record, const std::string& name) {
    const std::string* value = record.FindItem(name);
    return value ? *value : "<absent>";
  }

  TempDir dir_;
  ReferenceData data_;
  bool loaded_ = false;
  NCCProcessor ncc_;
  SpellData spell_;
};

TEST_F(NCCProcessorTest, FixedAnswersAndFieldLists) {
  EXPECT_STREQ(ncc_.Code(), "NCC");
  EXPECT_STREQ(ncc_.Description(), "Neonatal Critical Care (NCC)");
  EXPECT_EQ(ncc_.MaxEpisodes(), 87);
  EXPECT_TRUE(ncc_.HideSpellOutput());
  EXPECT_TRUE(ncc_.InputEpisodeFields().empty());

  InitialiseOrFail();
  EXPECT_EQ(ncc_.InputEpisodeFields(),
            (FieldList{"PROCODET", "CCDate", "DISDATE", "NCC_CCUF", "Age_days", "DISMETH",
                       "GestLen", "PerWt", "CCAC"}));
  // "HRG" is the only output name, although grouping also sets items such as "GroupingMethodFlag",
  // "DomCC" and "PerWtBand" on the record.
  EXPECT_EQ(ncc_.OutputEpisodeFields(), FieldList{"HRG"});
  EXPECT_TRUE(ncc_.InputSpellFields().empty());
  EXPECT_TRUE(ncc_.OutputSpellFields().empty());
  EXPECT_TRUE(ncc_.InitialiseError().empty());
}

// The band counts thousandths of the weight: "2" is 2000 and ends the lower band, "2.001" is 2001
// and starts the upper one. A number outside 0.001 to 9.999 has no band and comes back as its own
// text, which validation then rejects. The function is static and needs no reference data, hence
// no fixture.
TEST(NCCWeightBandTest, ShortDecimalsAreBandedInSinglePrecision) {
  const struct {
    const char* weight;
    const char* band;
  } cases[] = {
      {"2", "0001_2000"},      {"2.000", "0001_2000"}, {"0.001", "0001_2000"},
      {".5", "0001_2000"},     {"2.", "0001_2000"},    {"2.001", "2001_9999"},
      {"9.999", "2001_9999"},  {"003", "2001_9999"},   {"10", "10"},
      {"0", "0"},              {"0.000", "0.000"},     {"999.999", "999.999"},
      // Four digits before or after the point, a second point, a sign or a blank: not a
      // short decimal, so the text itself.
      {"1234.5", "1234.5"},    {"1.2345", "1.2345"},   {"1.2.3", "1.2.3"},
      {"+1.5", "+1.5"},        {" 1.5", " 1.5"},       {"1,5", "1,5"},
      // Qualifies, but holds no number.
      {"", ""},                {".", "."},
  };
  for (const auto& c : cases) EXPECT_EQ(NCCProcessor::WeightBand(c.weight), c.band) << c.weight;
}

// Validation looks up the band but reports the error under "PerWt". For "10" no band exists,
// "PerWtBand" becomes "10", that is not in the list, and the error names "PerWt" with the value
// "10".
TEST_F(NCCProcessorTest, WeightBandIsValidatedAndReportedAsTheWeight) {
  InitialiseOrFail();
  const Codes codes = {"14"};
  struct Case {
    Items changes;
    std::string band;    // "PerWtBand" afterwards
    int error_code;      // of the one "PerWt" error; 0 for none
    std::string value;
  };
  const Case cases[] = {
      {{{"PerWt", "1.9"}}, "0001_2000", 0, ""},
      {{{"PerWt", "10"}}, "10", kMsgInvalid, "10"},
      {{{"PerWt", "1234.5"}}, "1234.5", kMsgInvalid, "1234.5"},
      {{{"PerWt", ""}}, "", kMsgBlank, ""},
      // A band sent with the request stays, whatever the weight says.
      {{{"PerWt", "1.5"}, {"PerWtBand", "2001_9999"}}, "2001_9999", 0, ""},
      {{{"PerWt", "99"}, {"PerWtBand", "2001_9999"}}, "2001_9999", 0, ""},
  };
  for (const Case& c : cases) {
    const DataRecord& episode = GroupOne(codes, c.changes);
    const std::string label = c.changes[0].second;
    EXPECT_EQ(ItemOr(episode, "PerWtBand"), c.band) << label;
    if (c.error_code == 0) {
      EXPECT_TRUE(episode.errors.empty()) << label;
      // Even 1.9 kg keeps XA05Z here, because low weight adds "09" only in the first days of life
      // and these days are at age 10.
      EXPECT_EQ(ItemOr(episode, "HRG"), "XA05Z") << label;
      continue;
    }
    ASSERT_EQ(episode.errors.size(), 1u) << label;
    EXPECT_EQ(episode.errors[0].field, "PerWt");
    EXPECT_EQ(episode.errors[0].value, c.value);
    EXPECT_EQ(episode.errors[0].code, c.error_code);
    EXPECT_EQ(ItemOr(episode, "HRG"), "UZ01Z");
    EXPECT_EQ(ItemOr(episode, "GroupingMethodFlag"), "U");
    EXPECT_FALSE(episode.valid);
    // Episode errors alone leave the spell valid.
    EXPECT_TRUE(spell_.spell.valid);
  }

  // Without a weight there is no band to derive: reported blank, and inserted empty.
  DataRecord unweighed = MakeDay(&codes);
  unweighed.items.erase("PerWt");
  const DataRecord& episode = GroupOne(std::move(unweighed));
  ASSERT_EQ(episode.errors.size(), 1u);
  EXPECT_EQ(episode.errors[0].field, "PerWt");
  EXPECT_EQ(episode.errors[0].code, kMsgBlank);
  EXPECT_EQ(ItemOr(episode, "PerWtBand"), "");
}

TEST_F(NCCProcessorTest, PrematureOrLowWeightDaysGetHighDependency) {
  InitialiseOrFail();
  struct Case {
    const char* age;
    const char* gestation;
    const char* weight;
    bool added;
  };
  // The rows stand on both sides of each limit: 35 weeks counts up to day 2, 34 weeks up to day 7,
  // and 33 weeks or less even at 30 days, the highest age accepted. Whatever the gestation, a
  // weight of up to 2 kg counts up to day 2.
  const Case cases[] = {
      {"2", "35", "3.2", true},   {"3", "35", "3.2", false},
      {"7", "34", "3.2", true},   {"8", "34", "3.2", false},
      {"30", "33", "3.2", true},  {"30", "22", "3.2", true},
      {"0", "40", "1.5", true},   {"2", "42", "2", true},
      {"3", "40", "1.5", false},  {"0", "40", "2.001", false},
  };
  for (const Case& c : cases) {
    const DataRecord& episode =
        GroupOne({"14"}, {{"Age_days", c.age}, {"GestLen", c.gestation}, {"PerWt", c.weight}});
    const std::string label =
        std::string(c.age) + " days, " + c.gestation + " weeks, " + c.weight + " kg";
    ASSERT_TRUE(episode.errors.empty()) << label;
    // The added code goes behind those sent. Its rank of 70 beats the 30 of "14", so the HRG moves
    // from XA05Z to XA02Z.
    EXPECT_EQ(episode.lists.at("CCAC"), c.added ? (Codes{"14", "09"}) : Codes{"14"}) << label;
    EXPECT_EQ(ItemOr(episode, "HRG"), c.added ? "XA02Z" : "XA05Z") << label;
  }
}

TEST_F(NCCProcessorTest, DeathAddsIntensiveCare) {
  InitialiseOrFail();
  struct Case {
    const char* label;
    Codes codes;
    Items changes;
    bool added;
  };
  // Two separate conditions add "01": discharge method "4" with the day equal to the discharge
  // date, 20200310, or unit "13" together with code "03". The other rows leave out one half of a
  // condition and must add nothing.
  const Case cases[] = {
      {"died on the discharge day", {"14"}, {{"DISMETH", "4"}, {"CCDate", "20200310"}}, true},
      {"died, not the discharge day", {"14"}, {{"DISMETH", "4"}}, false},
      {"discharged alive", {"14"}, {{"CCDate", "20200310"}}, false},
      {"unit 13 with 03", {"14", "03"}, {{"NCC_CCUF", "13"}}, true},
      {"another unit with 03", {"14", "03"}, {}, false},
  };
  for (const Case& c : cases) {
    const DataRecord& episode = GroupOne(c.codes, c.changes);
    ASSERT_TRUE(episode.errors.empty()) << c.label;
    Codes expected = c.codes;
    if (c.added) expected.push_back("01");
    // For the rows with "03" this is the check that matters: "03" and "01" both give XA01Z, so the
    // HRG cannot show whether "01" was added.
    EXPECT_EQ(episode.lists.at("CCAC"), expected) << c.label;
    const bool intensive = c.added || c.codes.size() > 1;  // "03" is intensive care too
    EXPECT_EQ(ItemOr(episode, "HRG"), intensive ? "XA01Z" : "XA05Z") << c.label;
  }
  // Unlike the paediatric method, a death off the discharge day is not recoded.
  EXPECT_EQ(ItemOr(GroupOne({"14"}, {{"DISMETH", "4"}}), "DISMETH"), "4");
}

TEST_F(NCCProcessorTest, OnlyADayWithoutCodesGetsNoDefinedActivity) {
  InitialiseOrFail();
  // Not sent, or sent empty: "99" first, then the other added codes.
  const Items all_added = {{"Age_days", "0"}, {"GestLen", "30"}, {"DISMETH", "4"},
                           {"CCDate", "20200310"}};
  const DataRecord& unsent = GroupOne(MakeDay(nullptr, all_added));
  // "09" comes from the 30 weeks at age 0 and "01" from the death on the discharge day.
  EXPECT_EQ(unsent.lists.at("CCAC"), (Codes{"99", "09", "01"}));
  EXPECT_EQ(GroupOne(Codes{}).lists.at("CCAC"), Codes{"99"});
  // Rank 0 is a rank here: "99" alone is dominant.
  EXPECT_EQ(ItemOr(spell_.episodes[0], "HRG"), "XA05Z");
  EXPECT_EQ(ItemOr(spell_.episodes[0], "DomCC"), "99");

  // A list of empty strings has elements, gets no "99" and finds no dominant code.
  const DataRecord& blanks = GroupOne(Codes{"", ""});
  EXPECT_EQ(blanks.lists.at("CCAC"), (Codes{"", ""}));
  // Without a dominant code no HRG is written at all, not even UZ01Z, and the day still counts as
  // valid.
  EXPECT_EQ(ItemOr(blanks, "HRG"), "<absent>");
  EXPECT_TRUE(blanks.valid);
  // Codes outside the hierarchy are skipped.
  EXPECT_EQ(ItemOr(GroupOne(Codes{"52", "11"}), "GateTriggerPos"), "1");
}

TEST_F(NCCProcessorTest, InappropriateCodesAreErrorsAtTheirPosition) {
  InitialiseOrFail();
  struct Case {
    Codes codes;
    int code;
    std::string index;
    std::string value;
  };
  // The index counts from 0 and includes blank entries, so "61" behind "14" and "" is at 2. Only
  // the dominant code is judged: in the second row "62" with rank 85 beats "61" with 80, and "61"
  // causes no error of its own.
  const Case cases[] = {
      {{"14", "", "61"}, kMsgUZ21, "2", "61"},
      {{"61", "62"}, kMsgUZ11, "1", "62"},
  };
  for (const Case& c : cases) {
    const DataRecord& episode = GroupOne(c.codes);
    ASSERT_EQ(episode.errors.size(), 1u) << c.value;
    const GroupingError& error = episode.errors[0];
    EXPECT_EQ(error.field, "CCAC");
    EXPECT_EQ(error.value, c.value);
    EXPECT_EQ(error.index, c.index);
    EXPECT_EQ(error.code, c.code);
    EXPECT_EQ(error.section, kSectionEpisode);
    EXPECT_EQ(ItemOr(episode, "HRG"), "UZ01Z");
    EXPECT_EQ(ItemOr(episode, "GroupingMethodFlag"), "U");
    EXPECT_FALSE(episode.valid);
    EXPECT_TRUE(spell_.spell.valid);
  }
  EXPECT_EQ(MessageText(kMsgUZ21), "UZ21 - CCAC Inappropriate for NCC");

  // Any other error code is only recorded; the day keeps its HRG.
  const DataRecord& episode = GroupOne(Codes{"88", "11"});
  EXPECT_TRUE(episode.errors.empty());
  EXPECT_EQ(ItemOr(episode, "HRG"), "XA03Z");
  // "88" and "11" both lead to XA03Z; the recorded "UZ05" shows that "88", with rank 60 against
  // 50, was the one looked up.
  EXPECT_EQ(ItemOr(episode, "HRG_ERROR"), "UZ05");
  EXPECT_EQ(ItemOr(episode, "GroupingMethodFlag"), "<absent>");
}

TEST_F(NCCProcessorTest, InvalidDayGetsNoAddedCodesButKeepsItsBand) {
  InitialiseOrFail();
  const DataRecord& episode =
      GroupOne(Codes{}, {{"CCDate", ""}, {"PerWt", "1.5"}, {"Age_days", "400"}});
  // Validation does not stop at the first error: the blank date and the age are both reported, in
  // the order of the input fields.
  ASSERT_EQ(episode.errors.size(), 2u);
  EXPECT_EQ(episode.errors[0].field, "CCDate");
  EXPECT_EQ(episode.errors[0].code, kMsgBlank);
  EXPECT_EQ(episode.errors[1].field, "Age_days");
  // The error keeps the value as sent, while the item itself is overwritten with "0" below.
  EXPECT_EQ(episode.errors[1].value, "400");
  EXPECT_EQ(ItemOr(episode, "Age_days"), "0");  // replaced
  // An empty list would get "99", and 1.5 kg at the replaced age of 0 days would get "09"; neither
  // is added, because the day has already failed.
  EXPECT_EQ(episode.lists.at("CCAC"), Codes{});
  // The band is there although the day failed, since it has to be derived before validation can
  // check it.
  EXPECT_EQ(ItemOr(episode, "PerWtBand"), "0001_2000");
  EXPECT_EQ(ItemOr(episode, "DomCC"), "<absent>");
  EXPECT_EQ(ItemOr(episode, "HRG"), "UZ01Z");
  EXPECT_EQ(ItemOr(episode, "GroupingMethodFlag"), "U");
  EXPECT_FALSE(episode.valid);
  EXPECT_TRUE(spell_.spell.valid);
}

TEST_F(NCCProcessorTest, SpellValidityFollowsOnlyTheSpellsOwnErrors) {
  InitialiseOrFail();
  SpellData empty;
  EXPECT_TRUE(ncc_.Group(empty));
  // A request without days is valid here, while the outpatient method calls a spell without
  // episodes invalid.
  EXPECT_TRUE(empty.spell.valid);

  SpellData spell;
  // This error is set before grouping. It must survive Group and make the spell invalid, without
  // touching the valid day inside it.
  spell.spell.errors.push_back(GroupingError::Make("Id", "", kMsgBlank, kSectionSpell));
  const Codes codes = {"14"};
  spell.episodes.push_back(MakeDay(&codes));
  EXPECT_TRUE(ncc_.Group(spell));
  EXPECT_TRUE(spell.episodes[0].valid);
  EXPECT_FALSE(spell.spell.valid);
}

TEST_F(NCCProcessorTest, NotInitialisedFailsEveryRecordWithTheFlag) {
  // What the preparation installs for the method while it is not initialised: never
  // initialised, or initialised by an earlier preparation.
  for (bool reset : {false, true}) {
    // The two processors differ only in whether they still answer the field names; the grouping
    // result must be the same for both.
    const NotInitialisedProcessor idle(ncc_.definition(), /*with_field_lists=*/reset);
    if (reset) {
      EXPECT_EQ(idle.OutputEpisodeFields(), FieldList{"HRG"});  // the names stay
    }
    const Codes codes{"14"};
    const DataRecord& episode = GroupOne(MakeDay(&codes), &idle);
    EXPECT_FALSE(episode.valid);
    EXPECT_EQ(ItemOr(episode, "HRG"), "UZ01Z");
    EXPECT_EQ(ItemOr(episode, "GroupingMethodFlag"), "U");
    EXPECT_EQ(ItemOr(episode, "PerWtBand"), "<absent>");  // nothing ran
    // The day is marked failed by its HRG, flag and validity alone, with no error entry to explain
    // it.
    EXPECT_TRUE(episode.errors.empty());
    EXPECT_FALSE(spell_.spell.valid);
  }
}

TEST_F(NCCProcessorTest, MissingListsOrTriggersFailInitialise) {
  struct Case {
    ReferenceFiles files;
    std::string error;
  };
  ReferenceFiles no_approach = NccFiles();
  // The lists are replaced here, not extended, so that only "Approach" is left out; "NCCHier"
  // stays, and the message cannot be about it.
  no_approach.lists = "Site,Z94,3\nA01List,A01,1\nNCCHier,14,30\n";
  ReferenceFiles no_hierarchy = NccFiles();
  no_hierarchy.lists = "Approach,Y50,2\nSite,Z94,3\nA01List,A01,1\nPCCHier,14,30\n";
  ReferenceFiles no_field = NccFiles();
  // The stage exists but only under "CCAC2", so the message names the trigger field and not the
  // stage.
  no_field.triggers = std::string(ReferenceFiles::kTriggersHeader) +
                      "NCC1,CCAC2,14,Always,XA05Z,,Always,\n";
  const Case cases[] = {
      {no_approach, "list \"Approach\" not found"},
      {no_hierarchy, "list \"NCCHier\" not found"},
      {no_field, "stage \"NCC1\" trigger field \"CCAC\" not found"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    c.files.WriteTo(dir);
    ReferenceData data;
    // The reduced files must still load, so that the failure below can come only from Initialise.
    ASSERT_TRUE(data.Load(dir.Prefix().c_str())) << data.last_error().text;
    NCCProcessor ncc;
    EXPECT_FALSE(ncc.Initialise(data));
    EXPECT_EQ(ncc.InitialiseError(), c.error);
    // The preparation then installs the method not initialised.
    const NotInitialisedProcessor stand_in(ncc.definition(), false);
    const Codes codes{"14"};
    EXPECT_EQ(ItemOr(GroupOne(MakeDay(&codes), &stand_in), "HRG"), "UZ01Z");
  }
  // The fixture's processor has its own complete data, so the failed attempts above have no effect
  // on it and it groups as usual.
  ASSERT_TRUE(ncc_.Initialise(data_));
  EXPECT_TRUE(ncc_.InitialiseError().empty());
  EXPECT_EQ(ItemOr(GroupOne(Codes{"14"}), "HRG"), "XA05Z");
}

}  // namespace
}  // namespace velmar
