/*
 * Checks that SupplementaryCodeLists binds the "Approach" and "Site" lists of the reference data
 * and then answers whether a code is in either one. Before a successful Bind, each lookup tested
 * answers false.
 */
#include "stages/supplementary_code_lists.h"

#include <gtest/gtest.h>

#include "stage_fixture.h"

namespace velmar {
namespace {

using testing::ReferenceFiles;

class SupplementaryCodeListsTest : public testing::StageTest {};

TEST_F(SupplementaryCodeListsTest, BindsApproachThenSite) {
  Load(ReferenceFiles::Minimal());
  SupplementaryCodeLists lists;
  ASSERT_TRUE(lists.Bind(data_));
  EXPECT_TRUE(lists.bound());
  // These compare pointers, so the bound lists are the ones the reference data returns, not
  // copies.
  EXPECT_EQ(lists.approach(), data_.FindList("Approach"));
  EXPECT_EQ(lists.site(), data_.FindList("Site"));
  EXPECT_TRUE(lists.error().empty());
  // Unlike the evaluator's supplementary codes, a blank is not one of them.
  EXPECT_TRUE(lists.IsApproachOrSite("Y50"));
  EXPECT_TRUE(lists.IsApproachOrSite("Z94"));
  EXPECT_FALSE(lists.IsApproachOrSite(""));
  EXPECT_FALSE(lists.IsApproachOrSite("A01"));
  EXPECT_FALSE(lists.IsApproachOrSite("y50"));
  const SupplementaryCodeLists unbound{};
  EXPECT_FALSE(unbound.bound());
  EXPECT_FALSE(unbound.IsApproachOrSite("Y50"));
}

// With both lists gone the error names "Approach", so that one is looked up first.
TEST_F(SupplementaryCodeListsTest, MissingListNamesTheFirstMissing) {
  struct Case {
    const char* lists;
    const char* error;
  };
  const Case cases[] = {
      {"Site,Z94,3\nA01List,A01,1\n", "list \"Approach\" not found"},
      {"Approach,Y50,2\nA01List,A01,1\n", "list \"Site\" not found"},
      {"A01List,A01,1\n", "list \"Approach\" not found"},
  };
  for (const Case& c : cases) {
    ReferenceFiles files = ReferenceFiles::Minimal();
    // Assigned, not appended, because Minimal() already contains both lists.
    files.lists = c.lists;
    ReferenceData data;
    LoadOther(files, data);
    SupplementaryCodeLists lists;
    EXPECT_FALSE(lists.Bind(data));
    EXPECT_FALSE(lists.bound());
    EXPECT_EQ(lists.error(), c.error);
  }
}

}  // namespace
}  // namespace velmar
