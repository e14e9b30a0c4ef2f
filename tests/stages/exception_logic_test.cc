/*
 * Checks that ExceptionLogic takes the first matching entry of stage "Core5", field "Default",
 * value "0" as the item "ExceptHRG", and raises an error when that HRG is in chapter U. The
 * fixture loads its own lists, rules and triggers and initialises one stage before each test; the
 * tests build records by hand and pass them to Group. Group returns true even when no entry
 * matches, and false for a stage whose Initialise failed or was not called.
 */
#include "stages/exception_logic.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "stage_fixture.h"

namespace velmar {
namespace {

using testing::Describe;
using testing::ItemOr;
using testing::ReferenceFiles;

// A group whose gate needs a female patient, then a group for everyone: chemotherapy
// delivery, an error exception, and nothing for other records.
ReferenceFiles ExceptionFiles() {
  ReferenceFiles files = ReferenceFiles::Minimal();
  files.lists += "Chemo,X701,1\nUnknown,R69X,1\nFemaleSex,2,1\nPregnancy,Z321,1\n";
  files.rule_defs +=
      "HasChemo,DataItemInList,Procedure,1,24,,Chemo\n"
      "UnknownDiag,DataItemInList,Diagnosis,1,1,,Unknown\n"
      "Pregnant,DataItemInList,Diagnosis,1,24,,Pregnancy\n"
      "Female,DataItemInList,SEX,1,1,,FemaleSex\n";
  // The female group must stand before the group for everyone: a record with Z321, X701 and sex 2
  // satisfies both, and NZ99Z is expected. The triggers replace those of Minimal(), while lists
  // and rules are added to it.
  files.triggers = std::string(ReferenceFiles::kTriggersHeader) +
                   "Core5,Default,0,Pregnant,NZ99Z,,Female,\n"
                   "Core5,Default,0,HasChemo,SB97Z,,Always,\n"
                   "Core5,Default,0,UnknownDiag,UZ01Z,,Always,\n";
  return files;
}

class ExceptionLogicTest : public testing::StageTest {
 protected:
  void SetUp() override {
    Load(ExceptionFiles());
    // A failed ASSERT inside Load returns from Load only, so SetUp still reaches this line. A
    // fatal failure in either keeps the test body from running.
    ASSERT_TRUE(stage_.Initialise(evaluator_, data_)) << stage_.error();
  }

  static DataRecord Record(std::vector<std::string> diagnoses,
                           std::vector<std::string> procedures, std::string sex = "1") {
    DataRecord record;
    record.items["SEX"] = std::move(sex);
    record.lists["Diagnosis"] = std::move(diagnoses);
    record.lists["Procedure"] = std::move(procedures);
    return record;
  }

  ExceptionLogic stage_;
};

TEST_F(ExceptionLogicTest, ExceptionEntriesGiveExceptHrg) {
  // Describe joins field, value, index, code and section, so the R69X case expects the message as
  // the value, a blank index, code 1 and section 0.
  struct Case {
    DataRecord record;
    std::string hrg;
    std::vector<std::string> errors;
  } cases[] = {
      {Record({"C509"}, {"X701"}), "SB97Z", {}},
      {Record({"Z321"}, {"X701"}, "2"), "NZ99Z", {}},
      {Record({"Z321"}, {"X701"}, "1"), "SB97Z", {}},  // the first gate fails
      {Record({"R69X"}, {}), "UZ01Z", {"EPISODE|Global exception grouped to chaper U||1|0"}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.hrg);
    // A planted value shows that a match overwrites "ExceptHRG" and does not merely fill it when
    // absent.
    c.record.items["ExceptHRG"] = "old";
    EXPECT_TRUE(stage_.Group(c.record));
    EXPECT_EQ(ItemOr(c.record, "ExceptHRG"), c.hrg);
    EXPECT_EQ(Describe(c.record.errors), c.errors);
  }
}

// C509 and A01 are in none of the lists the entries test, so the group for everyone is entered but
// yields nothing. An "ExceptHRG" from before must then survive.
TEST_F(ExceptionLogicTest, NoExceptionWritesNothing) {
  DataRecord record = Record({"C509"}, {"A01"});
  record.items["ExceptHRG"] = "kept";
  EXPECT_TRUE(stage_.Group(record));
  EXPECT_EQ(ItemOr(record, "ExceptHRG"), "kept");
  EXPECT_TRUE(record.errors.empty());
}

// The lookup goes from stage to field to value, and the error names the first level that fails.
// "00" does not stand in for "0", because trigger values are matched as text.
TEST_F(ExceptionLogicTest, InitialiseNeedsTheExceptionGroups) {
  struct Case {
    ReferenceFiles files;
    std::string error;
  } cases[] = {
      {WithTriggers("Core7,Default,0,Always,JB13Z,,Always,\n"), "stage \"Core5\" not found"},
      {WithTriggers("Core5,ICD,0,Always,SB97Z,,Always,\n"),
       "stage \"Core5\" trigger field \"Default\" not found"},
      {WithTriggers("Core5,Default,00,Always,SB97Z,,Always,\n"),
       "stage \"Core5\" trigger field \"Default\" trigger value \"0\" not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    ReferenceData data;
    LoadOther(c.files, data);
    ExceptionLogic stage;
    EXPECT_FALSE(stage.Initialise(evaluator_, data));
    EXPECT_FALSE(stage.initialised());
    EXPECT_EQ(stage.error(), c.error);
    // X701 would give SB97Z on the fixture's stage, so the absent item comes from the failed
    // Initialise and not from the record.
    DataRecord record = Record({"C509"}, {"X701"});
    EXPECT_FALSE(stage.Group(record));
    EXPECT_EQ(ItemOr(record, "ExceptHRG"), "<absent>");
  }
  EXPECT_TRUE(stage_.error().empty());
  // A stage never initialised leaves the record alone as well.
  const ExceptionLogic idle{};
  DataRecord record = Record({"C509"}, {"X701"});
  EXPECT_FALSE(idle.Group(record));
  EXPECT_EQ(ItemOr(record, "ExceptHRG"), "<absent>");
}

}  // namespace
}  // namespace velmar
