// The grouping methods as a host reaches them: prepared from the bundled sample reference
// set and driven through CS_Process only.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/plugin_library.h"

namespace {

using velmar::testing::PluginLibrary;

// The closing slash is needed: preparation puts file names straight after this text, and the same
// folder without it fails to prepare.
const std::string kSampleReference = VELMAR_SAMPLE_REFERENCE_DIR "/";

bool Prepare(const char* folder) { return PluginLibrary::Get().Entry<PrepareFn>("CS_Prepare")(folder); }

// Returns the response without its terminating byte, or "" when the call gives no positive length.
// The checks are EXPECT because the ASSERT macros cannot be used in a function that returns a
// value.
std::string Respond(const std::string& request) {
  auto process = PluginLibrary::Get().Entry<ProcessFn>("CS_Process");
  std::vector<char> buffer(1 << 16);
  const std::int32_t n = process(0, request.c_str(), buffer.data(), buffer.size());
  EXPECT_GT(n, 0);
  // The length must stay below the 65536 bytes of the buffer; one that just fills it fails too.
  EXPECT_LT(static_cast<std::size_t>(n), buffer.size());
  // The length counts the terminator, hence n - 1. Without the test for n > 0, a zero would become
  // a huge size.
  return std::string(buffer.data(), static_cast<std::size_t>(n > 0 ? n - 1 : 0));
}

class MethodsTest : public ::testing::Test {
 protected:
  // Each test prepares afresh, whatever state an earlier one left in the library; if that fails,
  // the ASSERT keeps the test's body from running.
  void SetUp() override { ASSERT_TRUE(Prepare(kSampleReference.c_str())); }
};

TEST_F(MethodsTest, EachMethodGroupsARealisticRecord) {
  const struct {
    const char* request;
    // Null when only a part of the response is checked, in the loop below.
    const char* response;
  } cases[] = {
      {R"({"Group":"EM","Spell":{"Id":"EM2","Episodes":[{"Id":"A2","Age":"29","AEPatGroup":"40","Invest":["02","01"],"Treat":["01","05"]}]}})",
       R"({"Success":true,"Id":"EM2","Episodes":[{"Id":"A2","Success":true,"HRG":"VB07Z"}]})"},
      {R"({"Group":"NRD","Spell":{"Id":"N2","Episodes":[{"Id":"D1","RenalMod":"HD","RenalSite":"SAT","RenalAccess":"CVC","HBV":"neg","HCV":"pos","HIV":"neg","Age":"58"}]}})",
       R"({"Success":true,"Id":"N2","Episodes":[{"Id":"D1","Success":true,"HRG":"LD07A"}]})"},
      {R"({"Group":"NRD","Spell":{"Id":"N7","Episodes":[{"Id":"D1","RenalMod":"OTH","RenalSite":"HOSP","Age":"50"}]}})",
       R"({"Success":false,"Id":"N7","Episodes":[{"Id":"D1","Success":false,"Errors":[{"Field":"RenalMod",)"
       R"("Message":"UZ14 - Renal (NRD) Error","Value":"OTH","Index":""}],"HRG":"UZ01Z"}]})"},
      {R"({"Group":"ACC","Spell":{"Id":"C5","Episodes":[{"Id":"P5","ACC_CCUF":"01","BRSD":"2","ARSD":"1","CCL2D":"1","CCL3D":"1","CC_Start_Date":"20200228","CC_Discharge_Date":"20200301"}]}})",
       nullptr},
      {R"({"Group":"ACC","Spell":{"Id":"C9","Episodes":[{"Id":"P9","ACC_CCUF":"90","CC_Start_Date":"20190228","CC_Discharge_Date":"20190228"}]}})",
       R"({"Success":false,"Id":"C9","Episodes":[{"Id":"P9","Success":false,"Errors":[{"Field":"ACC_CCUF",)"
       R"("Message":"UZ13 - ACC grouping error","Value":"90","Index":""}],"HRG":"UZ01Z","Calc_CC_Days":"1"}]})"},
  };
  for (const auto& c : cases) {
    const std::string out = Respond(c.request);
    // In the flagged ACC case the respiratory days are 2 + 1 = 3 and the level days 1 + 1 = 2. The
    // last case starts and ends on one day and counts 1, as both ends are included.
    if (c.response != nullptr) {
      EXPECT_EQ(out, c.response);
    } else {
      // 28 February to 1 March 2020 counts three days; more respiratory than level days flags it.
      EXPECT_NE(out.find(R"("Calc_CC_Days":"3","Flag":"F")"), std::string::npos) << out;
    }
  }
}

TEST_F(MethodsTest, CodesAreExactAndCaseSensitive) {
  for (const char* group : {"RENAL", "nrd", "em", "Acc", "EM "}) {
    const std::string out =
        Respond(std::string(R"({"Group":")") + group + R"(","Spell":{"Episodes":[{"Id":"1"}]}})");
    EXPECT_NE(out.find("Unknown grouping method"), std::string::npos) << group;
  }
}

// The items come back in the order asked for. "Treat" was not sent, yet returns as "99": what is
// written is the record as the method completed it.
TEST_F(MethodsTest, ExtraItemsAreWrittenByCatalogueKindOnly) {
  // "PINV" is what the method derived but is not catalogued; "Diagnosis" sent as an empty
  // array comes back as one; "Age" is written twice when named twice.
  EXPECT_EQ(Respond(R"({"Group":"EM","ExtraSpellItems":["PINV"],"ExtraEpisodeItems":["PTRE","Diagnosis","Age","Age","Treat"],)"
                    R"("Spell":{"Id":"S","Episodes":[{"Id":"A","Age":"30","Invest":["05"],"Diagnosis":[]}]}})"),
            R"({"Success":true,"Id":"S","Episodes":[{"Id":"A","Success":true,"HRG":"VB08Z","Diagnosis":[],)"
            R"("Age":"30","Age":"30","Treat":["99"]}]})");
}

TEST_F(MethodsTest, MaxErrorsDoesNotCutTheErrors) {
  const std::string out = Respond(R"({"Group":"NRD","MaxErrors":"1","Spell":{"Episodes":[)"
                                  R"({"RenalMod":"X","RenalSite":"Y","RenalAccess":"Z","HBV":"Q","HCV":"Q","HIV":"Q","Age":"x"}]}})");
  std::size_t count = 0;
  // Each error object has one "Field" key, so the hits count the errors; p + 1 moves past the last
  // hit, which would otherwise be found again for ever.
  for (std::size_t p = out.find("\"Field\""); p != std::string::npos; p = out.find("\"Field\"", p + 1)) ++count;
  // One error for each of the seven wrong items, although the request's limit is 1.
  EXPECT_EQ(count, 7u) << out;
}

// Unlike a null folder, a folder that fails to load does not leave the earlier tables in use.
TEST_F(MethodsTest, FailedPreparationAfterAGoodOneLeavesEveryMethodNotInitialised) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("velmar-methods-broken-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // copy_file throws if its target exists, so leftovers are removed first.
  fs::copy_file(fs::path(kSampleReference) / "Lists.csv.enc", dir / "Lists.csv.enc");
  EXPECT_FALSE(Prepare((dir.string() + "/").c_str()));
  fs::remove_all(dir);

  // One episode carries the items of both methods. The HRG is still written because the
  // preparation in SetUp had initialised them.
  for (const char* group : {"EM", "ACC"}) {
    EXPECT_EQ(Respond(std::string(R"({"Group":")") + group + R"(","Spell":{"Id":"S","Episodes":[{"Id":"1","ACC_CCUF":"01","Invest":["05"]}]}})"),
              R"({"Success":false,"Id":"S","Episodes":[{"Id":"1","Success":false,"HRG":"UZ01Z"}]})")
        << group;
  }
  // NRD answers in another form: errors for the whole response, no spell `Id` and no HRG. The
  // messages are compared letter by letter.
  EXPECT_EQ(Respond(R"({"Group":"NRD","Spell":{"Id":"S","Episodes":[{"Id":"1","RenalMod":"HD"}]}})"),
            R"({"Success":false,"Errors":[{"Field":"PLUGIN","Message":"Renal Processor has not been initalised",)"
            R"("Value":"","Index":"","Section":"episode"},{"Field":"PLUGIN","Message":"Internal grouping processor error",)"
            R"("Value":"","Index":"","Section":"episode"}],"Episodes":[{"Id":"1","Success":false}]})");

  // A good preparation brings the methods back in the same process.
  ASSERT_TRUE(Prepare(kSampleReference.c_str()));
  EXPECT_NE(Respond(R"({"Group":"EM","Spell":{"Episodes":[{"Age":"30","Invest":["05"]}]}})").find("VB08Z"),
            std::string::npos);
}

}  // namespace
