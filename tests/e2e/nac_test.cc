// Non-admitted consultations as a host reaches them: the bundled sample attendances through
// CS_Process, prepared from the bundled sample reference set, compared as complete response
// documents.
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/plugin_library.h"

namespace {

using velmar::testing::PluginLibrary;

const std::string kSampleReference = VELMAR_SAMPLE_REFERENCE_DIR "/";

std::string Respond(const std::string& request) {
  auto process = PluginLibrary::Get().Entry<ProcessFn>("CS_Process");
  std::vector<char> buffer(1 << 16);
  const std::int32_t n = process(0, request.c_str(), buffer.data(), buffer.size());
  EXPECT_GT(n, 0);
  EXPECT_LT(static_cast<std::size_t>(n), buffer.size());
  return std::string(buffer.data(), static_cast<std::size_t>(n > 0 ? n - 1 : 0));
}

class NacTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(PluginLibrary::Get().Entry<PrepareFn>("CS_Prepare")(kSampleReference.c_str()));
  }
};

// A first attendance, a follow-up, a multi-professional one, a procedure-driven one, an
// assessment ("X62"), a global exception (midwife-led antenatal care), unbundled imaging by
// telephone, palliative care by telephone, an invalid sex and an unspecified drug.
TEST_F(NacTest, SampleAttendances) {
  const char* expected[] = {
      R"({"Success":true,"Id":"OP1","Episodes":[{"Id":"A1","Success":true,"HRG":"WF01B","GroupingMethodFlag":"O","ALT_HRG":"WF01B"}]})",
      R"({"Success":true,"Id":"OP2","Episodes":[{"Id":"A2","Success":true,"HRG":"WF01A","GroupingMethodFlag":"O","ALT_HRG":"WF01A"}]})",
      R"({"Success":true,"Id":"OP3","Episodes":[{"Id":"A3","Success":true,"HRG":"WF02B","GroupingMethodFlag":"O","ALT_HRG":"WF02B"}]})",
      R"({"Success":true,"Id":"OP4","Episodes":[{"Id":"A4","Success":true,"HRG":"LB72A","GroupingMethodFlag":"P","DGVP":"M459","ALT_HRG":"WF01B"}]})",
      R"({"Success":true,"Id":"OP5","Episodes":[{"Id":"A5","Success":true,"HRG":"VC41Z","GroupingMethodFlag":"P","DGVP":"X628","ALT_HRG":"WF01A"}]})",
      R"({"Success":true,"Id":"OP6","Episodes":[{"Id":"A6","Success":true,"HRG":"NZ16Z","GroupingMethodFlag":"G","ALT_HRG":"WF01A"}]})",
      R"({"Success":true,"Id":"OP7","Episodes":[{"Id":"A7","Success":true,"HRG":"WF01D","GroupingMethodFlag":"O","ALT_HRG":"WF01B","UnbundledHRG":["RD01A"]}]})",
      R"({"Success":true,"Id":"OP8","Episodes":[{"Id":"A8","Success":true,"HRG":"WF02C","GroupingMethodFlag":"O","ALT_HRG":"WF01A","UnbundledHRG":["SD04A*1"]}]})",
      R"({"Success":false,"Id":"OP9","Episodes":[{"Id":"A9","Success":false,"Errors":[{"Field":"SEX","Message":"is invalid","Value":"7","Index":""}],"HRG":"UZ01Z","GroupingMethodFlag":"U","ALT_HRG":""}]})",
      R"({"Success":false,"Id":"OP10","Episodes":[{"Id":"A10","Success":false,"Errors":[{"Field":"Procedure","Message":"UZ05 - Invalid procedure for Casemix grouping purposes","Value":"X899","Index":"0"}],"HRG":"UZ01Z","GroupingMethodFlag":"U","ALT_HRG":"","UnbundledHRG":["UZ01Z"]}]})",
  };
  std::ifstream samples(VELMAR_SOURCE_DIR "/data/samples/nac.jsonl");
  ASSERT_TRUE(samples) << "data/samples/nac.jsonl";
  std::string line;
  std::size_t i = 0;
  for (; std::getline(samples, line); ++i) {
    ASSERT_LT(i, std::size(expected)) << line;
    EXPECT_EQ(Respond(line), expected[i]);
  }
  EXPECT_EQ(i, std::size(expected));
}

TEST_F(NacTest, ProceduresComeBackUpperCasedAsSent) {
  // U212 is unbundled, and so blanked while the attendance is grouped; the list goes back
  // as it was sent, upper-cased.
  EXPECT_EQ(Respond(R"({"Group":"NAC","ExtraEpisodeItems":["Procedure","FIRSTATT"],)"
                    R"("Spell":{"Id":"S","Episodes":[{"Id":"A","Age":"45","SEX":"1","MAINSPEF":"300",)"
                    R"("TRETSPEF":"300","FIRSTATT":"3","Procedure":["u212","x622"]}]}})"),
            R"({"Success":true,"Id":"S","Episodes":[{"Id":"A","Success":true,"HRG":"WF02D",)"
            R"("GroupingMethodFlag":"O","ALT_HRG":"WF01B","UnbundledHRG":["RD01A"],)"
            R"("Procedure":["U212","X622"],"FIRSTATT":"3"}]})");
}

TEST_F(NacTest, RequestWithoutAttendanceIsNotValid) {
  EXPECT_EQ(Respond(R"({"Group":"NAC","Spell":{"Id":"E","Episodes":[]}})"),
            R"({"Success":false,"Id":"E","Episodes":[]})");
}

}  // namespace
