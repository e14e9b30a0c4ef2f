// What the stage tests share: reference files loaded into a ReferenceData with its
// RuleEvaluator prepared, and a compact view of a record's errors.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "record/data_record.h"
#include "refdata/reference_data.h"
#include "rules/rule_evaluator.h"
#include "support/reference_fixture.h"

namespace velmar::testing {

class StageTest : public ::testing::Test {
 protected:
  // Writes `files`, loads them and prepares the evaluator; fails the test otherwise.
  void Load(const ReferenceFiles& files) {
    files.WriteTo(dir_);
    ASSERT_TRUE(data_.Load(dir_.Prefix().c_str())) << data_.last_error().text;
    ASSERT_TRUE(evaluator_.PrepareLists(data_));
  }

  // Loads `files` into a ReferenceData of the test's own (for the tables a stage must not
  // find), with `evaluator_` left as it is.
  void LoadOther(const ReferenceFiles& files, ReferenceData& data) {
    TempDir dir;
    files.WriteTo(dir);
    ASSERT_TRUE(data.Load(dir.Prefix().c_str())) << data.last_error().text;
  }

  // Minimal() with `triggers` (after the header) and `lists` appended to its lists.
  static ReferenceFiles WithTriggers(const std::string& triggers,
                                     const std::string& lists = std::string()) {
    ReferenceFiles files = ReferenceFiles::Minimal();
    files.lists += lists;
    files.triggers = std::string(ReferenceFiles::kTriggersHeader) + triggers;
    return files;
  }

  TempDir dir_;
  ReferenceData data_;
  RuleEvaluator evaluator_;
};

// "field|value|index|code|section" per error, in order.
inline std::vector<std::string> Describe(const std::vector<GroupingError>& errors) {
  std::vector<std::string> out;
  for (const GroupingError& e : errors) {
    out.push_back(e.field + "|" + e.value + "|" + e.index + "|" + std::to_string(e.code) +
                  "|" + std::to_string(e.section));
  }
  return out;
}

// The single-valued item `name`, or "<absent>".
inline std::string ItemOr(const DataRecord& record, const std::string& name) {
  const std::string* value = record.FindItem(name);
  return value == nullptr ? "<absent>" : *value;
}

}  // namespace velmar::testing
