/*
 * Tests the lookup of an alternative HRG by main specialty against a small reference set written
 * to a temporary directory. The fixture loads the files, prepares the evaluator's lists from them
 * and then initialises the logic, in that order. The tests build records in memory, pass them to
 * Group and read them back with ItemOr and ListOr, whose "<absent>" tells a name that was never
 * set from one set to empty. Two tests use their own logic object instead: one that is never
 * initialised, and one that must refuse altered trigger files.
 */
#include "modes/nac/alt_hrg_logic.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modes/nac/nac_fixture.h"
#include "refdata/reference_data.h"
#include "rules/rule_evaluator.h"

namespace velmar {
namespace {

using testing::Attendance;
using testing::ItemOr;
using testing::ListOr;
using testing::NacFiles;
using testing::ReferenceFiles;
using testing::TempDir;
using Codes = std::vector<std::string>;

class AltHRGLogicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NacFiles().WriteTo(dir_);
    ASSERT_TRUE(data_.Load(dir_.Prefix().c_str())) << data_.last_error().text;
    ASSERT_TRUE(evaluator_.PrepareLists(data_));
    ASSERT_TRUE(logic_.Initialise(evaluator_, data_)) << logic_.error();
  }

  TempDir dir_;
  ReferenceData data_;
  RuleEvaluator evaluator_;
  AltHRGLogic logic_;
};

TEST_F(AltHRGLogicTest, MainSpecialtyGivesTheAlternative) {
  const struct {
    const char* main_specialty;
    const char* first_attendance;
    bool written;
    const char* alternative;
  } cases[] = {
      {"100", "3", true, "WF01B"},
      {"100", "2", true, "WF01A"},
      {"501", "1", false, ""},  // the table's "UZ01Z" means no alternative
      {"300", "1", false, ""},  // no entry for the specialty
      {"", "1", false, ""},
  };
  for (const auto& c : cases) {
    // "ALT_HRG" starts as "OLD", so the rows that expect "" prove that a lookup without result
    // clears an earlier value and does not just leave it.
    DataRecord record = Attendance(c.first_attendance, {}, {{"MAINSPEF", c.main_specialty},
                                                            {"ALT_HRG", "OLD"}});
    EXPECT_EQ(logic_.Group(record), c.written) << c.main_specialty;
    EXPECT_EQ(ItemOr(record, "ALT_HRG"), c.alternative) << c.main_specialty;
  }
}

TEST_F(AltHRGLogicTest, RecordWithErrorsGetsNone) {
  DataRecord record = Attendance("1", {}, {{"MAINSPEF", "100"}});
  record.errors.push_back(GroupingError::Make("SEX", "7", kMsgInvalid, kSectionEpisode));
  EXPECT_FALSE(logic_.Group(record));
  EXPECT_EQ(ItemOr(record, "ALT_HRG"), "");
}

TEST_F(AltHRGLogicTest, PutsTheReceivedProceduresBack) {
  DataRecord record = Attendance("1", {"", "A02", ""});
  record.lists["ProcedureOld"] = {"U1", "A01", "Z94"};
  logic_.Group(record);
  EXPECT_EQ(ListOr(record, "Procedure"), (Codes{"U1", "A01", "Z94"}));

  // Without "ProcedureOld" there is nothing to put back: A02 is dropped, and both lists exist
  // afterwards but are empty.
  DataRecord without_old = Attendance("1", {"A02"});
  logic_.Group(without_old);
  EXPECT_EQ(ListOr(without_old, "Procedure"), Codes{});
  EXPECT_EQ(ListOr(without_old, "ProcedureOld"), Codes{});
}

TEST_F(AltHRGLogicTest, NotInitialisedTouchesNothing) {
  const AltHRGLogic never{};
  DataRecord record = Attendance("1", {"A02"}, {{"MAINSPEF", "100"}});
  record.lists["ProcedureOld"] = {"A01"};
  EXPECT_FALSE(never.Group(record));
  EXPECT_EQ(ListOr(record, "Procedure"), Codes{"A02"});
  // The item stays absent here, whereas an initialised logic that finds no alternative sets it to
  // "".
  EXPECT_EQ(ItemOr(record, "ALT_HRG"), "<absent>");

}

TEST_F(AltHRGLogicTest, InitialiseNamesWhatIsMissing) {
  const struct {
    const char* replacement;  // for every "Core6,MAINSPEF," of the triggers
    const char* error;
  } cases[] = {
      {"Core7,MAINSPEF,", "stage \"Core6\" not found"},
      {"Core6,TRETSPEF,", "stage \"Core6\" trigger field \"MAINSPEF\" not found"},
  };
  for (const auto& c : cases) {
    ReferenceFiles files = NacFiles();
    const std::string from = "Core6,MAINSPEF,";
    // The search restarts at the beginning after each replacement. It ends because neither
    // replacement contains the text searched for.
    for (auto at = files.triggers.find(from); at != std::string::npos;
         at = files.triggers.find(from)) {
      files.triggers.replace(at, from.size(), c.replacement);
    }
    TempDir dir;
    files.WriteTo(dir);
    ReferenceData data;
    // Loading accepts the altered triggers; the gap shows only when the logic looks for its stage.
    ASSERT_TRUE(data.Load(dir.Prefix().c_str()));
    AltHRGLogic logic;
    EXPECT_FALSE(logic.Initialise(evaluator_, data));
    EXPECT_EQ(logic.error(), c.error);
    EXPECT_FALSE(logic.initialised());
  }
}

}  // namespace
}  // namespace velmar
