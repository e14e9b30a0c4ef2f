/*
 * Checks emergency medicine grouping from the validation of an attendance to its HRG. After
 * validation a missing investigation or treatment side is filled in, and each investigation is
 * tried with each treatment under a key such as "I 05+T 12". The lowest HRG by unsigned bytes
 * wins, and its pair goes to the spell record as PINV and PTRE. A patient group entry may then
 * replace the HRG, but only if a pairing was found. The fixture loads a small reference set and
 * initialises the processor; the last tests cover processors that are not initialised.
 */
#include "modes/em/em_processor.h"

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "modes/not_initialised.h"
#include "record/trace.h"
#include "refdata/reference_data.h"
#include "support/reference_fixture.h"

namespace velmar {
namespace {

using testing::ReferenceFiles;
using testing::TempDir;
using Codes = std::vector<std::string>;

// "field|value|index|code|section" per error.
std::vector<std::string> Describe(const std::vector<GroupingError>& errors) {
  // "Invest|88|1|3|0" reads as code 88 at position 1 of Invest, error 3, section 0. The index
  // stays empty for a single item such as Age.
  std::vector<std::string> out;
  for (const GroupingError& e : errors) {
    out.push_back(e.field + "|" + e.value + "|" + e.index + "|" + std::to_string(e.code) +
                  "|" + std::to_string(e.section));
  }
  return out;
}

// A small EM reference set. Pairings and their HRGs are chosen so that the order in which
// they are tried differs from the order of their HRGs; "VB04" is a proper beginning of
// "VB04Z", and "\xC3B01Z" sorts after every "VB" code only when bytes are unsigned.
ReferenceFiles EmFiles() {
  ReferenceFiles files = ReferenceFiles::Minimal();
  // Age 200, investigation 88 and treatment 77 are left out, and the error tests rely on that. 24
  // and 99 must be listed because one pairing case sends them.
  files.validation_lists =
      "Invest,01\nInvest,02\nInvest,05\nInvest,06\nInvest,07\nInvest,24\n"
      "Treat,01\nTreat,12\nTreat,99\n"
      "Age,5\nAge,34\nAge,80\n"
      "AEPatGroup,10\nAEPatGroup,70\nAEPatGroup,80\n";
  // Only age 5 satisfies the rule Child, so entries guarded by it fail for the default age of 34.
  files.lists += "ChildAges,5,1\n";
  files.rule_defs += "Child,DataItemInList,Age,1,1,,ChildAges\n";
  // Patient group 10 has two entries, and the UZ01Z one must stay first: it shows that the VB01Z
  // after it is not taken instead. The literal with \xC3 is split because a hex escape would
  // otherwise swallow the B01 that follows.
  files.triggers = std::string(ReferenceFiles::kTriggersHeader) +
                   "EM,Combination,I 01+T 01,Always,VB09Z,,Always,\n"
                   "EM,Combination,I 05+T 01,Always,VB03Z,,Always,\n"
                   "EM,Combination,I 05+T 12,Always,VB02Z,,Always,\n"
                   "EM,Combination,I 05+T 99,Always,VB07Z,,Always,\n"
                   "EM,Combination,I 24+T 01,Always,VB11Z,,Always,\n"
                   "EM,Combination,I 02+T 01,Always,VB05Z,,Always,\n"
                   "EM,Combination,I 01+T 12,Always,VB05Z,,Always,\n"
                   "EM,Combination,I 02+T 12,Child,VB08Z,,Always,\n"
                   "EM,Combination,I 06+T 01,Always,VB04,,Always,\n"
                   "EM,Combination,I 06+T 12,Always,VB04Z,,Always,\n"
                   "EM,Combination,I 07+T 01,Always,\xC3" "B01Z,,Always,\n"
                   "EM,Combination,I 07+T 12,Always,VB10Z,,Always,\n"
                   "EM,AEPatGroup,70,Always,VB11Z,,Always,\n"
                   "EM,AEPatGroup,10,Always,UZ01Z,,Always,\n"
                   "EM,AEPatGroup,10,Always,VB01Z,,Always,\n"
                   "EM,AEPatGroup,80,Child,VB01Z,,Always,\n";
  return files;
}

// The defaults let a test name only the fields it cares about. The code lists are held by pointer,
// so they must outlive the call; a pointer to an empty list means sent but empty, which differs
// from nullptr.
struct Attendance {
  const char* age = "34";
  const char* pat_group = nullptr;  // nullptr: not sent
  const Codes* invest = nullptr;    // nullptr: not sent
  const Codes* treat = nullptr;
};

DataRecord MakeEpisode(const Attendance& a) {
  DataRecord r;
  r.items["Age"] = a.age;
  // The key is created only for what was sent, so the processor sees a truly absent item or list.
  if (a.pat_group != nullptr) r.items["AEPatGroup"] = a.pat_group;
  if (a.invest != nullptr) r.lists["Invest"] = *a.invest;
  if (a.treat != nullptr) r.lists["Treat"] = *a.treat;
  return r;
}

class EMProcessorTest : public ::testing::Test {
 protected:
  void Load(const ReferenceFiles& files) {
    files.WriteTo(dir_);
    ASSERT_TRUE(data_.Load(dir_.Prefix().c_str())) << data_.last_error().text;
  }
  void SetUp() override {
    Load(EmFiles());
    ASSERT_TRUE(em_.Initialise(data_)) << em_.InitialiseError();
  }

  // Groups one attendance; the spell record's items hold "PINV"/"PTRE".
  void GroupOne(const Attendance& a) {
    // This appends, while episode() reads the first record. A test that calls it in a loop must
    // clear the episodes before each round, or it would look at the result of an earlier case.
    spell_.episodes.push_back(MakeEpisode(a));
    ASSERT_TRUE(em_.Group(spell_));
  }
  DataRecord& episode() { return spell_.episodes.front(); }
  std::string SpellItem(const char* name) {
    const std::string* v = spell_.spell.FindItem(name);
    return v == nullptr ? "<absent>" : *v;
  }

  TempDir dir_;
  ReferenceData data_;
  EMProcessor em_;
  SpellData spell_;
};

TEST_F(EMProcessorTest, FixedAnswersAndFieldLists) {
  EXPECT_STREQ(em_.Code(), "EM");
  EXPECT_STREQ(em_.Description(), "Emergency Medicine (EM)");
  EXPECT_EQ(em_.MaxEpisodes(), 1);
  EXPECT_TRUE(em_.HideSpellOutput());
  EXPECT_EQ(em_.InputEpisodeFields(), (FieldList{"Age", "AEPatGroup", "Invest", "Treat"}));
  EXPECT_EQ(em_.OutputEpisodeFields(), FieldList{"HRG"});
  // PINV and PTRE are written to the spell record but not declared as output fields.
  EXPECT_TRUE(em_.InputSpellFields().empty());
  EXPECT_TRUE(em_.OutputSpellFields().empty());
  EXPECT_TRUE(em_.InitialiseError().empty());
}

TEST_F(EMProcessorTest, OnePairingGivesItsHrgAndNamesItOnTheSpell) {
  const Codes invest{"05"}, treat{"12"};
  // The key "I 05+T 12" has one entry, which gives VB02Z.
  GroupOne({.invest = &invest, .treat = &treat});
  EXPECT_EQ(episode().items["HRG"], "VB02Z");
  EXPECT_TRUE(episode().valid);
  EXPECT_TRUE(episode().errors.empty());
  EXPECT_TRUE(spell_.spell.valid);
  EXPECT_EQ(SpellItem("PINV"), "05");
  EXPECT_EQ(SpellItem("PTRE"), "12");
  EXPECT_FALSE(episode().items.contains("PINV"));  // spell items, not the episode's
}

TEST_F(EMProcessorTest, LowestHrgByteWiseWinsWhateverThePairingOrder) {
  struct Case {
    const char* label;
    Codes invest, treat;
    const char* hrg;
    const char* pinv;
    const char* ptre;
  };
  // In the first case I 01+T 01 gives VB09Z, then I 05+T 01 gives the lower VB03Z and replaces it;
  // in the second, VB09Z comes later and changes nothing. Treatments run inside investigations, so
  // for 01, 02 with 12, 01 the first VB05Z found is I 01+T 12.
  const Case cases[] = {
      {"lower found second", {"01", "05"}, {"01"}, "VB03Z", "05", "01"},
      {"lower found first", {"05", "01"}, {"01"}, "VB03Z", "05", "01"},
      {"proper beginning is smaller, found second", {"06"}, {"12", "01"}, "VB04", "06", "01"},
      {"proper beginning is smaller, found first", {"06"}, {"01", "12"}, "VB04", "06", "01"},
      {"high byte sorts last, found first", {"07"}, {"01", "12"}, "VB10Z", "07", "12"},
      {"high byte sorts last, found second", {"07"}, {"12", "01"}, "VB10Z", "07", "12"},
      // Pairings tried I02+T12 (rule fails for an adult), I02+T01 VB05Z, I01+T12 VB05Z,
      // I01+T01 VB09Z: the first of the equal lowest names the pairing.
      {"tie goes to investigation-major first", {"02", "01"}, {"12", "01"}, "VB05Z", "02", "01"},
      {"tie, investigations swapped", {"01", "02"}, {"12", "01"}, "VB05Z", "01", "12"},
      {"unmatched codes are passed over", {"24", "05", "02"}, {"99", "12"}, "VB02Z", "05", "12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    spell_.episodes.clear();
    // PINV and PTRE from the case before would otherwise still be there and could hide a missing
    // write.
    spell_.spell = DataRecord();
    GroupOne({.invest = &c.invest, .treat = &c.treat});
    EXPECT_EQ(episode().items["HRG"], c.hrg);
    EXPECT_EQ(SpellItem("PINV"), c.pinv);
    EXPECT_EQ(SpellItem("PTRE"), c.ptre);
    EXPECT_TRUE(episode().valid);

    // Traced, the spell's items are written at each better pairing; they end the same.
    SpellData traced;
    traced.episodes.push_back(MakeEpisode({.invest = &c.invest, .treat = &c.treat}));
    Trace trace;
    trace.Attach(traced);
    ASSERT_TRUE(em_.Group(traced));
    trace.Finish();
    EXPECT_EQ(traced.spell.items, spell_.spell.items);
    EXPECT_EQ(traced.episodes.front().items, episode().items);
    // Proves that the trace really recorded the run; without it, two untraced runs would compare
    // equal as well.
    EXPECT_NE(trace.Text().find("\"PINV\""), std::string_view::npos);
  }
}

TEST(EMProcessorByteLess, ComparesUnsignedBytesAndPrefixes) {
  EXPECT_TRUE(EMProcessor::ByteLess("VB04", "VB04Z"));
  EXPECT_FALSE(EMProcessor::ByteLess("VB04Z", "VB04"));
  // The byte C3 is 195 unsigned but -61 as a signed char, which would put it before "V" (86).
  EXPECT_TRUE(EMProcessor::ByteLess("VB10Z", "\xC3" "B01Z"));
  // Equal codes are not less than each other, which is why the first of two equal pairings keeps
  // its place.
  EXPECT_FALSE(EMProcessor::ByteLess("VB05Z", "VB05Z"));
}

TEST_F(EMProcessorTest, MissingSideIsFilledInBeforePairing) {
  struct Case {
    const char* label;
    const Codes* invest;
    const Codes* treat;
    Codes invest_after, treat_after;
    const char* hrg;
  };
  const Codes only_treat{"01"}, only_invest{"05"}, none{};
  // The filled-in code is written into the episode's own list, and the pairing then uses it: 24
  // with treatment 01 finds VB11Z, investigation 05 with 99 finds VB07Z. An absent list and an
  // empty one are treated alike.
  const Case cases[] = {
      {"treatments only: I 24", nullptr, &only_treat, {"24"}, {"01"}, "VB11Z"},
      {"treatments only, empty investigations", &none, &only_treat, {"24"}, {"01"}, "VB11Z"},
      {"investigations only: T 99", &only_invest, nullptr, {"05"}, {"99"}, "VB07Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    spell_.episodes.clear();
    GroupOne({.invest = c.invest, .treat = c.treat});
    EXPECT_EQ(episode().lists["Invest"], c.invest_after);
    EXPECT_EQ(episode().lists["Treat"], c.treat_after);
    EXPECT_EQ(episode().items["HRG"], c.hrg);
    EXPECT_TRUE(episode().errors.empty());
    EXPECT_TRUE(spell_.spell.valid);
  }
}

TEST_F(EMProcessorTest, NeitherInvestigationsNorTreatmentsIsTwiceBlank) {
  const Codes none{};
  for (bool sent : {false, true}) {
    SCOPED_TRACE(sent ? "sent empty" : "not sent");
    spell_.episodes.clear();
    GroupOne({.invest = sent ? &none : nullptr, .treat = sent ? &none : nullptr});
    // Both sides are reported, each as blank (2) at index 0, instead of stopping at the first.
    EXPECT_EQ(Describe(episode().errors),
              (std::vector<std::string>{"Invest||0|2|0", "Treat||0|2|0"}));
    EXPECT_EQ(episode().items["HRG"], "UZ01Z");
    EXPECT_FALSE(episode().valid);
    EXPECT_FALSE(spell_.spell.valid);
    // The list exists afterwards even if it was not sent. This asks with contains because
    // operator[] would create the list itself.
    EXPECT_TRUE(episode().lists.contains("Invest"));
    EXPECT_TRUE(episode().lists["Treat"].empty());  // no fill-in
  }
}

TEST_F(EMProcessorTest, NoMatchingPairingIsUz01WithoutAnError) {
  const Codes invest{"02"}, treat{"12"};  // entry only for children
  GroupOne({.invest = &invest, .treat = &treat});
  EXPECT_EQ(episode().items["HRG"], "UZ01Z");
  EXPECT_TRUE(episode().errors.empty());
  // The episode is not valid although it has no error, so a caller cannot tell success from an
  // empty error list.
  EXPECT_FALSE(episode().valid);
  EXPECT_FALSE(spell_.spell.valid);
  EXPECT_EQ(SpellItem("PINV"), "<absent>");
}

TEST_F(EMProcessorTest, EntryRulesReadTheEpisode) {
  const Codes invest{"02"}, treat{"12"};
  // Age 5 is in ChildAges, so the entry for I 02+T 12 that fails at age 34 now answers.
  GroupOne({.age = "5", .invest = &invest, .treat = &treat});
  EXPECT_EQ(episode().items["HRG"], "VB08Z");
  EXPECT_TRUE(spell_.spell.valid);
}

TEST_F(EMProcessorTest, ValidatorErrorsStopThePairing) {
  struct Case {
    const char* label;
    const char* age;
    Codes invest, treat;
    std::vector<std::string> errors;
  };
  // Each record still holds 05 and 12, which would pair to VB02Z, so UZ01Z shows that one
  // validation error is enough to prevent the grouping.
  const Case cases[] = {
      {"age blank", "", {"05"}, {"12"}, {"Age|||2|0"}},
      {"age not listed", "200", {"05"}, {"12"}, {"Age|200||3|0"}},
      {"investigation not listed", "34", {"05", "88"}, {"12"}, {"Invest|88|1|3|0"}},
      {"treatment not listed", "34", {"05"}, {"12", "77"}, {"Treat|77|1|3|0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    spell_.episodes.clear();
    spell_.spell = DataRecord();
    GroupOne({.age = c.age, .invest = &c.invest, .treat = &c.treat});
    EXPECT_EQ(Describe(episode().errors), c.errors);
    EXPECT_EQ(episode().items["HRG"], "UZ01Z");
    EXPECT_FALSE(episode().valid);
    EXPECT_FALSE(spell_.spell.valid);
    EXPECT_EQ(SpellItem("PINV"), "<absent>");
  }
}

TEST_F(EMProcessorTest, PatientGroupOverride) {
  struct Case {
    const char* label;
    const char* age;
    const char* pat_group;
    const char* hrg;
  };
  // The pairing I 05+T 01 gives VB03Z in each case. Group 70 replaces it with VB11Z although that
  // is higher, since the lowest-HRG rule applies among pairings only. Group 80 depends on the rule
  // Child and so on the age.
  const Case cases[] = {
      {"replaces although it sorts after", "34", "70", "VB11Z"},
      {"an entry of UZ01Z never replaces", "34", "10", "VB03Z"},
      {"its rule does not hold", "34", "80", "VB03Z"},
      {"its rule holds", "5", "80", "VB01Z"},
      {"not sent", "34", nullptr, "VB03Z"},
  };
  const Codes invest{"05"}, treat{"01"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    spell_.episodes.clear();
    GroupOne({.age = c.age, .pat_group = c.pat_group, .invest = &invest, .treat = &treat});
    EXPECT_EQ(episode().items["HRG"], c.hrg);
    EXPECT_TRUE(episode().valid);
    EXPECT_EQ(SpellItem("PINV"), "05");  // the pairing's, also after an override
    EXPECT_EQ(SpellItem("PTRE"), "01");
  }
}

TEST_F(EMProcessorTest, OverrideNeverRescuesAnAttendanceWithoutPairing) {
  const Codes invest{"02"}, treat{"12"};
  // Group 70 would give VB11Z, but the entry for I 02+T 12 fails for an adult and there is no
  // pairing HRG to replace.
  GroupOne({.pat_group = "70", .invest = &invest, .treat = &treat});
  EXPECT_EQ(episode().items["HRG"], "UZ01Z");
  EXPECT_FALSE(spell_.spell.valid);
}

TEST_F(EMProcessorTest, RequestWithoutEpisodesIsValid) {
  // With no episode to fail, the spell stays valid.
  ASSERT_TRUE(em_.Group(spell_));
  EXPECT_TRUE(spell_.spell.valid);
  EXPECT_TRUE(spell_.spell.errors.empty());
}

TEST_F(EMProcessorTest, OneFailedEpisodeMakesTheSpellNotValid) {
  const Codes good_i{"05"}, good_t{"12"}, bad_t{"77"};
  spell_.episodes.push_back(MakeEpisode({.invest = &good_i, .treat = &good_t}));
  // Treatment 77 is not listed, so only this episode fails. Group handles both records although
  // MaxEpisodes answers 1, and the first keeps its HRG while the spell as a whole becomes not
  // valid.
  spell_.episodes.push_back(MakeEpisode({.invest = &good_i, .treat = &bad_t}));
  ASSERT_TRUE(em_.Group(spell_));
  EXPECT_TRUE(spell_.episodes[0].valid);
  EXPECT_EQ(spell_.episodes[0].items["HRG"], "VB02Z");
  EXPECT_FALSE(spell_.episodes[1].valid);
  EXPECT_FALSE(spell_.spell.valid);
}

// Groups one good attendance with what the preparation installs for a method that is not
// initialised.
void ExpectNotInitialised(const EMProcessor& method) {
  // Only the definition is taken from the method; its own Group is not called.
  const NotInitialisedProcessor em(method.definition(), /*with_field_lists=*/false);
  const Codes invest{"05"}, treat{"12"};
  SpellData spell;
  spell.episodes.push_back(MakeEpisode({.invest = &invest, .treat = &treat}));
  // Group answers true here as well. The failure shows in the valid flags and in UZ01Z, where this
  // attendance would otherwise get VB02Z.
  ASSERT_TRUE(em.Group(spell));
  EXPECT_FALSE(spell.spell.valid);
  EXPECT_FALSE(spell.episodes[0].valid);
  EXPECT_EQ(spell.episodes[0].items["HRG"], "UZ01Z");
  EXPECT_FALSE(spell.spell.items.contains("PINV"));
  EXPECT_EQ(spell.episodes[0].lists["Treat"], treat);  // nothing ran
}

TEST(EMProcessorNotInitialised, NeverInitialisedFailsItsRecords) {
  EMProcessor em;
  ExpectNotInitialised(em);
}

TEST_F(EMProcessorTest, InitialisedOnGoodTablesGroupsTheSameAttendance) {
  // The same codes as in ExpectNotInitialised, to show that the UZ01Z there is not caused by the
  // attendance.
  const Codes invest{"05"}, treat{"12"};
  GroupOne({.invest = &invest, .treat = &treat});
  EXPECT_EQ(episode().items["HRG"], "VB02Z");
}

TEST_F(EMProcessorTest, InitialiseFailsOnAMissingBindingAndLeavesNothingBound) {
  struct Case {
    const char* label;
    void (*change)(ReferenceFiles&);
    const char* error;
  };
  // Each case takes away one thing that Initialise has to find. The list cases replace the whole
  // table, so ChildAges, which the rule Child names, has to be written again.
  const Case cases[] = {
      {"no stage",
       [](ReferenceFiles& f) { f.triggers = ReferenceFiles::Minimal().triggers; },
       "stage \"EM\" not found"},
      {"no combinations",
       [](ReferenceFiles& f) {
         // The stage still exists through its patient group entry, so the error names the trigger
         // field and not the stage.
         f.triggers = std::string(ReferenceFiles::kTriggersHeader) +
                      "EM,AEPatGroup,70,Always,VB11Z,,Always,\n";
       },
       "stage \"EM\" trigger field \"Combination\" not found"},
      {"no patient groups",
       [](ReferenceFiles& f) {
         f.triggers = std::string(ReferenceFiles::kTriggersHeader) +
                      "EM,Combination,I 05+T 12,Always,VB02Z,,Always,\n";
       },
       "stage \"EM\" trigger field \"AEPatGroup\" not found"},
      {"no approach list",
       [](ReferenceFiles& f) { f.lists = "Site,Z94,3\nA01List,A01,1\nChildAges,5,1\n"; },
       "list \"Approach\" not found"},
      {"no site list",
       [](ReferenceFiles& f) { f.lists = "Approach,Y50,2\nA01List,A01,1\nChildAges,5,1\n"; },
       "list \"Site\" not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Files, directory, data and processor are new for each case, so no binding can carry over
    // from the one before.
    ReferenceFiles files = EmFiles();
    c.change(files);
    TempDir dir;
    files.WriteTo(dir);
    ReferenceData data;
    // Loading succeeds with the table incomplete; it is Initialise that notices what is missing.
    ASSERT_TRUE(data.Load(dir.Prefix().c_str())) << data.last_error().text;
    EMProcessor em;
    EXPECT_FALSE(em.Initialise(data));
    EXPECT_EQ(em.InitialiseError(), c.error);
    ExpectNotInitialised(em);
  }
}

}  // namespace
}  // namespace velmar
