#include "modes/nac/nac_hrg_logic.h"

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
using testing::NacFiles;
using testing::ReferenceFiles;
using testing::TempDir;

class NACHRGLogicTest : public ::testing::Test {
 protected:
  void SetUp() override { Load(NacFiles()); }

  void Load(const ReferenceFiles& files) {
    files.WriteTo(dir_);
    ASSERT_TRUE(data_.Load(dir_.Prefix().c_str())) << data_.last_error().text;
    ASSERT_TRUE(evaluator_.PrepareLists(data_));
  }

  // The HRG and flag of `record` after grouping, as "HRG/flag".
  std::string Choose(DataRecord record) {
    if (!logic_.initialised()) {
      EXPECT_TRUE(logic_.Initialise(evaluator_, data_)) << logic_.error();
    }
    logic_.Group(record);
    last_ = record;
    return ItemOr(record, "HRG") + "/" + ItemOr(record, "GroupingMethodFlag");
  }

  TempDir dir_;
  ReferenceData data_;
  RuleEvaluator evaluator_;
  NACHRGLogic logic_;
  DataRecord last_;
};

TEST_F(NACHRGLogicTest, ConsultationHrgByFirstAttendanceAndTeam) {
  const struct {
    const char* first_attendance;
    std::vector<std::string> procedures;
    const char* expected;
  } cases[] = {
      {"1", {}, "WF01B/O"},
      {"2", {"X622"}, "WF02A/O"},
      {"3", {"X623"}, "WF02D/O"},
      {"3", {}, "WF01D/O"},
      {"4", {"", "X623"}, "WF02C/O"},
      {"4", {}, "WF01C/O"},
      {"1", {"X622"}, "WF02B/O"},
      {"", {}, "WF01A/O"},
      {"5", {"X623"}, "WF02A/O"},
      // Compared as a whole: neither a padded first attendance nor a longer code counts.
      {"1 ", {}, "WF01A/O"},
      {"01", {}, "WF01A/O"},
      {"3", {"X6221"}, "WF01D/O"},
      {"1", {"X62"}, "WF01B/O"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Choose(Attendance(c.first_attendance, c.procedures)), c.expected)
        << '"' << c.first_attendance << '"';
  }
  DataRecord bare;
  EXPECT_EQ(Choose(bare), "WF01A/O");  // "FIRSTATT" and "Procedure" created empty
  EXPECT_EQ(ItemOr(last_, "FIRSTATT"), "");
}

TEST_F(NACHRGLogicTest, OrderOfChoice) {
  // Errors first, then the procedure HRG, the assessment, the global exception.
  DataRecord failed = Attendance("1", {"X628"}, {{"ProcHRG", "PP03Z"}});
  failed.errors.push_back(GroupingError::Make("SEX", "7", kMsgInvalid, kSectionEpisode));
  EXPECT_EQ(Choose(failed), "UZ01Z/U");

  EXPECT_EQ(Choose(Attendance("1", {"X628", "X622"}, {{"ProcHRG", "PP03Z"}, {"MAINSPEF", "560"}})),
            "PP03Z/P");
  EXPECT_EQ(Choose(Attendance("1", {"X628"}, {{"ProcHRG", ""}, {"MAINSPEF", "560"}})), "VC41Z/P");
  EXPECT_EQ(Choose(Attendance("1", {"X622"}, {{"MAINSPEF", "560"}})), "NZ16Z/G");
}

TEST_F(NACHRGLogicTest, AssessmentOfHighestRankDrivesTheLookup) {
  EXPECT_EQ(Choose(Attendance("1", {"X629", "X628"})), "VC41Z/P");
  EXPECT_EQ(Choose(Attendance("1", {"X628", "X629"})), "VC41Z/P");
  // An entry with a "UZ" second code sets "HRG_ERROR" and its HRG, without an error entry.
  EXPECT_EQ(Choose(Attendance("1", {"X629"})), "UZ01Z/P");
  EXPECT_EQ(ItemOr(last_, "HRG_ERROR"), "UZ06");
  EXPECT_TRUE(last_.errors.empty());
}

TEST_F(NACHRGLogicTest, AssessmentWithoutEntryFallsThrough) {
  // X627 is ranked but has no entry: the exception decides, and without one the
  // consultation; an assessment of equal or lower rank is not tried instead.
  EXPECT_EQ(Choose(Attendance("1", {"X627"}, {{"MAINSPEF", "560"}})), "NZ16Z/G");
  EXPECT_EQ(Choose(Attendance("1", {"X629", "X627", "X622"})), "UZ01Z/P");  // X629 ranks equal, first
  EXPECT_EQ(Choose(Attendance("1", {"X627", "X629", "X622"})), "WF02B/O");
  // An assessment code that "ProcHier" does not rank is never chosen.
  EXPECT_EQ(Choose(Attendance("3", {"X623"})), "WF02D/O");
}

TEST_F(NACHRGLogicTest, ExceptionWithoutTriggerValueZeroMatchesNothing) {
  ReferenceFiles files = NacFiles();
  const std::string exception = "Core5,Default,0,";
  files.triggers.replace(files.triggers.find(exception), exception.size(), "Core5,Default,9,");
  Load(files);
  EXPECT_EQ(Choose(Attendance("1", {}, {{"MAINSPEF", "560"}})), "WF01B/O");
}

TEST_F(NACHRGLogicTest, InitialiseNamesWhatIsMissing) {
  const struct {
    std::string ReferenceFiles::*text;
    std::string from;  // every occurrence replaced by `to`
    std::string to;
    const char* error;
  } cases[] = {
      {&ReferenceFiles::triggers, "Core5,Default,0,IsMidwife,NZ16Z,,Always,\n", "",
       "stage \"Core5\" not found"},
      {&ReferenceFiles::triggers, "Core5,Default,", "Core5,Other,",
       "stage \"Core5\" trigger field \"Default\" not found"},
      {&ReferenceFiles::triggers, "Core1,OPCS,", "Core1,ICD,",
       "stage \"Core1\" trigger field \"OPCS\" not found"},
      {&ReferenceFiles::lists, "ProcHier,", "Rank,", "list \"ProcHier\" not found"},
  };
  for (const auto& c : cases) {
    ReferenceFiles files = NacFiles();
    std::string& text = files.*c.text;
    for (auto at = text.find(c.from); at != std::string::npos; at = text.find(c.from, at)) {
      text.replace(at, c.from.size(), c.to);
      at += c.to.size();
    }
    Load(files);
    NACHRGLogic logic;
    EXPECT_FALSE(logic.Initialise(evaluator_, data_));
    EXPECT_EQ(logic.error(), c.error);
    EXPECT_FALSE(logic.initialised());
    DataRecord record = Attendance("1", {});
    logic.Group(record);
    EXPECT_EQ(ItemOr(record, "HRG"), "<absent>");
  }
}

}  // namespace
}  // namespace velmar
