// Preparation as a host drives it: CS_Prepare with folders good and bad, and what requests
// get afterwards. Each test runs in a process of its own, so each starts unprepared.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/plugin_library.h"

namespace {

namespace fs = std::filesystem;
using velmar::testing::PluginLibrary;

const std::string kSampleReference = VELMAR_SAMPLE_REFERENCE_DIR "/";

bool Prepare(const char* folder) { return PluginLibrary::Get().Entry<PrepareFn>("CS_Prepare")(folder); }

std::string PrepareError() { return PluginLibrary::Get().Entry<TextFn>("VelmarPrepareError")(); }

std::string Respond(const std::string& request) {
  auto process = PluginLibrary::Get().Entry<ProcessFn>("CS_Process");
  std::vector<char> buffer(1 << 16);
  const std::int32_t n = process(0, request.c_str(), buffer.data(), buffer.size());
  EXPECT_GT(n, 0);
  EXPECT_LT(static_cast<std::size_t>(n), buffer.size());
  return std::string(buffer.data(), static_cast<std::size_t>(n > 0 ? n - 1 : 0));
}

bool IsUnknownMethod(const std::string& response) {
  return response.find("Unknown grouping method") != std::string::npos;
}

// A copy of the sample set without `missing`, in a folder of its own.
class ReferenceCopy {
 public:
  explicit ReferenceCopy(const std::string& missing) {
    dir_ = fs::temp_directory_path() / ("velmar-prepare-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                        "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    for (const auto& entry : fs::directory_iterator(kSampleReference)) {
      if (entry.path().filename() != missing) fs::copy_file(entry.path(), dir_ / entry.path().filename());
    }
  }
  ~ReferenceCopy() { fs::remove_all(dir_); }
  std::string Prefix() const { return dir_.string() + "/"; }
  std::string Folder() const { return dir_.string(); }

 private:
  fs::path dir_;
};

TEST(PrepareTest, SampleSetPrepares) {
  EXPECT_TRUE(Prepare(kSampleReference.c_str())) << PrepareError();
  EXPECT_EQ(PrepareError(), "");
}

TEST(PrepareTest, NothingIsRegisteredBeforePreparation) {
  EXPECT_TRUE(IsUnknownMethod(Respond(R"({"Group":"EM","Spell":{"Episodes":[{}]}})")));
}

TEST(PrepareTest, MissingFileFailsAndNamesTheFile) {
  ReferenceCopy copy("Code.csv.enc");
  EXPECT_FALSE(Prepare(copy.Prefix().c_str()));
  EXPECT_NE(PrepareError().find("Code.csv.enc"), std::string::npos) << PrepareError();
  EXPECT_TRUE(IsUnknownMethod(Respond(R"({"Group":"EM","Spell":{"Episodes":[{}]}})")));
}

TEST(PrepareTest, FolderWithoutTrailingSeparatorFails) {
  ReferenceCopy copy("");
  EXPECT_FALSE(Prepare(copy.Folder().c_str()));
  EXPECT_FALSE(PrepareError().empty());
  EXPECT_TRUE(Prepare(copy.Prefix().c_str())) << PrepareError();
}

TEST(PrepareTest, NullFolderFailsWithoutTouchingTheTables) {
  ASSERT_TRUE(Prepare(kSampleReference.c_str())) << PrepareError();
  const std::string before = Respond(R"({"Group":"EM","Spell":{"Episodes":[{"Age":"30","Invest":["05"],"Treat":["01"]}]}})");
  EXPECT_FALSE(Prepare(nullptr));
  EXPECT_FALSE(PrepareError().empty());
  EXPECT_EQ(Respond(R"({"Group":"EM","Spell":{"Episodes":[{"Age":"30","Invest":["05"],"Treat":["01"]}]}})"), before);
}

TEST(PrepareTest, SecondPreparationSucceedsAgain) {
  ASSERT_TRUE(Prepare(kSampleReference.c_str())) << PrepareError();
  const std::string first = Respond(R"({"Group":"ACC","Spell":{"Episodes":[{"ACC_CCUF":"01"}]}})");
  EXPECT_TRUE(Prepare(kSampleReference.c_str())) << PrepareError();
  EXPECT_EQ(Respond(R"({"Group":"ACC","Spell":{"Episodes":[{"ACC_CCUF":"01"}]}})"), first);
}

}  // namespace
