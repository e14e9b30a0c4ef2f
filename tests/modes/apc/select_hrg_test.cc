#include "modes/apc/select_hrg.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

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
  with_errors.errors.push_back(GroupingError::Make("SEX", "", kMsgBlank, kSectionEpisode));
  SelectHRG(with_errors);
  EXPECT_EQ(ItemOr(with_errors, "HRG"), "UZ01Z");
  EXPECT_EQ(ItemOr(with_errors, "GroupingMethodFlag"), "U");

  DataRecord sent;
  sent.SetItem("HRG", "AB12C");
  sent.SetItem("ProcHRG", "UZ06Z");
  SelectHRG(sent);
  EXPECT_EQ(ItemOr(sent, "HRG"), "AB12C");
  EXPECT_EQ(ItemOr(sent, "GroupingMethodFlag"), "<absent>");
}

}  // namespace
}  // namespace velmar
