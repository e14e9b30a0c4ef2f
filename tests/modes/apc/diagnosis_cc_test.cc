#include "modes/apc/diagnosis_cc.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velmar {
namespace {

using Codes = std::vector<std::string>;

Codes BuildFrom(Codes diagnoses, Codes existing = {}) {
  DataRecord record;
  record.lists["Diagnosis"] = std::move(diagnoses);
  if (!existing.empty()) record.lists["DiagnosisCC"] = std::move(existing);
  BuildDiagnosisCC(record);
  return record.lists.at("DiagnosisCC");
}

TEST(BuildDiagnosisCCTest, LeavesOutSecondariesThatOnlyRefineThePrimary) {
  // K359 has "9" as its fourth character; the second K358 repeats the primary.
  EXPECT_EQ(BuildFrom({"K358", "K359", "K358", "K35", "K590"}), (Codes{"K358", "K35", "K590"}));
  // Another fourth character under the same category is a diagnosis of its own.
  EXPECT_EQ(BuildFrom({"K358", "K350", "K3581"}), (Codes{"K358", "K350", "K3581"}));
  // A longer primary: the rest from the fourth character must match whole.
  EXPECT_EQ(BuildFrom({"S7200", "S720", "S7200", "S7201"}), (Codes{"S7200", "S720", "S7201"}));
  // A primary of three characters or fewer, and blanks.
  EXPECT_EQ(BuildFrom({"K35", "K359", "K358", ""}), (Codes{"K35", "K358", ""}));
  EXPECT_EQ(BuildFrom({"", "K359"}), (Codes{"", "K359"}));
  // The primary goes in even when it ends in "9".
  EXPECT_EQ(BuildFrom({"I219", "I219"}), (Codes{"I219"}));
}

TEST(BuildDiagnosisCCTest, AppendsToAnExistingListAndCreatesBothWhenAbsent) {
  EXPECT_EQ(BuildFrom({"I10X"}, {"E119"}), (Codes{"E119", "I10X"}));

  DataRecord record;
  BuildDiagnosisCC(record);
  EXPECT_TRUE(record.lists.at("Diagnosis").empty());
  EXPECT_TRUE(record.lists.at("DiagnosisCC").empty());
}

}  // namespace
}  // namespace velmar
