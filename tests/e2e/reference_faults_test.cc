// Damaged reference folders through CS_Prepare, as a host would hand them over: each of the
// six files cut at several points, enciphered with another key, replaced by random bytes,
// emptied or missing, and a folder path that names a file. The formats cannot notice every
// damage, so a preparation may succeed on what the loading rules make of the file; what
// must hold is that nothing crashes or hangs, that a failure says where, that requests are
// answered either way, and that a good preparation afterwards groups as the first one did.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "support/plugin_library.h"

namespace {

namespace fs = std::filesystem;
using velmar::testing::PluginLibrary;

const std::string kSampleReference = VELMAR_SAMPLE_REFERENCE_DIR "/";
const char* const kFiles[] = {"ValidationLists.csv.enc", "Lists.csv.enc",
                              "RuleDefs.csv.enc",        "TriggerAndRulesToHrg.csv.enc",
                              "Combination.csv.enc",     "Code.csv.enc"};

bool Prepare(const std::string& folder) {
  return PluginLibrary::Get().Entry<PrepareFn>("CS_Prepare")(folder.c_str());
}

std::string PrepareError() { return PluginLibrary::Get().Entry<TextFn>("VelmarPrepareError")(); }

std::string PrepareReport() {
  return PluginLibrary::Get().Entry<PrepareReportFn>("VelmarPrepareReport")();
}

// Noise of more than one 4,096-byte chunk holds line feeds, and so records that cannot all
// have the file's field count: loading ends before its end and the report must say so. A
// shorter text may read as a few good records, or (a header file's) be skipped whole as
// the header line, which only velmar-refdata check, reading the text itself, notices.
const char* MustShow(const char* file, std::size_t length) { return length > 4096 ? file : nullptr; }

// A report line begins with the file or the method it is about.
bool Located(const std::string& line) {
  for (const char* file : kFiles) {
    if (line.rfind(std::string(file) + ": ", 0) == 0) return true;
  }
  return line.rfind("method ", 0) == 0;
}

std::string Respond(const std::string& request) {
  auto process = PluginLibrary::Get().Entry<ProcessFn>("CS_Process");
  std::vector<char> buffer(1 << 16);
  const std::int32_t n = process(0, request.c_str(), buffer.data(), buffer.size());
  EXPECT_GT(n, 0);
  EXPECT_LT(static_cast<std::size_t>(n), buffer.size());
  return std::string(buffer.data(), static_cast<std::size_t>(n > 0 ? n - 1 : 0));
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.is_open()) << path;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  ASSERT_TRUE(out.good()) << path;
}

// Every line of the bundled samples: requests of every method the samples cover.
std::vector<std::string> SampleRequests() {
  std::vector<std::string> requests;
  for (const auto& entry : fs::directory_iterator(fs::path(VELMAR_SOURCE_DIR) / "data" / "samples")) {
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) requests.push_back(line);
    }
  }
  EXPECT_FALSE(requests.empty());
  return requests;
}

std::vector<std::string> RespondAll(const std::vector<std::string>& requests) {
  std::vector<std::string> responses;
  for (const std::string& request : requests) responses.push_back(Respond(request));
  return responses;
}

// A copy of the sample set in a folder of this test's own; Damage() replaces one file.
class ReferenceFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("velmar-faults-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    for (const char* file : kFiles) fs::copy_file(kSampleReference + file, dir_ / file);
    requests_ = SampleRequests();
    // The first preparation of this process, and what it groups.
    ASSERT_TRUE(Prepare(kSampleReference)) << PrepareError();
    baseline_ = RespondAll(requests_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Prefix() const { return dir_.string() + "/"; }
  std::string Original(const char* file) const { return ReadFile(kSampleReference + file); }
  void Restore(const char* file) const {
    fs::copy_file(kSampleReference + file, dir_ / file, fs::copy_options::overwrite_existing);
  }

  // Prepares from the damaged copy and checks what any outcome must satisfy; then a good
  // preparation must group exactly as the first one did. With `must_name`, the damage
  // cannot pass unnoticed: the error or the report names that file.
  void PrepareDamaged(const std::string& folder, const std::string& what,
                      const char* must_name = nullptr) {
    SCOPED_TRACE(what);
    if (Prepare(folder)) {
      EXPECT_EQ(PrepareError(), "");
      // Every finding is one located line.
      std::istringstream lines(PrepareReport());
      for (std::string line; std::getline(lines, line);) {
        EXPECT_TRUE(Located(line)) << line;
      }
      if (must_name != nullptr) {
        EXPECT_NE(PrepareReport().find(must_name), std::string::npos) << PrepareReport();
      }
    } else {
      // Located: which file (and record), or which method did not find what.
      const std::string error = PrepareError();
      EXPECT_TRUE(error.find(".csv.enc") != std::string::npos ||
                  error.find("method ") != std::string::npos)
          << error;
    }
    // Whatever was loaded, every request gets a response.
    for (const std::string& request : requests_) {
      const std::string response = Respond(request);
      EXPECT_EQ(response.front(), '{');
      EXPECT_EQ(response.back(), '}');
    }
    ASSERT_TRUE(Prepare(kSampleReference)) << PrepareError();
    EXPECT_EQ(RespondAll(requests_), baseline_);
  }

  fs::path dir_;
  std::vector<std::string> requests_;
  std::vector<std::string> baseline_;
};

TEST_F(ReferenceFaultsTest, FilesCutAtAnyPoint) {
  std::mt19937 random(20210401);
  for (const char* file : kFiles) {
    const std::string whole = Original(file);
    // The block and chunk edges, and a few points anywhere.
    std::vector<std::size_t> cuts = {0, 1, 7, 8, 9, 4095, 4096, 4097, whole.size() / 2, whole.size() - 1};
    for (int i = 0; i < 4; ++i) cuts.push_back(random() % whole.size());
    for (std::size_t cut : cuts) {
      if (cut >= whole.size()) continue;
      WriteFile(dir_ / file, whole.substr(0, cut));
      PrepareDamaged(Prefix(), std::string(file) + " cut at " + std::to_string(cut));
    }
    Restore(file);
  }
}

TEST_F(ReferenceFaultsTest, FilesOfRandomBytesEmptiedOrMissing) {
  std::mt19937 random(7);
  for (const char* file : kFiles) {
    const std::size_t size = Original(file).size();
    for (std::size_t length : {std::size_t{5}, std::size_t{64}, size, 3 * size + 11}) {
      std::string noise(length, '\0');
      for (char& c : noise) c = static_cast<char>(random());
      WriteFile(dir_ / file, noise);
      PrepareDamaged(Prefix(), std::string(file) + " as " + std::to_string(length) + " random bytes",
                     MustShow(file, length));
    }
    WriteFile(dir_ / file, "");
    PrepareDamaged(Prefix(), std::string(file) + " emptied");

    // A missing file always fails. The error names it, unless a later file's records name
    // lists or rules it held: the record that stops loading is reported first.
    fs::remove(dir_ / file);
    EXPECT_FALSE(Prepare(Prefix()));
    PrepareDamaged(Prefix(), std::string(file) + " missing");
    Restore(file);
  }
}

TEST_F(ReferenceFaultsTest, FilesEncipheredWithAnotherKey) {
  // The maintainer tool enciphers with the key VELMAR_REFERENCE_KEY gives it.
  const fs::path tool = fs::path(VELMAR_SAMPLE_REFERENCE_DIR).parent_path() / "velmar-refdata";
  ASSERT_TRUE(fs::exists(tool)) << tool;
  const fs::path plain_dir = fs::path(VELMAR_SOURCE_DIR) / "data" / "reference";
  for (const char* file : kFiles) {
    const std::string plain_name = std::string(file).substr(0, std::string(file).size() - 4);
    const std::string command = "VELMAR_REFERENCE_KEY='not the key' '" + tool.string() +
                                "' encrypt '" + (plain_dir / plain_name).string() + "' '" +
                                (dir_ / file).string() + "' > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    ASSERT_NE(ReadFile(dir_ / file), Original(file));
    PrepareDamaged(Prefix(), std::string(file) + " under another key",
                   MustShow(file, ReadFile(dir_ / file).size()));
    Restore(file);
  }
}

TEST_F(ReferenceFaultsTest, FolderThatIsAFile) {
  const fs::path file = dir_ / "not-a-folder";
  WriteFile(file, "plain text");
  EXPECT_FALSE(Prepare(file.string() + "/"));
  EXPECT_NE(PrepareError().find(kFiles[0]), std::string::npos) << PrepareError();
  PrepareDamaged(file.string() + "/", "a file given as the folder");
  // Without the separator the file's name becomes the start of every file name.
  PrepareDamaged(file.string(), "a file given as the prefix");
}

}  // namespace
