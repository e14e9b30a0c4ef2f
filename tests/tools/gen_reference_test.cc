// gen-reference at a small scale: its set prepares the library, every request it writes
// groups without an internal error and mostly to a real HRG, and the same options give
// the same files.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "plugin/processor.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;

constexpr const char* kReferenceFiles[] = {"ValidationLists.csv.enc", "Lists.csv.enc",
                                           "RuleDefs.csv.enc",        "TriggerAndRulesToHrg.csv.enc",
                                           "Combination.csv.enc",     "Code.csv.enc"};
// Each name is the stem of a .jsonl file in the set's "requests" folder, with one request per
// line.
constexpr const char* kRequestFiles[] = {"em", "nrd", "acc", "pcc", "ncc", "apc", "nac"};

// Reads in binary so that enciphered bytes arrive unchanged. A file that cannot be opened gives an
// empty text.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Gives each test its own root folder, in which Generate() places one subfolder per generated set.
// The whole tree is removed again in TearDown.
class GenReferenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The build folder: from ctest's environment, else two levels above this program.
    const char* binary_dir = std::getenv("VELMAR_BINARY_DIR");
    binary_dir_ = binary_dir ? fs::path(binary_dir)
                             : fs::read_symlink("/proc/self/exe").parent_path().parent_path();
    // The process id keeps runs of two build trees at the same time apart.
    std::string name = "velmar-gen-reference-test-" + std::to_string(::getpid()) + "-";
    name += ::testing::UnitTest::GetInstance()->current_test_info()->name();
    root_ = fs::temp_directory_path() / name;
    // A process id can come round again, so a folder left by an earlier run that was cut short is
    // cleared first.
    fs::remove_all(root_);
    ASSERT_TRUE(fs::exists(binary_dir_ / "gen-reference")) << "gen-reference is not built";
  }
  void TearDown() override {
    // The root is still empty if SetUp threw before naming it, and then there is nothing to
    // remove.
    if (!root_.empty()) fs::remove_all(root_);
  }

  // Runs the generator into root_/name; true when it exited with 0.
  bool Generate(const std::string& name, const std::string& scale = "0.02") {
    std::ostringstream command;
    // The quotes keep paths with spaces together as one shell argument. Only standard output is
    // discarded, so the generator's error messages still reach the test log.
    command << '"' << (binary_dir_ / "gen-reference").string() << "\" --scale " << scale
            << " --out \"" << (root_ / name).string() << "\" > /dev/null";
    return std::system(command.str().c_str()) == 0;
  }

  fs::path binary_dir_;
  fs::path root_;
};

TEST_F(GenReferenceTest, SetPreparesAndEveryRequestGroups) {
  ASSERT_TRUE(Generate("set"));
  const fs::path set = root_ / "set";
  std::ostringstream check;
  check << '"' << (binary_dir_ / "velmar-refdata").string() << "\" check \"" << set.string()
        << "\" > /dev/null";
  EXPECT_EQ(std::system(check.str().c_str()), 0) << "velmar-refdata check rejects the set";

  Processor processor;
  // The files are looked up by appending their names to this text, hence the '/' at the end.
  std::string folder = set.string();
  folder += '/';
  ASSERT_TRUE(processor.Prepare(folder.c_str())) << processor.prepare_error();

  std::vector<char> buffer(1 << 20);
  for (const char* method : kRequestFiles) {
    SCOPED_TRACE(method);
    std::string file = method;
    file += ".jsonl";
    std::ifstream in(set / "requests" / file);
    std::string line;
    // Counted afresh for each method, so that a method which groups badly is not hidden by the
    // others.
    int requests = 0, episodes = 0, grouped = 0;
    while (std::getline(in, line)) {
      ++requests;
      const std::int32_t length =
          processor.Process(0, line.c_str(), buffer.data(), buffer.size());
      ASSERT_GT(length, 0);
      ASSERT_LT(static_cast<std::size_t>(length), buffer.size());
      // The response is built from the returned length, so it does not depend on a terminating
      // zero in the buffer.
      const std::string response(buffer.data(), static_cast<std::size_t>(length));
      // An internal error arrives as an ordinary answer with a positive length, so only its text
      // gives it away.
      ASSERT_EQ(response.find("Internal grouping processor error"), std::string::npos)
          << line << "\n" << response;
      rapidjson::Document doc;
      doc.Parse(response.c_str());
      ASSERT_FALSE(doc.HasParseError()) << response;
      ASSERT_TRUE(doc.HasMember("Episodes")) << response;
      for (const auto& episode : doc["Episodes"].GetArray()) {
        // An episode counts as grouped only if its HRG is a string that does not start with 'U'.
        // UZ01Z, the code for invalid data, therefore counts as not grouped.
        ++episodes;
        if (episode.HasMember("HRG") && episode["HRG"].IsString() &&
            episode["HRG"].GetString()[0] != 'U') {
          ++grouped;
        }
      }
    }
    // Also keeps the share below from passing on an empty file, where 0 >= 0 would hold. The share
    // is compared in whole numbers: of 10 episodes at least 7 must be grouped, since 7 * 10 >= 10
    // * 7.
    EXPECT_GE(requests, 10);
    // Realistic requests mostly group; a set that no longer fits its method would not.
    EXPECT_GE(grouped * 10, episodes * 7) << grouped << " of " << episodes << " episodes grouped";
  }
}

// The two runs differ only in their output folder, so neither the folder name nor the time of the
// run may find its way into a file. Both the enciphered tables and the requests are compared byte
// for byte.
TEST_F(GenReferenceTest, SameOptionsGiveTheSameFiles) {
  ASSERT_TRUE(Generate("first"));
  ASSERT_TRUE(Generate("second"));
  for (const char* name : kReferenceFiles) {
    EXPECT_EQ(ReadFile(root_ / "first" / name), ReadFile(root_ / "second" / name)) << name;
  }
  for (const char* method : kRequestFiles) {
    std::string file = "requests/";
    file += method;
    file += ".jsonl";
    EXPECT_EQ(ReadFile(root_ / "first" / file), ReadFile(root_ / "second" / file)) << file;
  }
}

// The scales differ by a factor of 4, so file sizes that follow the scale give a ratio near 4. The
// bounds of 3 and 5 leave room for parts that do not grow exactly in step.
TEST_F(GenReferenceTest, ScaleSetsTheVolumes) {
  ASSERT_TRUE(Generate("small", "0.05"));
  ASSERT_TRUE(Generate("large", "0.2"));
  for (const char* name : {"TriggerAndRulesToHrg.csv.enc", "Lists.csv.enc", "RuleDefs.csv.enc"}) {
    const double small = static_cast<double>(fs::file_size(root_ / "small" / name));
    const double large = static_cast<double>(fs::file_size(root_ / "large" / name));
    EXPECT_GT(large / small, 3.0) << name;
    EXPECT_LT(large / small, 5.0) << name;
  }
}

}  // namespace
}  // namespace velmar
