/*
 * Checks how one HRG is chosen from five candidate items of a record, and how a trace explains
 * that choice. The first non-empty candidate in the order TraumaHRG, BurnHRG, ProcHRG, ExceptHRG,
 * DiagHRG wins and sets "GroupingMethodFlag" to match. A record error, a candidate that begins
 * with U, or no candidate at all means no choice; an empty HRG then becomes UZ01Z with flag U. The
 * last test runs each record untraced and traced and expects the same items from both.
 */
#include "modes/apc/select_hrg.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "record/trace.h"

#include "apc_fixture.h"

namespace velmar {
namespace {

using testing::ItemOr;

struct Case {
  const char* name;
  std::vector<std::pair<std::string, std::string>> candidates;
  std::string hrg;
  std::string flag;
};

TEST(SelectHRGTest, FirstNonEmptyCandidateWinsUnlessAnErrorHrgBlocks) {
  // The candidates after the winner matter too: VA01Z in TraumaHRG loses to an error HRG in
  // ExceptHRG. The blocking code itself is not passed on, so UZ06Z in ProcHRG ends as UZ01Z.
  const Case cases[] = {
      {"procedure over diagnosis; an empty trauma candidate is passed over",
       {{"TraumaHRG", ""}, {"ProcHRG", "HT12A"}, {"DiagHRG", "HE11A"}}, "HT12A", "P"},
      {"trauma first", {{"TraumaHRG", "VA01Z"}, {"BurnHRG", "JB10A"}, {"ProcHRG", "AA52A"}},
       "VA01Z", "M"},
      {"burns", {{"BurnHRG", "JB10A"}, {"ProcHRG", "AA52A"}}, "JB10A", "B"},
      {"global exception over diagnosis", {{"ExceptHRG", "WJ06A"}, {"DiagHRG", "DZ11A"}},
       "WJ06A", "G"},
      {"diagnosis alone", {{"DiagHRG", "DZ11A"}}, "DZ11A", "D"},
      {"an error procedure HRG blocks an ordinary diagnosis HRG",
       {{"ProcHRG", "UZ06Z"}, {"DiagHRG", "DZ11A"}}, "UZ01Z", "U"},
      {"an error HRG after the winner still blocks",
       {{"TraumaHRG", "VA01Z"}, {"ExceptHRG", "UZ01Z"}}, "UZ01Z", "U"},
      {"an error diagnosis HRG blocks", {{"ProcHRG", "HT12A"}, {"DiagHRG", "UZ01Z"}}, "UZ01Z",
       "U"},
      {"no candidate at all", {}, "UZ01Z", "U"},
  };
  for (const Case& c : cases) {
    DataRecord record;
    for (const auto& [name, value] : c.candidates) record.SetItem(name, value);
    SelectHRG(record);
    EXPECT_EQ(ItemOr(record, "HRG"), c.hrg) << c.name;
    EXPECT_EQ(ItemOr(record, "GroupingMethodFlag"), c.flag) << c.name;
  }
}

TEST(SelectHRGTest, ErrorsOrABlockedChoiceKeepAnHrgAlreadyThere) {
  DataRecord with_errors;
  with_errors.SetItem("ProcHRG", "HT12A");
  // HT12A would win with flag P on a record without errors, so this one error alone causes UZ01Z.
  with_errors.errors.push_back(GroupingError::Make("SEX", "", kMsgBlank, kSectionEpisode));
  SelectHRG(with_errors);
  EXPECT_EQ(ItemOr(with_errors, "HRG"), "UZ01Z");
  EXPECT_EQ(ItemOr(with_errors, "GroupingMethodFlag"), "U");

  DataRecord sent;
  sent.SetItem("HRG", "AB12C");
  sent.SetItem("ProcHRG", "UZ06Z");
  SelectHRG(sent);
  EXPECT_EQ(ItemOr(sent, "HRG"), "AB12C");
  // The HRG that was kept did not come from a candidate, so no flag is written, not even U.
  EXPECT_EQ(ItemOr(sent, "GroupingMethodFlag"), "<absent>");
}

// Traced, the choice says which candidates there were and what decided; the answer is
// the one an untraced record gets.
TEST(SelectHRGTest, TheTraceSaysWhyTheWinnerWon) {
  struct Traced {
    const char* name;
    std::vector<std::pair<std::string, std::string>> candidates;
    bool with_error;
    std::string chosen;  // "" for null
    std::string rule;
    std::string reason;
  };
  const Traced cases[] = {
      {"first non-empty", {{"TraumaHRG", ""}, {"ProcHRG", "HT12A"}, {"DiagHRG", "HE11A"}}, false, "ProcHRG",
       "first-non-empty",
       "ProcHRG \"HT12A\" is the first candidate that is not empty, in the order TraumaHRG, BurnHRG, ProcHRG, "
       "ExceptHRG, DiagHRG; flag P (TraumaHRG, BurnHRG are empty)"},
      {"blocked", {{"ProcHRG", "HT12A"}, {"DiagHRG", "UZ01Z"}}, false, "", "error-hrg",
       "DiagHRG \"UZ01Z\" is an error HRG (it begins with U): no candidate is chosen; HRG is empty, so it "
       "becomes UZ01Z with flag U"},
      {"errors", {{"ProcHRG", "HT12A"}}, true, "", "record-has-errors",
       "the record has 1 error: no candidate is chosen; HRG is empty, so it becomes UZ01Z with flag U"},
      {"nothing", {}, false, "", "all-empty",
       "every candidate is empty: no candidate is chosen; HRG is empty, so it becomes UZ01Z with flag U"},
  };
  for (const Traced& c : cases) {
    SCOPED_TRACE(c.name);
    SpellData spell;
    // The episode must exist before the reference to it is taken, and the vector must not grow
    // afterwards.
    spell.episodes.resize(1);
    DataRecord& record = spell.episodes[0];
    for (const auto& [name, value] : c.candidates) record.SetItem(name, value);
    if (c.with_error) record.errors.push_back(GroupingError::Make("SEX", "", kMsgBlank, kSectionEpisode));
    // The copy is taken before either run, because SelectHRG writes HRG and the flag into its
    // record and a second run would find them there.
    DataRecord untraced = record;
    SelectHRG(untraced);
    Trace trace;
    trace.Attach(spell);
    // The trace is attached to the spell and the record announced before the choice is made, so
    // that the choice is recorded under that record.
    TraceRecord(record);
    SelectHRG(record);
    trace.Finish();
    EXPECT_EQ(record.items, untraced.items);
    rapidjson::Document doc;
    // Parse reads up to a terminating zero, which the std::string supplies.
    doc.Parse(std::string(trace.Text()).c_str());
    ASSERT_FALSE(doc.HasParseError());
    const rapidjson::Value& choice = doc[0]["Events"][0]["Events"][0];
    ASSERT_STREQ(choice["Event"].GetString(), "Choice");
    // All five candidates are listed even in the case "nothing", where none was set.
    ASSERT_EQ(choice["Candidates"].Size(), 5u);
    EXPECT_STREQ(choice["Candidates"][4]["Item"].GetString(), "DiagHRG");
    // Chosen is null when nothing was chosen, and GetString may only be called on a string.
    EXPECT_EQ(choice["Chosen"].IsNull() ? "" : std::string(choice["Chosen"].GetString()), c.chosen);
    EXPECT_EQ(choice["Rule"].GetString(), c.rule);
    EXPECT_EQ(choice["Reason"].GetString(), c.reason);
  }
}

}  // namespace
}  // namespace velmar
