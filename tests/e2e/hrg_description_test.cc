// VelmarHrgDescription as a host calls it: nothing before a successful preparation, the
// sample set's descriptions after one, and "" for an HRG the set does not describe.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/plugin_library.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;
using testing::PluginLibrary;

const std::string kSampleReference = VELMAR_SAMPLE_REFERENCE_DIR "/";

bool Prepare(const char* folder) { return PluginLibrary::Get().Entry<PrepareFn>("CS_Prepare")(folder); }

const char* Describe(const char* hrg) {
  return PluginLibrary::Get().Entry<HrgDescriptionFn>("VelmarHrgDescription")(hrg);
}

TEST(HrgDescriptionTest, NullUntilPreparedThenTheSetsFirstDescription) {
  EXPECT_EQ(Describe("LD01A"), nullptr);
  EXPECT_FALSE(Prepare(nullptr));
  EXPECT_EQ(Describe("LD01A"), nullptr);

  ASSERT_TRUE(Prepare(kSampleReference.c_str()));
  EXPECT_STREQ(Describe("LD01A"),
               "Hospital Haemodialysis or Filtration with Access via Haemodialysis Catheter 19 "
               "years and over");
  // Many records name UZ01Z; the first of the file (a renal one) describes it.
  EXPECT_STREQ(Describe("UZ01Z"), "Renal Dialysis Error");
  ASSERT_NE(Describe("NOSUCH"), nullptr);
  EXPECT_STREQ(Describe("NOSUCH"), "");
  EXPECT_STREQ(Describe("ld01a"), "");
  EXPECT_EQ(Describe(nullptr), nullptr);

  // A null folder leaves the prepared set in place, and its descriptions with it.
  EXPECT_FALSE(Prepare(nullptr));
  EXPECT_STREQ(Describe("UZ01Z"), "Renal Dialysis Error");
}

TEST(HrgDescriptionTest, AFailedPreparationAnswersNull) {
  ASSERT_TRUE(Prepare(kSampleReference.c_str()));
  const fs::path dir = fs::temp_directory_path() / ("velmar-describe-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (const auto& entry : fs::directory_iterator(kSampleReference)) {
    if (entry.path().filename() != "Code.csv.enc") fs::copy_file(entry.path(), dir / entry.path().filename());
  }
  EXPECT_FALSE(Prepare((dir.string() + "/").c_str()));
  EXPECT_EQ(Describe("LD01A"), nullptr);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace velmar
