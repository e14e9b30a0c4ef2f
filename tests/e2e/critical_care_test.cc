// The paediatric and neonatal critical-care methods as a host reaches them: prepared from
// the bundled sample reference set and driven through CS_Process only.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/plugin_library.h"

namespace {

using velmar::testing::PluginLibrary;

// Both folders this file hands to CS_Prepare, this one and the temporary one of the failed
// preparation, end in a slash.
const std::string kSampleReference = VELMAR_SAMPLE_REFERENCE_DIR "/";

bool Prepare(const char* folder) {
  return PluginLibrary::Get().Entry<PrepareFn>("CS_Prepare")(folder);
}

std::string Respond(const std::string& request) {
  // The buffer is one mebibyte and the call is not repeated, so a response has to fit the first
  // time. The figure returned counts the closing NUL, hence n - 1 characters in the result. EXPECT
  // does not stop the function, so the fallback to 0 keeps a failed call from turning into a huge
  // length.
  auto process = PluginLibrary::Get().Entry<ProcessFn>("CS_Process");
  std::vector<char> buffer(1 << 20);
  const std::int32_t n = process(0, request.c_str(), buffer.data(), buffer.size());
  EXPECT_GT(n, 0);
  EXPECT_LT(static_cast<std::size_t>(n), buffer.size());
  return std::string(buffer.data(), static_cast<std::size_t>(n > 0 ? n - 1 : 0));
}

// `count` paediatric days of one stay, each carrying `codes` (a JSON array text).
std::string PaediatricDays(int count, const std::string& codes) {
  std::string episodes;
  for (int i = 0; i < count; ++i) {
    if (i > 0) episodes += ",";
    // Ids run from "1" without padding, and all days share one CCDate. A run built here is
    // therefore long by its number of episodes, not by different dates.
    episodes += R"({"Id":")" + std::to_string(i + 1) +
                R"(","CCDate":"20200105","DISDATE":"20200501","DISMETH":"1","PCC_CCUF":"17","CCAC":)" +
                codes + "}";
  }
  return episodes;
}

class CriticalCareTest : public ::testing::Test {
 protected:
  // Runs before each test, so a test that leaves the library unprepared does not spoil the next
  // one. A failed ASSERT here keeps the test body from running.
  void SetUp() override { ASSERT_TRUE(Prepare(kSampleReference.c_str())); }
};

// D1 and D2 lie before the discharge date and have their DISMETH 4 reported as 9, while D3, on the
// date itself, keeps 4. D3's blank code stays and gains a 99, and the day gets no HRG without
// counting as an error. Procedure codes come back upper-cased, and a day without any shows an
// empty array, because the request asked for the item.
TEST_F(CriticalCareTest, PaediatricStayIsCleanedAndGroupedDayByDay) {
  EXPECT_EQ(
      Respond(R"({"Group":"PCC","ExtraEpisodeItems":["CCAC","DISMETH","Procedure"],"Spell":{"Id":"P1","Episodes":[)"
              R"({"Id":"D1","CCDate":"20200614","DISDATE":"20200616","DISMETH":"4","PCC_CCUF":"04","CCAC":["52","05"]},)"
              R"({"Id":"D2","CCDate":"20200615","DISDATE":"20200616","DISMETH":"4","PCC_CCUF":"04","CCAC":["11"],"Procedure":["e852"]},)"
              R"({"Id":"D3","CCDate":"20200616","DISDATE":"20200616","DISMETH":"4","PCC_CCUF":"04","CCAC":[""]}]}})"),
      R"({"Success":true,"Id":"P1","Episodes":[)"
      R"({"Id":"D1","Success":true,"HRG":"XB01Z","CCAC":["52","05"],"DISMETH":"9","Procedure":[]},)"
      R"({"Id":"D2","Success":true,"HRG":"XB04Z","CCAC":["11"],"DISMETH":"9","Procedure":["E852"]},)"
      R"({"Id":"D3","Success":true,"CCAC":["","99"],"DISMETH":"4","Procedure":[]}]})");
}

// One bad day makes the whole stay unsuccessful, yet D2 is still grouped to XB07Z. The errors of a
// day keep a fixed order (CCDate, CCAC, DISMETH), and Index is the zero-based place in the array:
// 40 is the second code, so "1". Items that are not arrays have an empty Index.
TEST_F(CriticalCareTest, PaediatricErrorsFailTheDayAndTheStay) {
  EXPECT_EQ(
      Respond(R"({"Group":"PCC","Spell":{"Id":"P6","Episodes":[)"
              R"({"Id":"D1","CCDate":"","DISDATE":"20200731","DISMETH":"7","PCC_CCUF":"92","CCAC":["52","40"]},)"
              R"({"Id":"D2","CCDate":"20200731","DISDATE":"20200731","DISMETH":"1","PCC_CCUF":"92","CCAC":["57"]}]}})"),
      R"({"Success":false,"Id":"P6","Episodes":[{"Id":"D1","Success":false,"Errors":[)"
      R"({"Field":"CCDate","Message":"is blank","Value":"","Index":""},)"
      R"({"Field":"CCAC","Message":"is invalid","Value":"40","Index":"1"},)"
      R"({"Field":"DISMETH","Message":"is invalid","Value":"7","Index":""}],"HRG":"UZ01Z"},)"
      R"({"Id":"D2","Success":true,"HRG":"XB07Z"}]})");
}

TEST_F(CriticalCareTest, LongHighDependencyRunIsRecodedWithinOneRequestOnly) {
  const std::string out =
      Respond(R"({"Group":"PCC","Spell":{"Id":"P2","Episodes":[)" + PaediatricDays(91, R"(["52"])") + "]}}");
  // The searched text ends with the brackets that close the response, so it pins the last two
  // days: day 90 is still XB06Z and day 91 is the first XB07Z, though both carry the same code 52.
  EXPECT_NE(out.find(R"({"Id":"90","Success":true,"HRG":"XB06Z"},{"Id":"91","Success":true,"HRG":"XB07Z"}]})"),
            std::string::npos)
      << out.substr(out.size() > 200 ? out.size() - 200 : 0);
  // The next request starts its own run.
  EXPECT_EQ(Respond(R"({"Group":"PCC","Spell":{"Id":"P3","Episodes":[)" + PaediatricDays(1, R"(["52"])") + "]}}"),
            R"({"Success":true,"Id":"P3","Episodes":[{"Id":"1","Success":true,"HRG":"XB06Z"}]})");
}

// The weight 1.240 falls in band 0001_2000, that is, as 1240. Added codes follow those sent: D1
// keeps 12 and gains 09. D2 has no CCAC member at all and still receives 99, 09 and 01, in that
// order.
TEST_F(CriticalCareTest, NeonatalDaysGetTheirBandAndAddedCodes) {
  EXPECT_EQ(
      Respond(R"({"Group":"NCC","ExtraEpisodeItems":["CCAC","PerWtBand"],"Spell":{"Id":"N1","Episodes":[)"
              R"({"Id":"D1","CCDate":"20200510","DISDATE":"20200511","NCC_CCUF":"14","Age_days":"0","DISMETH":"4","GestLen":"30","PerWt":"1.240","CCAC":["12"]},)"
              R"({"Id":"D2","CCDate":"20200511","DISDATE":"20200511","NCC_CCUF":"14","Age_days":"1","DISMETH":"4","GestLen":"30","PerWt":"1.240"}]}})"),
      R"({"Success":true,"Id":"N1","Episodes":[)"
      R"({"Id":"D1","Success":true,"HRG":"XA02Z","CCAC":["12","09"],"PerWtBand":"0001_2000"},)"
      R"({"Id":"D2","Success":true,"HRG":"XA01Z","CCAC":["99","09","01"],"PerWtBand":"0001_2000"}]})");
}

// Both days fail and get UZ01Z with flag U, but the stay itself reports success, unlike a
// paediatric stay with a failed day. The weight 3.050 passes where 1234.5 is invalid, and code 61
// is refused with a message of its own rather than "is invalid".
TEST_F(CriticalCareTest, NeonatalDayErrorsLeaveTheStayValid) {
  EXPECT_EQ(
      Respond(R"({"Group":"NCC","ExtraEpisodeItems":["GroupingMethodFlag"],"Spell":{"Id":"N5","Episodes":[)"
              R"({"Id":"D1","CCDate":"20201224","DISDATE":"20201225","NCC_CCUF":"14","Age_days":"2","DISMETH":"1","GestLen":"38","PerWt":"3.050","CCAC":["12","61"]},)"
              R"({"Id":"D2","CCDate":"20201225","DISDATE":"20201225","NCC_CCUF":"14","Age_days":"3","DISMETH":"1","GestLen":"38","PerWt":"1234.5","CCAC":["14"]}]}})"),
      R"({"Success":true,"Id":"N5","Episodes":[{"Id":"D1","Success":false,"Errors":[)"
      R"({"Field":"CCAC","Message":"UZ21 - CCAC Inappropriate for NCC","Value":"61","Index":"1"}],)"
      R"("HRG":"UZ01Z","GroupingMethodFlag":"U"},)"
      R"({"Id":"D2","Success":false,"Errors":[{"Field":"PerWt","Message":"is invalid","Value":"1234.5","Index":""}],)"
      R"("HRG":"UZ01Z","GroupingMethodFlag":"U"}]})");
}

TEST_F(CriticalCareTest, FailedPreparationLeavesBothMethodsNotInitialised) {
  namespace fs = std::filesystem;
  // The process id keeps test processes running side by side out of each other's folder. Clearing
  // it first matters because copy_file fails when the target already exists.
  const fs::path dir = fs::temp_directory_path() / ("velmar-critical-care-broken-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::copy_file(fs::path(kSampleReference) / "Lists.csv.enc", dir / "Lists.csv.enc");
  // SetUp has already prepared the library successfully, so the answers below also show that a
  // failed preparation does not leave the earlier one in use.
  EXPECT_FALSE(Prepare((dir.string() + "/").c_str()));
  fs::remove_all(dir);

  // Without a preparation the days are still listed with UZ01Z, but no Errors are written: Success
  // false is the only sign of the failure.
  EXPECT_EQ(Respond(R"({"Group":"PCC","Spell":{"Id":"S","Episodes":[{"Id":"1","CCAC":["52"]}]}})"),
            R"({"Success":false,"Id":"S","Episodes":[{"Id":"1","Success":false,"HRG":"UZ01Z"}]})");
  EXPECT_EQ(Respond(R"({"Group":"NCC","ExtraEpisodeItems":["GroupingMethodFlag"],)"
                    R"("Spell":{"Id":"S","Episodes":[{"Id":"1","CCAC":["14"]}]}})"),
            R"({"Success":false,"Id":"S","Episodes":[{"Id":"1","Success":false,"HRG":"UZ01Z","GroupingMethodFlag":"U"}]})");

  // A good preparation after a failed one brings grouping back in the same process.
  ASSERT_TRUE(Prepare(kSampleReference.c_str()));
  EXPECT_NE(Respond(R"({"Group":"PCC","Spell":{"Episodes":[)" + PaediatricDays(1, R"(["05"])") + "]}}").find("XB01Z"),
            std::string::npos);
}

}  // namespace
