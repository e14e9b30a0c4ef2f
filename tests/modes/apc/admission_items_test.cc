/*
 * Checks how DeriveAdmissionItems works out AgeType from PSSAge, and AdmiType and AdmiTypeNE from
 * ADMIMETH and PSSCLASSPAT. Each case fills a fresh record, derives in place and reads back
 * through ItemOr, so an item never set shows as "<absent>" and stays distinct from one set to an
 * empty string.
 */
#include "modes/apc/admission_items.h"

#include <string>

#include <gtest/gtest.h>

#include "apc_fixture.h"

namespace velmar {
namespace {

using testing::ItemOr;

TEST(DeriveAdmissionItemsTest, AgeTypeFromTheLeadingNumber) {
  const struct {
    const char* age;
    // Child ends at 18 and Adult starts at 19. Text without a number, or 2147483648, one past the
    // largest 32-bit int, sets an empty type.
    const char* type;
  } cases[] = {{"18", "Child"}, {"19", "Adult"}, {" +19 years", "Adult"}, {"-1", "Child"},
               {"abc", ""},     {"2147483648", ""}, {"0", "Child"}};
  for (const auto& c : cases) {
    DataRecord record;
    record.SetItem("PSSAge", c.age);
    DeriveAdmissionItems(record);
    EXPECT_EQ(ItemOr(record, "AgeType"), c.type) << c.age;
  }
  DataRecord empty;
  empty.SetItem("PSSAge", "");
  DeriveAdmissionItems(empty);
  EXPECT_EQ(ItemOr(empty, "AgeType"), "<absent>");
}

TEST(DeriveAdmissionItemsTest, AdmissionTypeFromMethodAndClass) {
  const struct {
    const char* method;
    const char* patient_class;
    const char* type;
    const char* non_elective;
  } cases[] = {
      {"21", "1", "NON", "EMR"}, {"11", "2", "DAY", ""},  {"12", "1", "ELE", ""},
      {"13", "3", "REG", ""},    {"11", "4", "REG", ""},  {"12", "5", "<absent>", ""},
      {"2A", "2", "NON", ""},    {"31", "1", "NON", ""},
  };
  for (const auto& c : cases) {
    DataRecord record;
    record.SetItem("ADMIMETH", c.method);
    record.SetItem("PSSCLASSPAT", c.patient_class);
    DeriveAdmissionItems(record);
    const std::string label = std::string(c.method) + "/" + c.patient_class;
    // Method 12 with class 5 leaves AdmiType unset but still sets AdmiTypeNE to empty, so both
    // need checking.
    EXPECT_EQ(ItemOr(record, "AdmiType"), c.type) << label;
    EXPECT_EQ(ItemOr(record, "AdmiTypeNE"), c.non_elective) << label;
  }
}

TEST(DeriveAdmissionItemsTest, NothingWithoutMethodOrClass) {
  for (const char* missing : {"ADMIMETH", "PSSCLASSPAT"}) {
    DataRecord record;
    record.SetItem("ADMIMETH", "21");
    record.SetItem("PSSCLASSPAT", "1");
    // Blanks one input; 21 with 1 would otherwise give NON and EMR.
    record.SetItem(missing, "");
    DeriveAdmissionItems(record);
    EXPECT_EQ(ItemOr(record, "AdmiType"), "<absent>") << missing;
    EXPECT_EQ(ItemOr(record, "AdmiTypeNE"), "<absent>") << missing;
  }
}

}  // namespace
}  // namespace velmar
