/*
 * Checks both forms of SpcStage, which append an HRG with a day count, such as SD01A*5, to the
 * list "UnbundledHRG". The admitted form looks the specialty up in USPC1 and, when no entry holds,
 * takes the fixed SPC3 entry of USPC3. The outpatient form uses USPC2 and has no fallback. Which
 * Initialise overload is called decides the form: the one that takes the supplementary code lists
 * makes an admitted stage, and SetUp binds those lists first.
 */
#include "stages/spc_stage.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "stage_fixture.h"

namespace velmar {
namespace {

using testing::ItemOr;
using testing::ReferenceFiles;
using Codes = std::vector<std::string>;

// Specialty 315 has a different HRG in USPC1 and USPC2, so the result shows which table a stage
// read. 400 has a row whose gate fails, unlike 300, which has no row; both must reach the
// fallback.
const char kSpcTriggers[] =
    "USPC1,TRETSPEF,315,Always,SD01A,,Always,\n"
    "USPC1,TRETSPEF,192,Always,UZ99,,Always,\n"
    "USPC1,TRETSPEF,400,Always,SD02A,,NeverTrue,\n"
    "USPC3,SPC,SPC3,Always,SD03A,,Always,\n"
    "USPC2,TRETSPEF,315,Always,SD04A,,Always,\n";

ReferenceFiles SpcFiles(const std::string& triggers = kSpcTriggers) {
  ReferenceFiles files = ReferenceFiles::Minimal();
  files.lists += "Nobody,QQQQ,1\n";
  // The gate fails as long as no record carries the procedure QQQQ; the records in these tests
  // have no procedures.
  files.rule_defs += "NeverTrue,DataItemInList,Procedure,1,99,,Nobody\n";
  files.triggers = std::string(ReferenceFiles::kTriggersHeader) + triggers;
  return files;
}

class SpcStageTest : public testing::StageTest {
 protected:
  void SetUp() override {
    Load(SpcFiles());
    ASSERT_TRUE(lists_.Bind(data_));
    ASSERT_TRUE(admitted_.Initialise(evaluator_, lists_, data_)) << admitted_.error();
    ASSERT_TRUE(outpatient_.Initialise(evaluator_, data_)) << outpatient_.error();
  }

  SupplementaryCodeLists lists_;
  SpcStage admitted_;
  SpcStage outpatient_;
};

TEST_F(SpcStageTest, SpecialtyGivesHrgWithDays) {
  struct Case {
    const char* specialty;  // nullptr: absent
    const char* days;       // nullptr: absent
    bool outpatient;
    Codes unbundled;
  };
  // Absent, blank and "0" days each count as one, giving *1. The fallback carries the days too:
  // 400 with 5 days becomes SD03A*5.
  const Case cases[] = {
      {"315", "5", false, {"SD01A*5"}},
      {"315", nullptr, false, {"SD01A*1"}},
      {"315", "0", false, {"SD01A*1"}},
      {"315", "", false, {"SD01A*1"}},
      // "UZ99" adds nothing and is not followed by the fallback.
      {"192", "5", false, {}},
      // No entry for the specialty (none, or its gate fails): the fixed "SPC3" entry.
      {"400", "5", false, {"SD03A*5"}},
      {"300", nullptr, false, {"SD03A*1"}},
      {nullptr, nullptr, false, {"SD03A*1"}},
      // The outpatient form has its own stage and no fallback.
      {"315", "5", true, {"SD04A*5"}},
      {"300", "5", true, {}},
  };
  for (const Case& c : cases) {
    DataRecord record;
    // Null means the item is left out, which is a different case from a blank one. It must also be
    // kept away from std::string, which cannot be assigned a null pointer.
    if (c.specialty != nullptr) record.items["TRETSPEF"] = c.specialty;
    if (c.days != nullptr) record.items["SPCDAYS"] = c.days;
    const SpcStage& stage = c.outpatient ? outpatient_ : admitted_;
    EXPECT_TRUE(stage.Group(record));
    // The list may not exist when nothing was added, as for 192, so a null result is compared as
    // an empty list.
    const Codes* unbundled = record.FindList("UnbundledHRG");
    EXPECT_EQ(unbundled == nullptr ? Codes() : *unbundled, c.unbundled)
        << (c.specialty ? c.specialty : "<absent>") << (c.outpatient ? " outpatient" : "");
    // An absent specialty is expected to be present and blank after Group, whereas absent days
    // stay absent.
    EXPECT_EQ(ItemOr(record, "TRETSPEF"), c.specialty ? c.specialty : "");
    EXPECT_EQ(ItemOr(record, "SPCDAYS"), c.days ? c.days : "<absent>");
  }
}

TEST_F(SpcStageTest, AppendsAndLeavesGateTriggerAlone) {
  DataRecord record;
  record.items["TRETSPEF"] = "315";
  record.items["GateTriggerField"] = "Procedure";
  record.items["GateTriggerPos"] = "3";
  record.lists["UnbundledHRG"] = {"SB12Z"};
  EXPECT_TRUE(admitted_.Group(record));
  EXPECT_EQ(record.lists["UnbundledHRG"], Codes({"SB12Z", "SD01A*1"}));
  EXPECT_EQ(ItemOr(record, "GateTriggerField"), "Procedure");
  EXPECT_EQ(ItemOr(record, "GateTriggerPos"), "3");
  EXPECT_TRUE(record.errors.empty());
}

// Each form needs only its own tables: USPC1 and USPC3 for admitted, USPC2 for outpatient. The
// fallback table is required at this point, so a gap there fails Initialise and does not wait for
// a record that needs it.
TEST_F(SpcStageTest, InitialiseNamesWhatIsMissing) {
  const std::string uspc1 = "USPC1,TRETSPEF,315,Always,SD01A,,Always,\n";
  const std::string uspc3 = "USPC3,SPC,SPC3,Always,SD03A,,Always,\n";
  const std::string uspc2 = "USPC2,TRETSPEF,315,Always,SD04A,,Always,\n";
  struct Case {
    std::string triggers;
    bool outpatient;
    std::string error;  // empty: succeeds
  };
  const Case cases[] = {
      {uspc3 + uspc2, false, "stage \"USPC1\" not found"},
      {"USPC1,ICD,A01,Always,SD01A,,Always,\n" + uspc3, false,
       "stage \"USPC1\" trigger field \"TRETSPEF\" not found"},
      {uspc1 + uspc2, false, "stage \"USPC3\" not found"},
      {uspc1 + "USPC3,TRETSPEF,315,Always,SD03A,,Always,\n", false,
       "stage \"USPC3\" trigger field \"SPC\" not found"},
      {uspc1 + uspc3, false, ""},
      {uspc1 + uspc3, true, "stage \"USPC2\" not found"},
      {uspc2, true, ""},
  };
  for (const Case& c : cases) {
    ReferenceData data;
    // Only the trigger tables under test come from this data; the evaluator and the supplementary
    // lists stay tied to the fixture's.
    LoadOther(SpcFiles(c.triggers), data);
    SpcStage stage;
    const bool ok = c.outpatient ? stage.Initialise(evaluator_, data)
                                 : stage.Initialise(evaluator_, lists_, data);
    // An empty expected error stands for success and drives all three checks.
    EXPECT_EQ(ok, c.error.empty()) << c.error;
    EXPECT_EQ(stage.initialised(), c.error.empty());
    EXPECT_EQ(stage.error(), c.error);
    if (ok) {
      EXPECT_EQ(stage.setting(), c.outpatient ? CareSetting::kOutpatient : CareSetting::kAdmitted);
    }
  }
}

TEST_F(SpcStageTest, NotInitialisedLeavesRecordAlone) {
  // Never initialised, and initialised on tables that lack its maps.
  SpcStage never;
  SpcStage failed;
  const ReferenceData empty;
  ASSERT_FALSE(failed.Initialise(evaluator_, empty));
  for (SpcStage* stage : {&never, &failed}) {
    EXPECT_FALSE(stage->initialised());
    DataRecord record;
    EXPECT_FALSE(stage->Group(record));
    EXPECT_TRUE(record.items.empty());
    // Even the blank "TRETSPEF" that an initialised stage leaves behind must not appear.
    EXPECT_TRUE(record.lists.empty());
  }
}

}  // namespace
}  // namespace velmar
