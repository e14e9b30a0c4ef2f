/*
 * Runs ProcessRequest against a registry whose one method, "TST", is a stub, and compares the JSON
 * response text. Each test puts a lambda in mode_.group_ and then calls Run; the lambda receives
 * the parsed spell, and the fields, errors and return value it leaves there decide what the
 * response holds. A test that needs no grouping step leaves group_ empty, which counts as a
 * successful call that changes nothing.
 */
#include "plugin/process_request.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velmar {
namespace {

// A method that runs a test's own grouping step, so that what only a grouping method can
// show is testable without reference data.
class TestMode : public IModeProcessor {
 public:
  const char* Code() const override { return "TST"; }
  const char* Description() const override { return "Test"; }
  bool Initialise(const ReferenceData&) override { return true; }
  // An empty std::function would throw when called, so a test that sets no step gets true here.
  bool Group(SpellData& spell) const override { return group_ ? group_(spell) : true; }
  const FieldList& OutputSpellFields() const override { return spell_fields_; }
  const FieldList& OutputEpisodeFields() const override { return episode_fields_; }
  // Empty input lists do not stop items from being read: the tests below still find "Id", "Age"
  // and lists in the records.
  const FieldList& InputSpellFields() const override { return empty_; }
  const FieldList& InputEpisodeFields() const override { return empty_; }
  std::int32_t MaxEpisodes() const override { return 87; }
  bool HideSpellOutput() const override { return false; }
  const std::string& InitialiseError() const override { return error_; }
  std::vector<UncheckedItem> UncheckedItems() const override { return {}; }

  std::function<bool(SpellData&)> group_;
  FieldList spell_fields_{"HRG"};
  FieldList episode_fields_{"HRG", "Diagnosis"};
  FieldList empty_;
  std::string error_;
};

class ProcessRequestTest : public ::testing::Test {
 protected:
  // The returned count includes the terminating NUL, so "{}" gives 3 and the string is built from
  // n - 1 characters. The response has to fit in the 65536 bytes, because the string is cut by the
  // count and not by the buffer size.
  std::string Run(const std::string& request) {
    std::vector<char> buffer(1 << 16, 'x');
    const std::int32_t n = ProcessRequest(registry_, request.c_str(), buffer.data(), buffer.size());
    EXPECT_GT(n, 0);
    return std::string(buffer.data(), static_cast<std::size_t>(n - 1));
  }

  TestMode mode_;
  // The registry keeps a pointer to mode_, which is declared first and so outlives it. Each test
  // gets a new fixture, so no group_ carries over to the next.
  MethodRegistry registry_{{"TST", &mode_}};
};

TEST_F(ProcessRequestTest, WritesOutputFieldsByKindAndSkipsUncatalogued) {
  mode_.group_ = [](SpellData& s) {
    s.spell.valid = true;
    s.spell.SetItem("HRG", "AA11A");
    for (DataRecord& e : s.episodes) {
      e.valid = true;
      e.SetItem("HRG", "BB22B");
      e.SetItem("DiagHRG", "CC33C");   // not catalogued: never written
    }
    return true;
  };
  // The extras are appended after the method's own fields, in request order. The number 1 is
  // skipped, and "Age" named twice is written twice. ExtraSpellItems is a string, not an array,
  // and adds nothing. E2 gave its age as a number, which is not read as an item, so it has no
  // "Age" to write.
  EXPECT_EQ(Run(R"({"Group":"TST","ExtraEpisodeItems":["DiagHRG","Age",1,"Age"],)"
                R"("ExtraSpellItems":"HRG","Spell":{"Id":"S","Episodes":[)"
                R"({"Id":"E1","Age":"40","Diagnosis":[]},{"Id":"E2","Age":25}]}})"),
            R"({"Success":true,"Id":"S","HRG":"AA11A","Episodes":[)"
            R"({"Id":"E1","Success":true,"HRG":"BB22B","Diagnosis":[],"Age":"40","Age":"40"},)"
            R"({"Id":"E2","Success":true,"HRG":"BB22B"}]})");
}

TEST_F(ProcessRequestTest, SpellIdComesFromTheSpellWhenOutputPointsAtAnEpisode) {
  mode_.group_ = [](SpellData& s) {
    s.episodes[0].SetItem("HRG", "EP11A");
    s.spell_output = &s.episodes[0];
    return true;
  };
  // "HRG" follows spell_output to the episode and hides the spell's own "SP", while "Id" stays
  // "S". Success is false although the step returned true, because it comes from the valid flags,
  // which nobody set.
  EXPECT_EQ(Run(R"({"Group":"TST","Spell":{"Id":"S","HRG":"SP","Episodes":[{"Id":"E"}]}})"),
            R"({"Success":false,"Id":"S","HRG":"EP11A","Episodes":[)"
            R"({"Id":"E","Success":false,"HRG":"EP11A"}]})");
}

TEST_F(ProcessRequestTest, MaxErrorsNeverCutsTheErrorList) {
  mode_.group_ = [](SpellData& s) {
    for (int i = 0; i < 5; ++i) {
      s.episodes[0].errors.push_back(GroupingError::AtIndex("Diagnosis", "X", i, kMsgInvalid, kSectionEpisode));
    }
    s.spell.errors.push_back(GroupingError::Make("Age", "9", kMsgAgeFalls, kSectionSpell));
    s.spell.errors.push_back(GroupingError::Make("Age", "", kMsgBlank, kSectionEpisode));
    return true;
  };
  const std::string out = Run(R"({"Group":"TST","MaxErrors":"1","Spell":{"Episodes":[{}]}})");
  std::size_t count = 0;
  // The request has no Diagnosis list, so each quoted match is the Field of one error.
  for (std::size_t p = out.find("\"Diagnosis\""); p != std::string::npos;
       p = out.find("\"Diagnosis\"", p + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 5u);
  // A spell-section error in the spell's list carries no section; an episode-section one does.
  EXPECT_NE(out.find(R"({"Field":"Age","Message":"falls in episodes in the spell","Value":"9","Index":""})"),
            std::string::npos);
  EXPECT_NE(out.find(R"({"Field":"Age","Message":"is blank","Value":"","Index":"","Section":"episode"})"),
            std::string::npos);
  // Index is the zero-based position as text, so "4" is the last of the five errors.
  EXPECT_NE(out.find(R"({"Field":"Diagnosis","Message":"is invalid","Value":"X","Index":"4"})"),
            std::string::npos);
}

TEST_F(ProcessRequestTest, FailedGroupReportsInternalErrorAndWritesNoItems) {
  mode_.group_ = [](SpellData& s) {
    s.spell.errors.push_back(GroupingError::Make("Id", "", kMsgBlank, kSectionSpell));
    s.spell.SetItem("HRG", "AA11A");
    return false;
  };
  // Errors added before the step failed are kept, and the internal error follows them. The spell
  // loses its "Id" as well as its "HRG", but the episodes are still listed.
  EXPECT_EQ(Run(R"({"Group":"TST","Spell":{"Id":"S","Episodes":[{"Id":"E"}]}})"),
            R"({"Success":false,"Errors":[{"Field":"Id","Message":"is blank","Value":"","Index":""},)"
            R"({"Field":"PLUGIN","Message":"Internal grouping processor error","Value":"","Index":"",)"
            R"("Section":"episode"}],"Episodes":[{"Id":"E","Success":false}]})");
}

TEST_F(ProcessRequestTest, ReadsItemsListsAndEveryEpisodesMember) {
  std::vector<std::size_t> seen;
  DataRecord spell;
  mode_.group_ = [&](SpellData& s) {
    for (const DataRecord& e : s.episodes) seen.push_back(e.items.size() + e.lists.size());
    // Copied, so that the record can still be examined after the request is finished.
    spell = s.spell;
    return true;
  };
  Run(R"({"Group":"TST","Spell":{"Id":"A","Id":"B","L":["1",2,"3"],"L":["4"],"N":5,"O":{},)"
      R"("Episodes":[{"Id":"1"},"text",7],"EpisodesMore":[{"Id":"2","Age":"3"}],)"
      R"("Episodes2":"not an array","Episodes3":{"Id":"x"}}})");
  // Array members whose names begin with "Episodes" add their elements in order: one item for "1",
  // none for "text" and 7, which still become empty records, then two for the element of
  // EpisodesMore. The string and the object add no record.
  EXPECT_EQ(seen, (std::vector<std::size_t>{1, 0, 0, 2}));
  // For a repeated item the last value wins, while a repeated list is extended: "1" and "3" from
  // the first L, then "4". Values that are not strings are dropped.
  EXPECT_EQ(spell.items, (DataItemMap{{"Id", "B"}}));
  EXPECT_EQ(spell.lists, (DataListMap{{"L", {"1", "3", "4"}}}));
}

TEST_F(ProcessRequestTest, WrongShapesAndUnreadableRequestsGetTheEmptyObject) {
  const char* cases[] = {
      "",
      "{",
      "[1,2]",
      "\"Group\"",
      "{}",
      R"({"Spell":{}})",
      R"({"Group":1,"Spell":{}})",
      R"({"Group":"TST"})",
      R"({"Group":"TST","Spell":[]})",
      R"({"Group":"TST","Spell":"x"})",
      R"({"Group":"TST","Spell":{}} trailing)",
  };
  for (const char* request : cases) {
    std::vector<char> buffer(300, 'x');
    // Three is the two characters of "{}" plus the NUL.
    EXPECT_EQ(ProcessRequest(registry_, request, buffer.data(), buffer.size()), 3) << request;
    EXPECT_STREQ(buffer.data(), "{}") << request;
  }
  std::vector<char> buffer(300, 'x');
  EXPECT_EQ(ProcessRequest(registry_, nullptr, buffer.data(), buffer.size()), 3);
  EXPECT_STREQ(buffer.data(), "{}");
}

TEST_F(ProcessRequestTest, NoEpisodesGivesAnEmptyArray) {
  // A member that is not an array yields no episodes, yet the response still carries the
  // "Episodes" key.
  EXPECT_EQ(Run(R"({"Group":"TST","Spell":{"Episodes":"x"}})"), R"({"Success":false,"Episodes":[]})");
}

}  // namespace
}  // namespace velmar
