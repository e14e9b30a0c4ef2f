/*
 * Drives a trace over a spell with two episodes and checks the JSON it produces. The fixture
 * attaches the trace to the spell; a test then names the record to trace, changes records or
 * reports lookup steps by hand, and finishes the trace. Only then is the text parsed, and the
 * tests walk its entries, their events and the events nested in stages.
 */
#include "record/trace.h"

#include <string>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "refdata/rule.h"
#include "refdata/trigger_map.h"

namespace velmar {
namespace {

// The events of the trace entry `entry`, parsed.
const rapidjson::Value& Events(const rapidjson::Document& doc, rapidjson::SizeType entry) {
  // The reference points into `doc`, so the document must outlive its use.
  return doc[entry]["Events"];
}

// Null and other non-string values become marks, so a wrong type shows up as a failed comparison
// instead of tripping an assertion in GetString.
std::string Str(const rapidjson::Value& value) {
  return value.IsString() ? std::string(value.GetString(), value.GetStringLength())
                          : value.IsNull() ? "<null>" : "<other>";
}

class TraceTest : public ::testing::Test {
 protected:
  // Attach comes last, so the values set here are the starting state: HRG "OLD" appears later only
  // as an old value, not as a write.
  void SetUp() override {
    spell_.spell.SetItem("Id", "S");
    spell_.episodes.resize(2);
    spell_.episodes[0].SetItem("Id", "E0");
    spell_.episodes[0].SetItem("HRG", "OLD");
    trace_.Attach(spell_);
  }

  // Ends the trace before reading it, so a test calls this after its last change. Parse copies the
  // strings into the document, which therefore stays valid once the local text is gone.
  rapidjson::Document Finish() {
    trace_.Finish();
    rapidjson::Document doc;
    const std::string text(trace_.Text());
    doc.Parse(text.c_str());
    EXPECT_FALSE(doc.HasParseError()) << text;
    EXPECT_TRUE(doc.IsArray()) << text;
    return doc;
  }

  SpellData spell_;
  // Declared after the spell, so it is destroyed first, while the records it is attached to still
  // exist.
  Trace trace_;
};

TEST_F(TraceTest, WritesKeepSetAndInsertApartAndShowTheOldValue) {
  DataRecord& episode = spell_.episodes[0];
  TraceRecord(episode);
  episode.SetItem("HRG", "NEW");
  // HRG already has a value, so the insert leaves it alone. The attempt is still an event, with
  // "NEW" as both old and new value, and "IGNORED" appears nowhere.
  episode.InsertItem("HRG", "IGNORED");
  episode.InsertItem("DiagHRG", "DD10Z");
  const rapidjson::Document doc = Finish();
  ASSERT_EQ(doc.Size(), 1u);
  EXPECT_EQ(Str(doc[0]["Record"]), "episode");
  EXPECT_EQ(doc[0]["Index"].GetUint(), 0u);
  EXPECT_EQ(Str(doc[0]["Id"]), "E0");
  const rapidjson::Value& events = Events(doc, 0);
  ASSERT_EQ(events.Size(), 3u);
  const struct {
    const char* item;
    const char* op;
    const char* old_value;
    const char* new_value;
  } expected[] = {{"HRG", "set", "OLD", "NEW"},
                  {"HRG", "insert", "NEW", "NEW"},
                  {"DiagHRG", "insert", "<null>", "DD10Z"}};
  for (rapidjson::SizeType i = 0; i < 3; ++i) {
    EXPECT_EQ(Str(events[i]["Event"]), "Write");
    EXPECT_EQ(Str(events[i]["Item"]), expected[i].item);
    EXPECT_EQ(Str(events[i]["Op"]), expected[i].op);
    EXPECT_EQ(Str(events[i]["Old"]), expected[i].old_value);
    EXPECT_EQ(Str(events[i]["New"]), expected[i].new_value);
  }
}

TEST_F(TraceTest, ChangesMadeThroughTheMapsAppearInTheStageThatMadeThem) {
  DataRecord& episode = spell_.episodes[1];
  TraceRecord(episode);
  {
    // The changes in this block bypass SetItem and InsertItem, yet must be listed under this
    // stage, which ends with the scope.
    TraceStage stage(episode, "Unbundling");
    episode.lists["UnbundledHRG"].push_back("SB01Z");
    episode.items["Direct"] = "x";
    episode.Item("ReadOnly");  // created empty by a read: not a write
    episode.errors.push_back(GroupingError::Make("Procedure", "UBX", kMsgUZ05, kSectionEpisode));
  }
  // Made after the stage has closed, so the removal must stand beside the stage in the outer
  // events, not inside it.
  episode.errors.clear();
  const rapidjson::Document doc = Finish();
  const rapidjson::Value& events = Events(doc, 0);
  ASSERT_EQ(events.Size(), 2u);
  EXPECT_EQ(Str(events[0]["Name"]), "Unbundling");
  const rapidjson::Value& inner = events[0]["Events"];
  ASSERT_EQ(inner.Size(), 3u);
  // The events follow items, lists, errors rather than the order of the changes: the list was
  // pushed to first but comes second.
  EXPECT_EQ(Str(inner[0]["Item"]), "Direct");
  EXPECT_EQ(Str(inner[0]["Op"]), "set");
  EXPECT_EQ(Str(inner[1]["Item"]), "UnbundledHRG");
  ASSERT_TRUE(inner[1]["New"].IsArray());
  EXPECT_EQ(Str(inner[1]["New"][0]), "SB01Z");
  // The list did not exist before the stage, so its old value is null and not an empty array.
  EXPECT_TRUE(inner[1]["Old"].IsNull());
  EXPECT_EQ(Str(inner[2]["Event"]), "Error");
  EXPECT_EQ(Str(inner[2]["Step"]), "Unbundling");
  EXPECT_EQ(Str(inner[2]["Message"]),
            "UZ05 - Invalid procedure for Casemix grouping purposes");
  EXPECT_EQ(Str(events[1]["Event"]), "ErrorRemoved");
  EXPECT_EQ(Str(events[1]["Value"]), "UBX");
}

TEST_F(TraceTest, LookupListsEveryGateAndEntryTriedAndTheChoice) {
  // The conditions stay empty because nothing evaluates these rules here: the test passes each
  // outcome itself, and only the names reach the output.
  Rule gate{.conditions = {}, .name = "Gate"};
  Rule no{.conditions = {}, .name = "No"};
  Rule yes{.conditions = {}, .name = "Yes"};
  const TriggerEntry refused{"AA01A", "", &no};
  const TriggerEntry chosen{"AA01B", "UZ06", &yes};
  DataRecord& episode = spell_.episodes[0];
  TraceRecord(episode);
  trace_.Lookup(episode, "Core1", "OPCS", "A01", 2, true);
  trace_.BeginMatch(episode);
  // Each gate opens a group, and entries go to the latest one. The refused gate gets no "Entries"
  // member at all, while both entries land under "Gate".
  trace_.Gate(&no, false);
  trace_.Gate(&gate, true);
  trace_.Entry(refused, false);
  trace_.Entry(chosen, true);
  trace_.Chosen(&chosen);
  // A value that is no trigger is closed by the next event.
  trace_.Lookup(episode, "Core4", "ICD", "Z99", -1, false);
  const rapidjson::Document doc = Finish();
  const rapidjson::Value& events = Events(doc, 0);
  ASSERT_EQ(events.Size(), 2u);
  const rapidjson::Value& lookup = events[0];
  EXPECT_EQ(Str(lookup["Stage"]), "Core1");
  EXPECT_EQ(Str(lookup["Field"]), "OPCS");
  EXPECT_EQ(Str(lookup["Value"]), "A01");
  EXPECT_EQ(lookup["Position"].GetInt(), 2);
  const rapidjson::Value& groups = lookup["Groups"];
  ASSERT_EQ(groups.Size(), 2u);
  EXPECT_EQ(Str(groups[0]["Gate"]), "No");
  EXPECT_FALSE(groups[0]["Held"].GetBool());
  EXPECT_FALSE(groups[0].HasMember("Entries"));
  EXPECT_TRUE(groups[1]["Held"].GetBool());
  ASSERT_EQ(groups[1]["Entries"].Size(), 2u);
  EXPECT_EQ(Str(groups[1]["Entries"][0]["Rule"]), "No");
  EXPECT_FALSE(groups[1]["Entries"][0]["Held"].GetBool());
  EXPECT_EQ(Str(groups[1]["Entries"][1]["HRG"]), "AA01B");
  EXPECT_EQ(Str(lookup["Chosen"]["HRG"]), "AA01B");
  EXPECT_EQ(Str(lookup["Chosen"]["SecondCode"]), "UZ06");
  EXPECT_FALSE(events[1]["Found"].GetBool());
  // The position -1 passed above is left out of the output instead of being written as a number.
  EXPECT_FALSE(events[1].HasMember("Position"));
  EXPECT_TRUE(events[1]["Chosen"].IsNull());
}

TEST_F(TraceTest, EventsOnAnotherRecordNameTheirTarget) {
  TraceRecord(spell_.spell);
  // The spell is the record being traced, so a write to an episode still lands in the spell's
  // entry and carries a target. The spell's own write below has none.
  spell_.episodes[0].SetItem("SpellReportFlag", "1");
  spell_.spell.SetItem("EpiCount", "2");
  const rapidjson::Document doc = Finish();
  ASSERT_EQ(doc.Size(), 1u);
  EXPECT_EQ(Str(doc[0]["Record"]), "spell");
  EXPECT_FALSE(doc[0].HasMember("Index"));
  const rapidjson::Value& events = Events(doc, 0);
  ASSERT_EQ(events.Size(), 2u);
  EXPECT_EQ(Str(events[0]["Target"]), "episode 0");
  EXPECT_FALSE(events[1].HasMember("Target"));
}

// No record was named for tracing, so the text is an empty array, and the records must no longer
// point to the trace.
TEST_F(TraceTest, FinishDetachesTheRecords) {
  trace_.Finish();
  EXPECT_EQ(spell_.spell.trace, nullptr);
  EXPECT_EQ(spell_.episodes[1].trace, nullptr);
  EXPECT_EQ(trace_.Text(), "[]");
}

}  // namespace
}  // namespace velmar
