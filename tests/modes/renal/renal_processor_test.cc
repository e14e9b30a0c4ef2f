#include "modes/renal/renal_processor.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "modes/not_initialised.h"
#include "record/grouping_error.h"
#include "refdata/reference_data.h"
#include "support/enciphered_files.h"
#include "support/reference_fixture.h"

namespace velmar {
namespace {

using testing::ReferenceFiles;
using testing::TempDir;
using Items = std::initializer_list<std::pair<const char*, const char*>>;
using Values = std::vector<std::string>;

// Dialysis modalities: "HD" leads to LD03A when the first status of "RenalBBV" (HCV) is
// positive, to LD02A at home, else LD01A; "PD" to LD05A; "XX" to an entry with second code
// "UZ14"; "UA" to an error HRG without it; "NOENT" has no entries; "BAD" has an entry but
// is not an allowed modality.
ReferenceFiles RenalFiles() {
  ReferenceFiles files = ReferenceFiles::Minimal();
  // Values left out here are what the failure cases rely on: "130" is not a listed age, "XYZ" not
  // an access code, and "BAD" not a modality although it has a trigger entry below.
  files.validation_lists +=
      "Age,5\nAge,45\nAge,70\n"
      "RenalMod,HD\nRenalMod,PD\nRenalMod,XX\nRenalMod,UA\nRenalMod,NOENT\n"
      "RenalSite,HOSP\nRenalSite,HOME\n"
      "RenalAccess,AVF\nRenalAccess,CVC\n"
      "RenalBBV,POS\nRenalBBV,NEG\nRenalBBV,UNK\n";
  files.lists += "RenalHome,HOME,1\nBBVPos,POS,1\n";
  files.rule_defs +=
      "RNHome,DataItemInList,RenalSite,1,1,0,RenalHome\n"
      "RNHcvPos,DataItemInList,RenalBBV,1,1,0,BBVPos\n";
  // The order of the "HD" rows matters because the first match wins. A record with HCV "POS" at
  // "HOME" satisfies all three and must get LD03A, so the "Always" row has to stay last.
  files.triggers +=
      "Renal,RenalMod,HD,RNHcvPos,LD03A,,Always,\n"
      "Renal,RenalMod,HD,RNHome,LD02A,,Always,\n"
      "Renal,RenalMod,HD,Always,LD01A,,Always,\n"
      "Renal,RenalMod,PD,Always,LD05A,,Always,\n"
      "Renal,RenalMod,XX,Always,UZ01Z,,Always,UZ14\n"
      "Renal,RenalMod,UA,Always,UZ01Z,,Always,UZ01\n"
      "Renal,RenalMod,BAD,Always,LD01A,,Always,\n";
  return files;
}

DataRecord Episode(Items items) {
  DataRecord record;
  for (const auto& [name, value] : items) record.items[name] = value;
  return record;
}

// A complete, valid haemodialysis record in hospital; `changes` override or add items.
DataRecord Dialysis(Items changes = {}) {
  DataRecord record = Episode({{"RenalMod", "HD"}, {"RenalSite", "HOSP"},
                               {"RenalAccess", "AVF"}, {"HBV", "NEG"}, {"HCV", "NEG"},
                               {"HIV", "NEG"}, {"Age", "45"}});
  // Applied after the defaults so that a change wins. An empty value leaves the item present but
  // blank; to leave an item out altogether, build the record with Episode instead.
  for (const auto& [name, value] : changes) record.items[name] = value;
  return record;
}

// Tests load reference data, initialise the processor from it, then group. Members are destroyed
// in reverse order, so the processor goes before the reference data it was initialised from.
class RenalProcessorTest : public ::testing::Test {
 protected:
  // Loads `files` into a fresh ReferenceData; the load itself must succeed.
  void Load(const ReferenceFiles& files) {
    dir_ = std::make_unique<TempDir>();
    files.WriteTo(*dir_);
    data_ = std::make_unique<ReferenceData>();
    // A failed ASSERT returns from this function only, and needs it to return void; the caller
    // carries on.
    ASSERT_TRUE(data_->Load(dir_->Prefix().c_str())) << data_->last_error().text;
  }

  void Initialised() {
    Load(RenalFiles());
    ASSERT_TRUE(renal_.Initialise(*data_)) << renal_.InitialiseError();
  }

  // Groups one request holding `episodes`; the result of Group must be true.
  void GroupEpisodes(std::vector<DataRecord> episodes) {
    // Replaces the episodes but not the spell record, whose valid flag and errors stay from an
    // earlier call. Tests that expect the flag to be cleared therefore set it to true first.
    spell_.episodes = std::move(episodes);
    ASSERT_TRUE(renal_.Group(spell_));
  }

  // Not const, because items[...] and lists[...] insert an empty entry when the name is missing.
  // Use FindItem where absence itself is being tested.
  DataRecord& Only() { return spell_.episodes.at(0); }

  std::unique_ptr<TempDir> dir_;
  std::unique_ptr<ReferenceData> data_;
  RenalProcessor renal_;
  SpellData spell_;
};

void Erase(std::string& text, const std::string& record) {
  const std::size_t at = text.find(record);
  // Stops a case from passing on undamaged files if the minimal reference text ever changes.
  ASSERT_NE(at, std::string::npos) << record;
  text.erase(at, record.size());
}

// What the preparation installs for `method` while it is not initialised, given a request:
// never initialised, or (`earlier`) initialised by an earlier preparation.
void ExpectNotInitialisedAnswer(const RenalProcessor& method, bool earlier = false) {
  const NotInitialisedProcessor renal(method.definition(), /*with_field_lists=*/earlier);
  SpellData spell;
  // Starts as true so that the false expected below can only come from Group.
  spell.spell.valid = true;
  spell.episodes.push_back(Dialysis());
  EXPECT_FALSE(renal.Group(spell));
  EXPECT_FALSE(spell.spell.valid);
  ASSERT_EQ(spell.spell.errors.size(), 1u);
  const GroupingError& error = spell.spell.errors[0];
  EXPECT_EQ(error.field, "PLUGIN");
  EXPECT_EQ(error.value, "Renal Processor has not been initalised");
  EXPECT_EQ(error.code, kMsgOwnText);
  EXPECT_EQ(error.index, "");
  // No grouping step ran on the record.
  EXPECT_FALSE(spell.episodes[0].valid);
  // Dialysis sends no such list, so finding one would mean that the statuses had been joined.
  // count is used because it does not insert the name.
  EXPECT_EQ(spell.episodes[0].lists.count("RenalBBV"), 0u);
  EXPECT_TRUE(spell.episodes[0].errors.empty());
}

TEST_F(RenalProcessorTest, FixedAnswersAndFieldLists) {
  EXPECT_STREQ(renal_.Code(), "NRD");
  EXPECT_STREQ(renal_.Description(), "National Renal Dataset (NRD)");
  EXPECT_EQ(renal_.MaxEpisodes(), 1);
  EXPECT_TRUE(renal_.HideSpellOutput());

  Initialised();
  EXPECT_EQ(renal_.InputEpisodeFields(),
            (Values{"RenalMod", "RenalSite", "RenalAccess", "HBV", "HCV", "HIV", "Age"}));
  EXPECT_EQ(renal_.OutputEpisodeFields(), (Values{"HRG"}));
  EXPECT_TRUE(renal_.InputSpellFields().empty());
  EXPECT_TRUE(renal_.OutputSpellFields().empty());
  EXPECT_EQ(renal_.InitialiseError(), "");
}

TEST_F(RenalProcessorTest, HrgFollowsTheFirstMatchingEntryOfTheModality) {
  Initialised();
  struct Case {
    Items changes;
    const char* hrg;
  };
  // With no changes neither HD rule holds, so the third entry gives LD01A. The "PD" case is also
  // at "HOME" yet gets LD05A, because only entries of the record's own modality are considered.
  const Case cases[] = {
      {{}, "LD01A"},
      {{{"RenalSite", "HOME"}}, "LD02A"},
      {{{"HCV", "POS"}, {"RenalSite", "HOME"}}, "LD03A"},  // earlier entry wins
      {{{"RenalMod", "PD"}, {"RenalSite", "HOME"}}, "LD05A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hrg);
    spell_.episodes.clear();
    GroupEpisodes({Dialysis(c.changes)});
    EXPECT_TRUE(spell_.spell.valid);
    EXPECT_TRUE(Only().valid);
    EXPECT_EQ(Only().items["HRG"], c.hrg);
    EXPECT_TRUE(Only().errors.empty());
  }
}

TEST_F(RenalProcessorTest, VirusStatusesAreUpperCasedAndListedAsHcvHbvHiv) {
  Initialised();
  // The rule tests position 1 of "RenalBBV" only, which must be HCV's status.
  GroupEpisodes({Dialysis({{"HBV", "neg"}, {"HCV", "pOs"}, {"HIV", "unk"}})});
  EXPECT_TRUE(Only().valid);
  EXPECT_TRUE(Only().errors.empty());
  EXPECT_EQ(Only().items["HBV"], "NEG");
  EXPECT_EQ(Only().items["HCV"], "POS");
  EXPECT_EQ(Only().items["HIV"], "UNK");
  EXPECT_EQ(Only().lists["RenalBBV"], (Values{"POS", "NEG", "UNK"}));
  EXPECT_EQ(Only().items["HRG"], "LD03A");

  // Now HBV is the positive one and lands in position 2, so the HCV rule must not fire and the HRG
  // falls back to LD01A.
  spell_.episodes.clear();
  GroupEpisodes({Dialysis({{"HBV", "pos"}, {"HCV", "neg"}})});
  EXPECT_EQ(Only().lists["RenalBBV"], (Values{"NEG", "POS", "NEG"}));
  EXPECT_EQ(Only().items["HRG"], "LD01A");
}

TEST_F(RenalProcessorTest, MissingAccessAndStatusesArePresentEmptyAndValid) {
  Initialised();
  // HBV is sent blank while HCV, HIV and the access are not sent; both forms must end up as
  // present, empty items.
  GroupEpisodes({Episode({{"RenalMod", "HD"}, {"RenalSite", "HOSP"}, {"Age", "70"},
                          {"HBV", ""}})});
  EXPECT_TRUE(spell_.spell.valid);
  EXPECT_TRUE(Only().valid);
  EXPECT_TRUE(Only().errors.empty());
  for (const char* name : {"RenalAccess", "HBV", "HCV", "HIV"}) {
    ASSERT_NE(Only().FindItem(name), nullptr) << name;
    EXPECT_EQ(*Only().FindItem(name), "") << name;
  }
  EXPECT_EQ(Only().lists["RenalBBV"], (Values{"", "", ""}));
  EXPECT_EQ(Only().items["HRG"], "LD01A");
}

TEST_F(RenalProcessorTest, StatusesAreAppendedToARenalBbvSentWithTheRequest) {
  Initialised();
  DataRecord record = Dialysis();
  record.lists["RenalBBV"] = {"X"};
  GroupEpisodes({std::move(record)});
  // The sent value keeps position 1 and pushes HCV's status to position 2.
  EXPECT_EQ(Only().lists["RenalBBV"], (Values{"X", "NEG", "NEG", "NEG"}));
}

TEST_F(RenalProcessorTest, InvalidItemsGiveUZ01ZWhateverTheEntriesSay) {
  Initialised();
  struct Case {
    Items changes;
    const char* field;
    const char* value;
    std::int32_t code;
  };
  // Each case spoils one item of a valid record, so exactly one error is expected. "BAD" has an
  // entry leading to LD01A, which shows that failed validation overrides the entries.
  const Case cases[] = {
      {{{"RenalMod", "BAD"}}, "RenalMod", "BAD", kMsgInvalid},
      {{{"RenalSite", ""}}, "RenalSite", "", kMsgBlank},
      {{{"Age", "130"}}, "Age", "130", kMsgInvalid},
      {{{"RenalAccess", "XYZ"}}, "RenalAccess", "XYZ", kMsgInvalid},
      {{{"HIV", "maybe"}}, "HIV", "MAYBE", kMsgInvalid},  // checked after upper-casing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    spell_.episodes.clear();
    // The previous case left the flag false, which would hide a Group that failed to clear it.
    spell_.spell.valid = true;
    GroupEpisodes({Dialysis(c.changes)});
    EXPECT_FALSE(spell_.spell.valid);
    EXPECT_FALSE(Only().valid);
    EXPECT_EQ(Only().items["HRG"], "UZ01Z");
    ASSERT_EQ(Only().errors.size(), 1u);
    EXPECT_EQ(Only().errors[0].field, c.field);
    EXPECT_EQ(Only().errors[0].value, c.value);
    EXPECT_EQ(Only().errors[0].code, c.code);
    EXPECT_EQ(Only().errors[0].section, kSectionEpisode);
  }
}

TEST_F(RenalProcessorTest, UZ14EntryIsTheRenalError) {
  Initialised();
  // The entry's second code "UZ14" turns the result into an error on the trigger field, carrying
  // the modality as its value.
  GroupEpisodes({Dialysis({{"RenalMod", "XX"}})});
  EXPECT_FALSE(spell_.spell.valid);
  EXPECT_FALSE(Only().valid);
  EXPECT_EQ(Only().items["HRG"], "UZ01Z");
  ASSERT_EQ(Only().errors.size(), 1u);
  const GroupingError& error = Only().errors[0];
  EXPECT_EQ(error.field, "RenalMod");
  EXPECT_EQ(error.value, "XX");
  EXPECT_EQ(error.index, "");
  EXPECT_EQ(error.code, kMsgUZ14);
  EXPECT_EQ(error.section, kSectionEpisode);
  EXPECT_EQ(MessageText(error.code), "UZ14 - Renal (NRD) Error");
}

TEST_F(RenalProcessorTest, ErrorHrgWithoutUZ14OrNoEntryLeavesHrgUnset) {
  Initialised();
  for (const char* modality : {"UA", "NOENT"}) {
    SCOPED_TRACE(modality);
    spell_.episodes.clear();
    GroupEpisodes({Dialysis({{"RenalMod", modality}})});
    EXPECT_TRUE(spell_.spell.valid);
    EXPECT_TRUE(Only().valid);
    EXPECT_TRUE(Only().errors.empty());
    // Looked up with FindItem, since items["HRG"] would create the very item that must be absent.
    EXPECT_EQ(Only().FindItem("HRG"), nullptr);
  }
}

TEST_F(RenalProcessorTest, RequestWithoutEpisodesIsNotValid) {
  Initialised();
  spell_.spell.valid = true;
  // Group still returns true here; the empty request shows only as an invalid spell without an
  // error.
  GroupEpisodes({});
  EXPECT_FALSE(spell_.spell.valid);
  EXPECT_TRUE(spell_.spell.errors.empty());
}

TEST_F(RenalProcessorTest, NeverInitialisedReportsItself) {
  ExpectNotInitialisedAnswer(renal_);
}

TEST_F(RenalProcessorTest, FailedInitialiseNamesWhatIsMissingAndLeavesItNotInitialised) {
  struct Case {
    const char* what;
    void (*damage)(ReferenceFiles&);
    const char* error;
  };
  // The last two cases differ in how far the lookup gets: first the stage is missing, then "Renal"
  // exists but only under the field "Modality", so the message must name the field as well.
  const Case cases[] = {
      {"no Approach", [](ReferenceFiles& f) { Erase(f.lists, "Approach,Y50,2\n"); },
       "list \"Approach\" not found"},
      {"no Site", [](ReferenceFiles& f) { Erase(f.lists, "Site,Z94,3\n"); },
       "list \"Site\" not found"},
      {"no stage",
       [](ReferenceFiles& f) { f.triggers = ReferenceFiles::Minimal().triggers; },
       "stage \"Renal\" not found"},
      {"no trigger field",
       [](ReferenceFiles& f) {
         f.triggers = ReferenceFiles::Minimal().triggers +
                      "Renal,Modality,HD,Always,LD01A,,Always,\n";
       },
       "stage \"Renal\" trigger field \"RenalMod\" not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReferenceFiles files = RenalFiles();
    c.damage(files);
    Load(files);
    // A new processor for each case keeps an earlier case's error or state out of the result.
    RenalProcessor renal;
    EXPECT_FALSE(renal.Initialise(*data_));
    EXPECT_EQ(renal.InitialiseError(), c.error);
    ExpectNotInitialisedAnswer(renal);
  }
}

TEST_F(RenalProcessorTest, NotInitialisedAfterAnEarlierPreparationAnswersAlike) {
  ExpectNotInitialisedAnswer(renal_, /*earlier=*/true);
  Load(RenalFiles());
  ASSERT_TRUE(renal_.Initialise(*data_));
  GroupEpisodes({Dialysis()});
  EXPECT_EQ(Only().items["HRG"], "LD01A");
}

}  // namespace
}  // namespace velmar
