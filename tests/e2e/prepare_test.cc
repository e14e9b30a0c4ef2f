// Preparation as a host drives it: CS_Prepare with folders good and bad, and what requests
// get afterwards. Each test runs in a process of its own, so each starts unprepared.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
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

std::string PrepareReport() {
  return PluginLibrary::Get().Entry<PrepareReportFn>("VelmarPrepareReport")();
}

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

  // Replaces `file` (a .csv.enc name) by the bundled plain file with `edit` applied to its
  // lines (1-based), enciphered by the maintainer tool (forced: it refuses a file that
  // would load only in part).
  void Rewrite(const std::string& file, void (*edit)(std::vector<std::string>& lines)) const {
    const std::string plain_name = file.substr(0, file.size() - 4);
    std::ifstream in(fs::path(VELMAR_SOURCE_DIR) / "data" / "reference" / plain_name);
    std::vector<std::string> lines{""};  // lines[0] unused: line numbers count from 1
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    edit(lines);
    std::ostringstream text;
    for (std::size_t i = 1; i < lines.size(); ++i) text << lines[i] << "\n";
    const fs::path plain = dir_ / plain_name;
    std::ofstream(plain, std::ios::binary) << text.str();
    const fs::path tool = fs::path(VELMAR_SAMPLE_REFERENCE_DIR).parent_path() / "velmar-refdata";
    const std::string command = "'" + tool.string() + "' encrypt --force '" + plain.string() + "' '" +
                                (dir_ / file).string() + "' > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    fs::remove(plain);
  }

 private:
  fs::path dir_;
};

TEST(PrepareTest, SampleSetPrepares) {
  EXPECT_TRUE(Prepare(kSampleReference.c_str())) << PrepareError();
  EXPECT_EQ(PrepareError(), "");
  EXPECT_EQ(PrepareReport(), "") << "the sample set lacks nothing";
}

// A blank line in the middle of the validation lists ends their loading there: every list
// after it is missing, so the items those lists check are never checked. The library still
// accepts the set (it may be meant), and its report says what it did without.
TEST(PrepareTest, ReportSaysWhatASuccessfulPreparationDidWithout) {
  EXPECT_EQ(PrepareReport(), "");  // before any preparation
  ReferenceCopy copy("");
  copy.Rewrite("ValidationLists.csv.enc", [](std::vector<std::string>& lines) { lines[1500] = ""; });
  ASSERT_TRUE(Prepare(copy.Prefix().c_str())) << PrepareError();
  EXPECT_EQ(PrepareError(), "");
  const std::string report = PrepareReport();
  // One line per finding, each ended by a line feed.
  ASSERT_FALSE(report.empty());
  EXPECT_EQ(report.back(), '\n');
  EXPECT_NE(report.find("ValidationLists.csv.enc: loading ended at record 1500, line 1500, which "
                        "has 1 field (2 expected): the 1463 records from there on were not loaded\n"),
            std::string::npos) << report;
  EXPECT_NE(report.find("method APC: validation list \"ICD\" not found: Diagnosis is never checked\n"),
            std::string::npos) << report;
  EXPECT_NE(report.find("method APC: validation list \"EpiDur\" not found: EpiDur, CRITICALCAREDAYS, "
                        "REHABILITATIONDAYS, SPCDAYS are never checked\n"),
            std::string::npos) << report;
  // Lists before the blank line were loaded and are checked.
  EXPECT_EQ(report.find("\"Age\""), std::string::npos) << report;
  // A good preparation has nothing to report again.
  ASSERT_TRUE(Prepare(kSampleReference.c_str())) << PrepareError();
  EXPECT_EQ(PrepareReport(), "");
}

TEST(PrepareTest, ErrorNamesTheFirstCauseAndTheLine) {
  {
    // The rules then name lists that are not there; the missing file is the cause.
    ReferenceCopy copy("Lists.csv.enc");
    EXPECT_FALSE(Prepare(copy.Prefix().c_str()));
    EXPECT_EQ(PrepareError().rfind("Lists.csv.enc: cannot be opened (tried " + copy.Prefix() +
                                   "Lists.csv.enc)", 0), 0u) << PrepareError();
  }
  {
    // A record that spans two lines before the faulty one: record and line differ.
    ReferenceCopy copy("");
    copy.Rewrite("RuleDefs.csv.enc", [](std::vector<std::string>& lines) {
      lines.push_back("Span,True,\"two");
      lines.push_back("lines\",1,1,0,");
      lines.push_back("Broken,True,,1,1,0,NoSuchList");
    });
    EXPECT_FALSE(Prepare(copy.Prefix().c_str()));
    EXPECT_EQ(PrepareError(), "RuleDefs.csv.enc, record 47, line 48: InputRules - Rule list missing "
                              "from list database") << PrepareError();
  }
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

std::string Schema() {
  auto schema = PluginLibrary::Get().Entry<SchemaFn>("CS_GetSchema");
  std::vector<char> buffer(static_cast<std::size_t>(schema(nullptr, 0)) + 1);
  schema(buffer.data(), buffer.size());
  return buffer.data();
}

// A set without the "EM" and "Renal" trigger stages loads, and those two methods do not
// initialise: they are registered not initialised while the others group. Whether a method
// not initialised publishes its field lists (and so writes its failed records' "HRG")
// depends on whether an earlier preparation of the process had initialised it.
TEST(PrepareTest, MethodsThatDoNotInitialiseAreAnsweredNotInitialised) {
  ReferenceCopy copy("");
  copy.Rewrite("TriggerAndRulesToHrg.csv.enc", [](std::vector<std::string>& lines) {
    std::erase_if(lines, [](const std::string& line) {
      return line.rfind("EM,", 0) == 0 || line.rfind("Renal,", 0) == 0;
    });
  });
  const std::string em = R"({"Group":"EM","Spell":{"Id":"S","Episodes":[{"Id":"1","Age":"30","Invest":["05"]}]}})";
  const std::string nrd = R"({"Group":"NRD","Spell":{"Id":"S","Episodes":[{"Id":"1","RenalMod":"HD"}]}})";
  const std::string acc = R"({"Group":"ACC","Spell":{"Episodes":[{"ACC_CCUF":"01"}]}})";
  const std::string renal_answer =
      R"({"Success":false,"Errors":[{"Field":"PLUGIN","Message":"Renal Processor has not been initalised",)"
      R"("Value":"","Index":"","Section":"episode"},{"Field":"PLUGIN","Message":"Internal grouping processor error",)"
      R"("Value":"","Index":"","Section":"episode"}],"Episodes":[{"Id":"1","Success":false}]})";

  EXPECT_FALSE(Prepare(copy.Prefix().c_str()));
  EXPECT_EQ(PrepareError(), "method EM did not initialise: stage \"EM\" not found; method NRD did "
                            "not initialise: stage \"Renal\" not found");
  EXPECT_EQ(Respond(em), R"({"Success":false,"Id":"S","Episodes":[{"Id":"1","Success":false}]})");
  EXPECT_EQ(Respond(nrd), renal_answer);
  EXPECT_EQ(Respond(acc).find("UZ01Z"), std::string::npos) << Respond(acc);
  // "EM" lists no fields of its own; the schema lists "ACC" after it.
  EXPECT_NE(Schema().find(R"("InputEpisodeFields":[{"Name":"Id","Type":"string","required":"true"}],)"
                          R"("OutputSpellFields":[{"Name":"Id","Type":"string"},{"Name":"Errors","Type":"errorarray"}],)"
                          R"("OutputEpisodeFields":[{"Name":"Id","Type":"string"},{"Name":"Errors","Type":"errorarray"}]},)"
                          R"({"Name":"ACC")"),
            std::string::npos) << Schema();

  ASSERT_TRUE(Prepare(kSampleReference.c_str())) << PrepareError();
  const std::string prepared_schema = Schema();
  EXPECT_FALSE(Prepare(copy.Prefix().c_str()));
  EXPECT_EQ(Respond(em), R"({"Success":false,"Id":"S","Episodes":[{"Id":"1","Success":false,"HRG":"UZ01Z"}]})");
  EXPECT_EQ(Respond(nrd), renal_answer);
  EXPECT_EQ(Schema(), prepared_schema);
}

// Preparing again builds everything afresh: the same schema and the same answers.
TEST(PrepareTest, RepeatedPreparationGivesTheSameSchema) {
  ASSERT_TRUE(Prepare(kSampleReference.c_str())) << PrepareError();
  const std::string first = Schema();
  ASSERT_TRUE(Prepare(kSampleReference.c_str())) << PrepareError();
  EXPECT_EQ(Schema(), first);
}

}  // namespace
