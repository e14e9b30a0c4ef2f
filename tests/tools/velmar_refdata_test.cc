// velmar-refdata run as a maintainer runs it: the built program, its output and exit codes.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "interrupted_run.h"
#include "refdata/reference_data.h"
#include "support/enciphered_files.h"
#include "support/reference_fixture.h"

namespace velmar {
namespace {

namespace fs = std::filesystem;

struct ToolRun {
  int status = -1;
  std::string output;  // stdout and stderr together
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class VelmarRefdataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The build folder that holds velmar-refdata; the environment may point elsewhere.
    const char* binary_dir = std::getenv("VELMAR_BINARY_DIR");
    if (binary_dir == nullptr) binary_dir = VELMAR_BINARY_DIR;
    tool_ = fs::path(binary_dir) / "velmar-refdata";
    ASSERT_TRUE(fs::exists(tool_)) << tool_ << " has not been built";

    // The bundled sample set: it prepares, so check passes it.
    plain_ = dir_.path() / "plain";
    fs::create_directory(plain_);
    for (const char* name : kPlainNames) fs::copy_file(SampleDir() / name, plain_ / name);
  }

  static fs::path SampleDir() {
    const char* source = std::getenv("VELMAR_SOURCE_DIR");
    const fs::path root = source != nullptr ? fs::path(source)
                                            : fs::path(__FILE__).parent_path().parent_path().parent_path();
    return root / "data" / "reference";
  }

  // The sample set with `edit` applied to the lines (1-based) of one plain file, enciphered
  // into a folder of its own; its path.
  fs::path EditedSet(const std::string& plain_name, void (*edit)(std::vector<std::string>&)) {
    const fs::path out = dir_.path() / ("edited-" + std::to_string(sets_++));
    fs::create_directory(out);
    for (const char* name : kPlainNames) {
      std::string text = ReadFile(SampleDir() / name);
      if (plain_name == name) {
        std::vector<std::string> lines{""};
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        edit(lines);
        text.clear();
        for (std::size_t i = 1; i < lines.size(); ++i) text += lines[i] + "\n";
      }
      testing::WriteEncipheredFile(out / (std::string(name) + ".enc"), text);
    }
    return out;
  }

  static constexpr const char* kPlainNames[] = {"ValidationLists.csv",      "Lists.csv",
                                                "RuleDefs.csv",             "TriggerAndRulesToHrg.csv",
                                                "Combination.csv",          "Code.csv"};

  // Runs the tool with `args` (already quoted as needed), `env` prefixed as assignments.
  ToolRun Tool(const std::string& args, const std::string& env = "") const {
    const std::string command = env + " '" + tool_.string() + "' " + args + " 2>&1";
    ToolRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[512];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
      run.output.append(buffer, n);
    }
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
  }

  std::string Path(const fs::path& path) const { return "'" + path.string() + "'"; }

  // Starts the tool with `args`, its output going to dir_/tool.txt and no core file written
  // when a test ends it with a signal; returns its process id.
  pid_t StartTool(const std::vector<std::string>& args) const {
    const std::string log = (dir_.path() / "tool.txt").string();
    const pid_t pid = fork();
    if (pid == 0) {
      const rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0) _exit(127);
      dup2(out, 1);
      dup2(out, 2);
      std::vector<char*> argv;
      std::string tool = tool_.string();
      argv.push_back(tool.data());
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    return pid;
  }

  testing::TempDir dir_;
  fs::path tool_;
  fs::path plain_;
  int sets_ = 0;
};

TEST_F(VelmarRefdataTest, BuildThenCheckRoundTrips) {
  const fs::path out = dir_.path() / "new" / "reference";
  const ToolRun build = Tool("build " + Path(plain_) + " " + Path(out));
  ASSERT_EQ(build.status, 0) << build.output;

  // The folder given without its trailing separator.
  const ToolRun check = Tool("check " + Path(out));
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_NE(check.output.find("TriggerAndRulesToHrg.csv.enc  27 stages, 30 trigger fields"),
            std::string::npos) << check.output;
  EXPECT_NE(check.output.find("All six files loaded and every method initialised.\n"),
            std::string::npos) << check.output;
  EXPECT_EQ(check.output.find("warning"), std::string::npos) << check.output;

  // Deciphering gives the plain file back, followed by at most 7 line feeds of filler.
  for (const char* name : {"Lists.csv", "TriggerAndRulesToHrg.csv", "Code.csv"}) {
    const fs::path back = dir_.path() / (std::string(name) + ".back");
    ASSERT_EQ(Tool("decrypt " + Path(out / (std::string(name) + ".enc")) + " " + Path(back)).status, 0);
    const std::string plain = ReadFile(plain_ / name);
    const std::string deciphered = ReadFile(back);
    EXPECT_EQ(deciphered.size() % 8, 0u) << name;
    ASSERT_GE(deciphered.size(), plain.size()) << name;
    EXPECT_LT(deciphered.size() - plain.size(), 8u) << name;
    EXPECT_EQ(deciphered.substr(0, plain.size()), plain) << name;
    EXPECT_EQ(deciphered.find_first_not_of('\n', plain.size()), std::string::npos) << name;
  }
}

TEST_F(VelmarRefdataTest, KeyFromFileOrEnvironment) {
  const fs::path key_file = dir_.path() / "key";
  WriteFile(key_file, "another key\n");
  const fs::path enciphered = dir_.path() / "Lists.csv.enc";
  ASSERT_EQ(Tool("encrypt --key-file " + Path(key_file) + " " + Path(plain_ / "Lists.csv") + " " +
                 Path(enciphered)).status, 0);

  // The same key from the environment reads it back; the build's key does not.
  const fs::path back = dir_.path() / "back";
  ASSERT_EQ(Tool("decrypt " + Path(enciphered) + " " + Path(back),
                 "VELMAR_REFERENCE_KEY='another key'").status, 0);
  EXPECT_EQ(ReadFile(back).rfind(ReadFile(plain_ / "Lists.csv"), 0), 0u);
  // (Such a text is refused unless forced.)
  ASSERT_EQ(Tool("decrypt --force " + Path(enciphered) + " " + Path(back)).status, 0);
  EXPECT_NE(ReadFile(back).rfind(ReadFile(plain_ / "Lists.csv"), 0), 0u);

  // Never on the command line, never printed.
  const ToolRun on_line = Tool("--key 'another key' decrypt " + Path(enciphered) + " " + Path(back));
  EXPECT_EQ(on_line.status, 2);
  const ToolRun missing = Tool("decrypt --key-file " + Path(dir_.path() / "nokey") + " " +
                           Path(enciphered) + " " + Path(back));
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(Tool("check " + Path(plain_), "VELMAR_REFERENCE_KEY='another key'")
                .output.find("another key"), std::string::npos);
}

TEST_F(VelmarRefdataTest, FailuresAreReportedWithNonZeroStatus) {
  // A missing plain file: named, and nothing is written.
  fs::remove(plain_ / "Code.csv");
  const fs::path out = dir_.path() / "out";
  const ToolRun build = Tool("build " + Path(plain_) + " " + Path(out));
  EXPECT_EQ(build.status, 1);
  EXPECT_NE(build.output.find((plain_ / "Code.csv").string()), std::string::npos) << build.output;
  EXPECT_FALSE(fs::exists(out));

  // A folder with a file missing and a rule that names a missing list.
  auto files = testing::ReferenceFiles::Minimal();
  files.rule_defs += "Broken,True,Age,1,1,0,NoSuchList\n";
  files.WriteTo(dir_.Prefix());
  fs::remove(dir_.path() / "Code.csv.enc");
  const ToolRun check = Tool("check " + Path(dir_.path()));
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.output.find("RuleDefs.csv.enc at record"), std::string::npos) << check.output;
  EXPECT_NE(check.output.find("InputRules - Rule list missing from list database"),
            std::string::npos) << check.output;

  files = testing::ReferenceFiles::Minimal();
  files.WriteTo(dir_.Prefix());
  fs::remove(dir_.path() / "Combination.csv.enc");
  const ToolRun unopened = Tool("check " + Path(dir_.path()));
  EXPECT_EQ(unopened.status, 1);
  EXPECT_NE(unopened.output.find("cannot open " + dir_.Prefix() + "Combination.csv.enc"),
            std::string::npos) << unopened.output;

  EXPECT_EQ(Tool("check " + Path(dir_.path() / "nowhere")).status, 1);
  EXPECT_EQ(Tool("encrypt " + Path(dir_.path() / "nothing") + " " + Path(out)).status, 1);
  EXPECT_EQ(Tool("encrypt").status, 2);
  EXPECT_EQ(Tool("check --help").status, 0);
}


// check says no wherever the plug-in's preparation would, and wherever the set would load
// while quietly doing without records or a whole table; it prints what the preparation's
// report says.
TEST_F(VelmarRefdataTest, CheckRefusesWhatThePreparationWouldRefuseOrDoWithout) {
  const fs::path sample = dir_.path() / "sample";
  ASSERT_EQ(Tool("build " + Path(plain_) + " " + Path(sample)).status, 0);
  const fs::path minimal = dir_.path() / "minimal";
  fs::create_directory(minimal);
  testing::ReferenceFiles::Minimal().WriteTo(minimal.string() + "/");
  const fs::path cut = dir_.path() / "cut";
  fs::copy(sample, cut);
  fs::resize_file(cut / "Lists.csv.enc", fs::file_size(cut / "Lists.csv.enc") - 3);

  struct Case {
    const char* what;
    fs::path dir;
    std::string env;
    std::vector<std::string> says;
  };
  const Case cases[] = {
      {"methods that do not initialise", minimal, "",
       {"velmar-refdata: the preparation fails: method ACC did not initialise"}},
      {"a blank line in the validation lists",
       EditedSet("ValidationLists.csv", [](std::vector<std::string>& lines) { lines[1500] = ""; }), "",
       {"velmar-refdata: ValidationLists.csv.enc: loading ended at record 1500, line 1500, which has 1 "
        "field (2 expected): the 1463 records from there on were not loaded\n",
        "velmar-refdata: warning: method APC: validation list \"ICD\" not found: Diagnosis is never "
        "checked\n"}},
      {"a table left empty",
       EditedSet("Combination.csv", [](std::vector<std::string>& lines) { lines.resize(2); }), "",
       {"velmar-refdata: Combination.csv.enc: no entries were loaded: its table is empty\n"}},
      {"a file cut short", cut, "",
       {"velmar-refdata: Lists.csv.enc: " + std::to_string(fs::file_size(cut / "Lists.csv.enc")) +
        " bytes long, not a whole number of 8-byte cipher blocks: cut short?\n"}},
      {"the wrong key", sample, "VELMAR_REFERENCE_KEY='another key'",
       {"velmar-refdata: ValidationLists.csv.enc: the deciphered text holds byte 0x",
        "which no reference file has: wrong key?\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ToolRun run = Tool("check " + Path(c.dir), c.env);
    EXPECT_EQ(run.status, 1) << run.output;
    for (const std::string& text : c.says) EXPECT_NE(run.output.find(text), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("All six files loaded"), std::string::npos) << run.output;
  }
  // Read with the wrong key, no file passes for a reference file.
  const std::string wrong_key = Tool("check " + Path(sample), "VELMAR_REFERENCE_KEY='another key'").output;
  std::size_t said = 0;
  for (std::size_t at = 0; (at = wrong_key.find("wrong key?", at)) != std::string::npos; ++at) ++said;
  EXPECT_EQ(said, 6u) << wrong_key;
}

TEST_F(VelmarRefdataTest, DecryptRefusesTextNoReferenceFileHasUnlessForced) {
  const fs::path sample = dir_.path() / "sample";
  ASSERT_EQ(Tool("build " + Path(plain_) + " " + Path(sample)).status, 0);
  const fs::path back = dir_.path() / "Lists.csv";
  const std::string args = Path(sample / "Lists.csv.enc") + " " + Path(back);
  const std::string wrong_key = "VELMAR_REFERENCE_KEY='another key'";

  const ToolRun refused = Tool("decrypt " + args, wrong_key);
  EXPECT_EQ(refused.status, 1) << refused.output;
  EXPECT_NE(refused.output.find("wrong key?"), std::string::npos) << refused.output;
  EXPECT_NE(refused.output.find("--force"), std::string::npos) << refused.output;
  EXPECT_FALSE(fs::exists(back));

  const ToolRun forced = Tool("decrypt --force " + args, wrong_key);
  EXPECT_EQ(forced.status, 0) << forced.output;
  EXPECT_NE(forced.output.find("warning: " + (sample / "Lists.csv.enc").string()), std::string::npos)
      << forced.output;
  EXPECT_EQ(fs::file_size(back), fs::file_size(sample / "Lists.csv.enc"));

  const ToolRun good = Tool("decrypt " + args);
  EXPECT_EQ(good.status, 0) << good.output;
  EXPECT_EQ(good.output.find("wrong key?"), std::string::npos) << good.output;
  EXPECT_EQ(ReadFile(back).rfind(ReadFile(plain_ / "Lists.csv"), 0), 0u);

  // A pipe can be read only once: the text is looked at as it is deciphered.
  fs::remove(back);
  const std::string pipe = "cat " + Path(sample / "Lists.csv.enc") + " |";
  EXPECT_EQ(Tool("decrypt /dev/stdin " + Path(back), pipe + " " + wrong_key).status, 1);
  EXPECT_FALSE(fs::exists(back));
  const ToolRun from_pipe = Tool("decrypt /dev/stdin " + Path(back), pipe);
  EXPECT_EQ(from_pipe.status, 0) << from_pipe.output;
  EXPECT_EQ(ReadFile(back).rfind(ReadFile(plain_ / "Lists.csv"), 0), 0u);
}

// build refuses a plain file in which a record of another field count would end loading
// before the file's end, naming the file and the line: the very records the plug-in's
// loading stops at.
TEST_F(VelmarRefdataTest, BuildRefusesARecordThatWouldEndLoadingEarly) {
  std::string lists = ReadFile(plain_ / "ValidationLists.csv");
  std::size_t at = 0;
  for (int line = 1; line < 1500; ++line) at = lists.find('\n', at) + 1;
  lists.replace(at, lists.find('\n', at) - at, "");
  WriteFile(plain_ / "ValidationLists.csv", lists);
  const fs::path out = dir_.path() / "out";
  const ToolRun refused = Tool("build " + Path(plain_) + " " + Path(out));
  EXPECT_EQ(refused.status, 1) << refused.output;
  EXPECT_NE(refused.output.find((plain_ / "ValidationLists.csv").string() +
                                ": line 1500 (record 1500) has 1 field, not 2: loading would end there, "
                                "and the 1463 records from there on would not be loaded"),
            std::string::npos) << refused.output;
  EXPECT_FALSE(fs::exists(out));

  // The same verdict, at the same line, as the plug-in's own loading, however the records
  // split: quoted line feeds, header lines, trailing empty lines, a last line without its
  // line feed, a carriage return.
  using Files = testing::ReferenceFiles;
  struct Case {
    std::string Files::*member;
    const char* name;
    std::string text;
    std::int64_t line;  // where loading would end early; 0: it would not
  };
  const std::string triggers = Files::kTriggersHeader;
  const std::string combination = Files::kCombinationHeader;
  const Case cases[] = {
      {&Files::validation_lists, "ValidationLists.csv", "SEX,1\n\nSEX,2\n", 2},
      {&Files::validation_lists, "ValidationLists.csv", "SEX,1\nSEX,\"2\n\"\n\nSEX,3\n", 4},
      {&Files::validation_lists, "ValidationLists.csv", "SEX,1\n\n\n\n", 0},
      {&Files::validation_lists, "ValidationLists.csv", "SEX,1\nSEX,2", 0},
      {&Files::validation_lists, "ValidationLists.csv", "SEX,1,\nSEX,2\n", 1},
      {&Files::validation_lists, "ValidationLists.csv", "SEX,\"1,2\"\n\"\"\n", 0},
      {&Files::triggers, "TriggerAndRulesToHrg.csv", triggers + "Core1,OPCS,A01,HasA01,AA01A,,Always,\nshort\n", 3},
      {&Files::triggers, "TriggerAndRulesToHrg.csv",
       triggers + "Core1,OPCS,A01,HasA01,AA01A,\"a\nb\",Always,,more,fields\n", 0},
      {&Files::combination, "Combination.csv", combination + "A01,Always,A02\n\r\n", 3},
      {&Files::code, "Code.csv", "HRG6,,UZ01Z,\"Invalid, data\"\nHRG6,,UZ02Z,Other", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Files files = Files::Minimal();
    files.*c.member = c.text;
    testing::TempDir set;
    files.WriteTo(set);
    ReferenceData data;
    ASSERT_TRUE(data.Load(set.Prefix().c_str())) << data.last_error().text;
    const std::int64_t library_line = data.early_ends().empty() ? 0 : data.early_ends().front().line;
    EXPECT_EQ(library_line, c.line);

    WriteFile(plain_ / "ValidationLists.csv", files.validation_lists);
    WriteFile(plain_ / "Lists.csv", files.lists);
    WriteFile(plain_ / "RuleDefs.csv", files.rule_defs);
    WriteFile(plain_ / "TriggerAndRulesToHrg.csv", files.triggers);
    WriteFile(plain_ / "Combination.csv", files.combination);
    WriteFile(plain_ / "Code.csv", files.code);
    fs::remove_all(out);
    const ToolRun build = Tool("build " + Path(plain_) + " " + Path(out));
    EXPECT_EQ(build.status, c.line == 0 ? 0 : 1) << build.output;
    if (c.line != 0) {
      EXPECT_NE(build.output.find((plain_ / c.name).string() + ": line " + std::to_string(c.line) + " "),
                std::string::npos) << build.output;
    }
  }
}

// encrypt applies build's check to a file its name says is one of the six; --force writes
// it anyway, with a warning. Another name is enciphered as it stands.
TEST_F(VelmarRefdataTest, EncryptChecksAReferenceFileNamedAsOne) {
  const fs::path plain = dir_.path() / "ValidationLists.csv";
  WriteFile(plain, "SEX,1\n\nSEX,2\n");
  const fs::path enciphered = dir_.path() / "ValidationLists.csv.enc";
  const ToolRun refused = Tool("encrypt " + Path(plain) + " " + Path(enciphered));
  EXPECT_EQ(refused.status, 1) << refused.output;
  EXPECT_NE(refused.output.find(plain.string() + ": line 2 (record 2) has 1 field, not 2"),
            std::string::npos) << refused.output;
  EXPECT_FALSE(fs::exists(enciphered));

  const ToolRun forced = Tool("encrypt --force " + Path(plain) + " " + Path(enciphered));
  EXPECT_EQ(forced.status, 0) << forced.output;
  EXPECT_NE(forced.output.find("warning: " + plain.string() + ": line 2"), std::string::npos) << forced.output;
  EXPECT_TRUE(fs::exists(enciphered));

  const fs::path other = dir_.path() / "notes.txt";
  WriteFile(other, "SEX,1\n\nSEX,2\n");
  const ToolRun unnamed = Tool("encrypt " + Path(other) + " " + Path(dir_.path() / "notes.enc"));
  EXPECT_EQ(unnamed.status, 0) << unnamed.output;
  EXPECT_EQ(unnamed.output.find("line 2"), std::string::npos) << unnamed.output;
}

// The permission bits of the file at `path`.
unsigned Mode(const fs::path& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return 0;
  return status.st_mode & 07777;
}

// Names in `dir`, sorted.
std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A build that cannot write one of the six files (here the last, cut short by the file size
// limit, the way a full disk cuts it) fails and leaves all six old files as they were, even
// those it could have written completely.
TEST_F(VelmarRefdataTest, FailedBuildLeavesTheOldFolderAsItWas) {
  const fs::path out = dir_.path() / "reference";
  ASSERT_EQ(Tool("build " + Path(plain_) + " " + Path(out)).status, 0);
  std::vector<std::string> old;
  for (const std::string& name : Names(out)) old.push_back(ReadFile(out / name));
  ASSERT_EQ(old.size(), 6u);

  // Every file changes, and Code.csv, the last, grows past the limit.
  for (const char* name : {"ValidationLists.csv", "Lists.csv", "RuleDefs.csv", "TriggerAndRulesToHrg.csv",
                           "Combination.csv"}) {
    WriteFile(plain_ / name, ReadFile(plain_ / name) + "\n");
  }
  // A file size limit (in blocks of 512 bytes) that the first five files fit in and
  // Code.csv does not; with SIGXFSZ ignored the write fails, else the signal ends it.
  std::uintmax_t largest = 0;
  for (const char* name : {"ValidationLists.csv", "Lists.csv", "RuleDefs.csv", "TriggerAndRulesToHrg.csv",
                           "Combination.csv"}) {
    largest = std::max(largest, fs::file_size(plain_ / name));
  }
  const std::uintmax_t blocks = largest / 512 + 2;
  std::string code = ReadFile(plain_ / "Code.csv");
  while (code.size() < blocks * 512 + 4096) code += "HRG6,,UZ99Z,Filler text to make the file large\n";
  WriteFile(plain_ / "Code.csv", code);

  const std::string ulimit = "ulimit -f " + std::to_string(blocks) + ";";
  for (const std::string& limit : {"trap '' XFSZ; " + ulimit, ulimit}) {
    const ToolRun build = Tool("build " + Path(plain_) + " " + Path(out), limit);
    EXPECT_NE(build.status, 0) << limit << build.output;
    ASSERT_EQ(Names(out).size(), 6u) << limit;
    std::size_t i = 0;
    for (const std::string& name : Names(out)) EXPECT_TRUE(ReadFile(out / name) == old[i++]) << limit << name;
  }
  const ToolRun full = Tool("build " + Path(plain_) + " " + Path(out), "trap '' XFSZ; " + ulimit);
  EXPECT_NE(full.output.find("Code.csv.enc"), std::string::npos) << full.output;
}

// The deciphered text is created readable by its owner alone; an enciphered file gets the
// mode of any new file; a file replaced keeps its mode.
TEST_F(VelmarRefdataTest, OutputModes) {
  const mode_t mask = umask(022);
  const fs::path enciphered = dir_.path() / "Lists.csv.enc";
  const fs::path plain = dir_.path() / "Lists.csv";
  EXPECT_EQ(Tool("encrypt " + Path(plain_ / "Lists.csv") + " " + Path(enciphered)).status, 0);
  EXPECT_EQ(Tool("decrypt " + Path(enciphered) + " " + Path(plain)).status, 0);
  EXPECT_EQ(Mode(enciphered), 0644u);
  EXPECT_EQ(Mode(plain), 0600u);
  chmod(enciphered.c_str(), 0640);
  chmod(plain.c_str(), 0640);
  EXPECT_EQ(Tool("encrypt " + Path(plain_ / "Lists.csv") + " " + Path(enciphered)).status, 0);
  EXPECT_EQ(Tool("decrypt " + Path(enciphered) + " " + Path(plain)).status, 0);
  EXPECT_EQ(Mode(enciphered), 0640u);
  EXPECT_EQ(Mode(plain), 0640u);
  umask(mask);
}

// Ended by a signal half-way, encrypt and decrypt leave the old output as it was and no
// other name beside it. The input is a FIFO the test keeps open.
TEST_F(VelmarRefdataTest, KilledRunLeavesTheOldOutput) {
  const fs::path work = dir_.path() / "work";
  fs::create_directory(work);
  const fs::path fifo = work / "in.fifo";
  const fs::path out = work / "out";
  ASSERT_TRUE(testing::MakeFifo(fifo));
  const std::string text(10000, 'x');
  for (const char* command : {"encrypt", "decrypt"}) {
    for (const int signal : testing::EndingSignals(work)) {
      const std::string name = std::string(command) + " " + strsignal(signal);
      WriteFile(out, "old\n");
      const pid_t pid = StartTool({command, fifo.string(), out.string()});
      const int writer = testing::OpenFifoWriter(fifo);
      EXPECT_GE(writer, 0) << name;
      if (writer >= 0) {
        EXPECT_EQ(write(writer, text.data(), text.size()), static_cast<ssize_t>(text.size())) << name;
      }
      EXPECT_TRUE(testing::AwaitOpenFileIn(pid, work, {fifo})) << name;
      kill(pid, signal);
      int status = 0;
      EXPECT_EQ(waitpid(pid, &status, 0), pid) << name;
      if (writer >= 0) close(writer);
      const int ended = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
      EXPECT_TRUE(testing::EndedBy(ended, signal)) << name << ": " << ended << " " << ReadFile(dir_.path() / "tool.txt");
      EXPECT_TRUE(ReadFile(out) == "old\n") << name;
      EXPECT_EQ(Names(work), (std::vector<std::string>{"in.fifo", "out"})) << name;
    }
  }
}

}  // namespace
}  // namespace velmar
