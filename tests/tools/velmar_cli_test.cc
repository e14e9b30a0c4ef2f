// The velmar command-line host, run as a subprocess the way a user runs it: whole outputs
// compared line for line, the exit status and the messages of every failure it reports.
// The sample reference set is enciphered afresh from data/reference for each test program.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "interrupted_run.h"
#include "support/enciphered_files.h"
#include "velmar_run.h"

namespace {

namespace fs = std::filesystem;
using velmar::testing::TempDir;

const char kUnknownMethodError[] =
    R"({"Field":"PLUGIN","Message":"Unknown grouping method, please use APC/ACC/PCC/NAC/EM/NCC/RENAL","Value":"","Index":"","Section":"episode"})";

fs::path SourceDir() {
  if (const char* dir = std::getenv("VELMAR_SOURCE_DIR")) return dir;
  return fs::path(__FILE__).parent_path().parent_path().parent_path();
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// The sample reference files, enciphered into `dir`.
void WriteSampleReference(const fs::path& dir) {
  fs::create_directories(dir);
  for (const char* name : {"ValidationLists.csv", "Lists.csv", "RuleDefs.csv", "TriggerAndRulesToHrg.csv",
                           "Combination.csv", "Code.csv"}) {
    velmar::testing::WriteEncipheredFile(dir / (std::string(name) + ".enc"),
                                         ReadFile(SourceDir() / "data" / "reference" / name));
  }
}

// What the plug-in answers a request of an unregistered method whose episodes have `ids`.
std::string UnknownMethod(std::initializer_list<std::string> ids) {
  std::string text = std::string(R"({"Success":false,"Errors":[)") + kUnknownMethodError + R"(],"Episodes":[)";
  bool first = true;
  for (const std::string& id : ids) {
    if (!first) text += ",";
    first = false;
    text += R"({"Id":")" + id + R"(","Success":false})";
  }
  return text + "]}";
}

// What the plug-in's ACC method answers a spell whose episodes carry nothing but `ids` (and
// the spell at most its `spell_id`): each episode is not valid, its unit function blank.
std::string BlankAcc(std::initializer_list<std::string> ids, const std::string& spell_id = "") {
  std::string text = R"({"Success":false,)";
  if (!spell_id.empty()) text += R"("Id":")" + spell_id + R"(",)";
  text += R"("Episodes":[)";
  bool first = true;
  for (const std::string& id : ids) {
    if (!first) text += ",";
    first = false;
    text += R"({"Id":")" + id + R"(","Success":false,"Errors":[{"Field":"ACC_CCUF","Message":"is blank","Value":"",)"
            R"("Index":""}],"HRG":"UZ01Z","Calc_CC_Days":"-1","Flag":"F"})";
  }
  return text + "]}";
}

// The summary without its time line, which differs from run to run.
std::string Untimed(const std::string& summary) {
  std::string text = summary;
  const auto at = text.find("\nTime: ");
  if (at != std::string::npos) text.erase(at + 1, text.find('\n', at + 1) - at);
  return text;
}

struct RunResult {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  std::string out;
  std::string err;
};

struct RunOptions {
  std::string stdin_path = "/dev/null";
  rlim_t file_size_limit = RLIM_INFINITY;
  std::string cli = VELMAR_CLI_PATH;
};

// Starts velmar with `args`, its standard streams redirected to files of `scratch`; returns
// its process id. No core file is written when a test ends it with a signal.
pid_t StartVelmar(const std::vector<std::string>& args, const fs::path& scratch, const RunOptions& options = {}) {
  const fs::path out_path = scratch / "stdout.txt";
  const fs::path err_path = scratch / "stderr.txt";
  const pid_t pid = fork();
  if (pid == 0) {
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    const int in = open(options.stdin_path.c_str(), O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (options.file_size_limit != RLIM_INFINITY) {
      const rlimit limit{options.file_size_limit, options.file_size_limit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    unsetenv("VELMAR_LIBRARY");
    unsetenv("VELMAR_REFERENCE");
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(options.cli.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

RunResult FinishVelmar(pid_t pid, const fs::path& scratch) {
  RunResult run;
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = ReadFile(scratch / "stdout.txt");
  run.err = ReadFile(scratch / "stderr.txt");
  return run;
}

// Runs velmar with `args`, its standard streams redirected to files of `scratch`.
RunResult RunVelmar(const std::vector<std::string>& args, const fs::path& scratch, const RunOptions& options = {}) {
  return FinishVelmar(StartVelmar(args, scratch, options), scratch);
}

// Names in `dir` other than the redirected streams.
std::vector<std::string> Entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name != "stdout.txt" && name != "stderr.txt") names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

class VelmarCliTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    reference_ = new TempDir();
    WriteSampleReference(reference_->path());
  }
  static void TearDownTestSuite() {
    delete reference_;
    reference_ = nullptr;
  }

  static std::string Reference() { return reference_->path().string(); }
  fs::path Scratch(const std::string& name) const { return scratch_.path() / name; }

  // velmar group on `input` with method ACC and the sample set, into an output file.
  RunResult Group(const std::string& input, std::vector<std::string> extra = {"-m", "ACC"}) {
    WriteFile(Scratch("in.jsonl"), input);
    std::vector<std::string> args = {"group", "-r", Reference(), Scratch("in.jsonl").string(), "-o",
                                     Scratch("out.jsonl").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunVelmar(args, scratch_.path());
  }

  static TempDir* reference_;
  TempDir scratch_;
};

TempDir* VelmarCliTest::reference_ = nullptr;

// Every input line gives one output line in order; a line that cannot be sent gives an error
// line naming it, and the lines after it are still grouped.
TEST_F(VelmarCliTest, GroupAnswersEveryLineInOrder) {
  const std::string input =
      R"({"Group":"ACC","Spell":{"Id":"S1","Episodes":[{"Id":"E1"},{"Id":"E2"}]}})" "\n"
      R"({"Spell":{"Id":"S2","Episodes":[{"Id":"E3"}]},"ExtraSpellItems":["Age"]})" "\n"
      R"({"Spell":{"Id":"S3","Episodes":[{"Id":)" "\n"
      "   \n"
      R"({"Group":"EM","Spell":{"Episodes":[]}})" "\n"
      R"({"Id":"S4","Episodes":[{"Id":"E4"}]})" "\r\n"
      R"(["not","an","object"])" "\n"
      R"({"Group":42,"Spell":{}})" "\n"
      R"({"Group":"ACC","Spell":"not an object"})" "\n"
      R"({"Group":"acc","Spell":{"Episodes":[{"Id":"E5"}]}})" "\n";
  const RunResult run = Group(input);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(ReadFile(Scratch("out.jsonl")),
            BlankAcc({"E1", "E2"}, "S1") + "\n" +
            BlankAcc({"E3"}, "S2") + "\n" +
            R"j({"Error":"line 3: not valid JSON: Invalid value. (at offset 38)","Line":3})j" "\n"
            R"({"Error":"line 4: blank line","Line":4})" "\n"
            R"({"Error":"line 5: \"Group\" differs from --method: \"Group\" is \"EM\", --method is \"ACC\"","Line":5})" "\n" +
            BlankAcc({"E4"}, "S4") + "\n" +
            R"({"Error":"line 7: not a request: expected an object with \"Group\" or \"Spell\"","Line":7})" "\n"
            R"({"Error":"line 8: \"Group\" is not a string","Line":8})" "\n"
            "{}\n" +
            // The line's own "Group" names --method's method in another case: sent as it stands.
            UnknownMethod({"E5"}) + "\n");
  EXPECT_EQ(Untimed(run.err),
            "Lines read: 10 (JSON Lines)\n"
            "Spells: 5 sent, 5 episodes (valid 0, invalid 5)\n"
            "Lines with errors: 9 (5 not sent)\n"
            "Most frequent HRGs:\n"
            "       4  UZ01Z\n"
            "Errors by message:\n"
            "       4  ACC_CCUF: is blank\n"
            "       1  PLUGIN: Unknown grouping method, please use APC/ACC/PCC/NAC/EM/NCC/RENAL\n"
            "Lines not sent, by reason:\n"
            "       1  \"Group\" differs from --method\n"
            "       1  \"Group\" is not a string\n"
            "       1  blank line\n"
            "       1  not a request\n"
            "       1  not valid JSON\n");
}

// Without --method a whole request keeps its own "Group"; a line without one cannot be sent.
TEST_F(VelmarCliTest, GroupWithoutMethodUsesEachLinesGroup) {
  const RunResult run = Group(R"({"Group":"XX","Spell":{"Episodes":[{"Id":"E1"}]}})" "\n"
                        R"({"Group":"YY","Spell":{"Episodes":[{"Id":"E2"}]}})" "\n"
                        R"({"Spell":{"Episodes":[{"Id":"E3"}]}})" "\n",
                        {"--quiet"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ReadFile(Scratch("out.jsonl")),
            UnknownMethod({"E1"}) + "\n" + UnknownMethod({"E2"}) + "\n" +
            R"({"Error":"line 3: no method: the line has no \"Group\" and no --method was given","Line":3})" "\n");
}

// Standard input to standard output, with and without "-".
TEST_F(VelmarCliTest, GroupReadsStandardInputAndWritesStandardOutput) {
  WriteFile(Scratch("in.jsonl"), R"({"Spell":{"Episodes":[{"Id":"E1"}]}})" "\nnot json\n");
  const std::string expected = BlankAcc({"E1"}) + "\n" +
                               R"j({"Error":"line 2: not valid JSON: Invalid value. (at offset 1)","Line":2})j" "\n";
  RunOptions options;
  options.stdin_path = Scratch("in.jsonl").string();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"group", "-q", "-m", "ACC", "-r", Reference()},
        std::vector<std::string>{"group", "-q", "-m", "ACC", "-r", Reference(), "-", "-o", "-"}}) {
    const RunResult run = RunVelmar(args, scratch_.path(), options);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, expected);
  }
}

// A response is never cut, whatever its length: around the host's first buffer of 64 KiB a
// figure equal to the capacity is either an exact fit or a cut text, and both must be asked
// again with a larger buffer.
TEST_F(VelmarCliTest, GroupWritesResponsesOfAnyLength) {
  const std::size_t frame = BlankAcc({""}).size();
  for (const std::size_t length : {65534u, 65535u, 65536u, 65537u, 1000000u}) {
    const std::string id(length - frame, 'x');
    const RunResult run = Group(R"({"Spell":{"Episodes":[{"Id":")" + id + "\"}]}}\n", {"-q", "-m", "ACC"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string expected = BlankAcc({id});
    ASSERT_EQ(expected.size(), length);
    EXPECT_EQ(ReadFile(Scratch("out.jsonl")), expected + "\n") << "response of " << length << " bytes";
  }
}

// Lines nested past any call stack are read as the library reads them, without recursion: an
// unclosed one is not valid JSON, a closed one is sent; the lines around them are answered.
TEST_F(VelmarCliTest, DeeplyNestedLinesAreReadWithoutRecursion) {
  const std::string open(200000, '[');
  const std::string nested = R"({"Group":"ACC","Spell":{"Episodes":[{"Id":"E1"}]},"Deep":)" + open +
                             std::string(200000, ']') + "}";
  const std::string input = open + "\n" + nested + "\n" + R"({"Spell":{"Episodes":[{"Id":"E2"}]}})" "\n";
  for (const char* jobs : {"1", "2"}) {
    const RunResult run = Group(input, {"-q", "-m", "ACC", "-j", jobs, "--chunk-rows", "1"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string output = ReadFile(Scratch("out.jsonl"));
    EXPECT_EQ(output.substr(0, output.find('\n') + 1).rfind(R"({"Error":"line 1: not valid JSON: )", 0), 0u)
        << output.substr(0, 200);
    EXPECT_EQ(output.substr(output.find('\n') + 1),
              BlankAcc({"E1"}) + "\n" + BlankAcc({"E2"}) + "\n") << jobs;
  }
}

// A line longer than --max-line-bytes (its line break counted) gets an error line and the run
// goes on at the next line feed, also when the line is the last and has none, and when lines
// run across the blocks velmar reads (1 MiB).
TEST_F(VelmarCliTest, LinesOverTheLimitGetAnErrorLine) {
  // A request line of `length` bytes, its line feed included.
  auto line = [](std::size_t length) {
    const std::string frame = R"({"Spell":{"Episodes":[{"Id":""}]}})";
    return R"({"Spell":{"Episodes":[{"Id":")" + std::string(length - frame.size() - 1, 'x') + R"("}]}})" "\n";
  };
  auto answer = [](const std::string& request) {
    const std::size_t id = request.find("\"Id\":\"") + 6;
    return BlankAcc({request.substr(id, request.find('"', id) - id)}) + "\n";
  };
  auto too_long = [](int number, const std::string& limit) {
    return R"({"Error":"line )" + std::to_string(number) + ": line too long: longer than " + limit +
           R"( bytes, the limit of --max-line-bytes","Line":)" + std::to_string(number) + "}\n";
  };
  struct Case {
    std::string limit;
    std::vector<std::string> lines;  // the last without its line feed
    std::vector<bool> cut;
  };
  const std::vector<Case> cases = {
      {"1000", {line(1000), line(1001), line(50), line(5000)}, {false, true, false, true}},
      {"2M", {line(1500000), line(3500000), line(50), line(2097152), line(2097153), line(60)},
       {false, true, false, false, true, false}},
  };
  for (const Case& c : cases) {
    std::string input;
    std::string expected;
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      input += c.lines[i];
      expected += c.cut[i] ? too_long(static_cast<int>(i + 1), c.limit == "2M" ? "2097152" : c.limit)
                           : answer(c.lines[i]);
    }
    input.pop_back();
    for (const char* jobs : {"1", "3"}) {
      const RunResult run = Group(input, {"-q", "-m", "ACC", "--max-line-bytes", c.limit, "-j", jobs, "--chunk-rows", "1"});
      ASSERT_EQ(run.status, 0) << run.err;
      EXPECT_TRUE(ReadFile(Scratch("out.jsonl")) == expected) << c.limit << ", jobs " << jobs;
    }
  }
  const RunResult run = Group(line(50) + line(5000), {"-m", "ACC", "--max-line-bytes", "1000"});
  EXPECT_NE(run.err.find("Lines read: 2 (JSON Lines)\nSpells: 1 sent, 1 episode (valid 0, invalid 1)\n"
                         "Lines with errors: 2 (1 not sent)\n"),
            std::string::npos) << run.err;
  EXPECT_NE(run.err.find("       1  line too long\n"), std::string::npos) << run.err;
}

// velmar's peak resident size so far, in KiB: VmHWM starts afresh at exec (the peak that
// --stats gives would include the forked test process's own).
long PeakKib(pid_t pid) {
  const std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
  const auto at = status.find("VmHWM:");
  return at == std::string::npos ? -1 : std::stol(status.substr(at + 6));
}

// An input with no line feed (an endless stream of bytes) is read in constant memory: the
// part of a line past the limit is skipped, never kept. Here 256 MiB through a pipe, velmar's
// peak taken before the line ends.
TEST_F(VelmarCliTest, ALineWithoutEndIsSkippedInBoundedMemory) {
  const fs::path fifo = Scratch("endless");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::signal(SIGPIPE, SIG_IGN);  // velmar may stop reading: writes then fail with EPIPE
  for (const char* format : {"jsonl", "csv"}) {
    const std::string method = std::string(format) == "csv" ? "APC" : "ACC";
    const pid_t pid = velmar::testing::StartVelmar({"group", "-m", method, "-r", Reference(), "--format", format,
                                                    "-j", "1", "--max-line-bytes", "1M", fifo.string(), "-o",
                                                    Scratch("out.txt").string()},
                                                   scratch_.path());
    ASSERT_GT(pid, 0);
    // Opened without blocking, so that a velmar that never reads its input cannot hang the test.
    int fd = -1;
    for (int i = 0; i < 2000 && fd < 0; ++i) {
      fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GE(fd, 0) << "velmar did not open its input";
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    auto put = [&](std::string_view bytes) {
      while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
      }
      return true;
    };
    bool ok = put(std::string(format) == "csv" ? "PROVSPNO,DIAG_01\n" : "");
    const std::string block(1 << 20, '\0');
    for (int i = 0; ok && i < 256; ++i) ok = put(block);
    const long peak = PeakKib(pid);
    ok = ok && put("\n");
    close(fd);
    const velmar::testing::VelmarRun run = velmar::testing::FinishVelmar(pid, scratch_.path());
    ASSERT_TRUE(ok) << run.err;
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(ReadFile(Scratch("out.txt")).find("longer than 1048576 bytes, the limit of --max-line-bytes"),
              std::string::npos) << format;
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, 160 * 1024) << format;
  }
}

// The library answers {} to a request it cannot read, and also when it fails half way (out of
// memory): to a request velmar read as well-formed, {} is the library's failure. It gets an
// error line saying so, is counted apart, and the run ends with status 1 (the output is
// written). A request without a request's shape still gets the library's {} as its answer.
TEST_F(VelmarCliTest, EmptyAnswerToAWellFormedRequestIsAFailure) {
  const std::string input = R"({"Spell":{"Episodes":[{"Id":"E1"}]}})" "\n"
                            R"({"Group":"XX","Spell":"not an object"})" "\n"
                            R"({"Id":"S3","Episodes":[]})" "\n";
  for (const char* jobs : {"1", "2"}) {
    const RunResult run = Group(input, {"-m", "XX", "--library", VELMAR_STAND_IN_PATH, "-j", jobs});
    EXPECT_EQ(run.status, 1) << run.err;
    const std::string failed =
        R"j(failed in the library: it answered {} to a well-formed request (out of memory, or a fault inside it))j";
    EXPECT_EQ(ReadFile(Scratch("out.jsonl")),
              R"({"Error":"line 1: )" + failed + R"(","Line":1})" "\n"
              "{}\n"
              R"({"Error":"line 3: )" + failed + R"(","Line":3})" "\n");
    EXPECT_NE(run.err.find("Spells: 3 sent, 0 episodes (valid 0, invalid 1, failed in the library 2)\n"
                           "Lines with errors: 2\n"),
              std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Failed in the library, by reason:\n"
                           "       2  it answered {} to a well-formed request (out of memory, or a fault inside it)\n"),
              std::string::npos) << run.err;
    EXPECT_NE(run.err.find("velmar: 2 requests failed in the library"), std::string::npos) << run.err;
  }
}

// A response at or over --max-response-bytes is never fetched: its line gets an error line,
// counted in the summary, and the run goes on with status 0. A figure at the 32-bit limit (a
// response of 2 GiB or more) is over any limit.
TEST_F(VelmarCliTest, ResponsesOverTheLimitGetAnErrorLine) {
  const std::string big = R"({"Spell":{"Episodes":[{"Id":")" + std::string(200000, 'x') + R"("}]}})";
  const std::string small = R"({"Spell":{"Episodes":[{"Id":"E1"}]}})";
  for (const char* jobs : {"1", "2"}) {
    RunResult run = Group(big + "\n" + small + "\n", {"-m", "ACC", "--max-response-bytes", "100000", "-j", jobs});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile(Scratch("out.jsonl")),
              R"({"Error":"line 1: response too large: the library's answer is )" +
                  // The text was cut in the first buffer: its figure is its length, "N or more" one less.
                  std::to_string(BlankAcc({std::string(200000, 'x')}).size() - 1) +
                  R"j( bytes or more, over the limit of 100000 bytes (--max-response-bytes)","Line":1})j" "\n" +
                  BlankAcc({"E1"}) + "\n");
    EXPECT_NE(run.err.find("Spells: 2 sent, 1 episode (valid 0, invalid 1, response too large 1)\n"
                           "Lines with errors: 2\n"),
              std::string::npos) << run.err;

    run = Group(R"({"Spell":{"Id":"saturate","Episodes":[]}})" "\n",
                {"-q", "-m", "XX", "--library", VELMAR_STAND_IN_PATH, "-j", jobs});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile(Scratch("out.jsonl")),
              R"({"Error":"line 1: response too large: the library's answer is 2 GiB or more, over the limit of )"
              R"j(268435456 bytes (--max-response-bytes)","Line":1})j" "\n");
  }
}

TEST_F(VelmarCliTest, InfoPrintsTheIdentityEntryPoints) {
  const std::string library = (fs::path(VELMAR_CLI_PATH).parent_path() / "libvelmar.so").string();
  const RunResult run = RunVelmar({"info", "--library", library}, scratch_.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string schema_line = run.out.substr(run.out.rfind("CS_GetSchema"));
  EXPECT_EQ(run.out,
            "Library            " + library + "\n"
            "GetVersion         11\n"
            "Info               version 1, plug-in \"Velmar\", class \"Processor\", protocol \"JSON\", "
            "description \"Corvane 2020-21\"\n"
            "CS_PluginName      Velmar\n"
            "CS_ProtocolFormat  JSON\n"
            "CS_Description     Corvane 2020-21\n"
            "CS_VersionMjr      1\n"
            "CS_VersionMnr      0\n" + schema_line);
  EXPECT_TRUE(schema_line == "CS_GetSchema       exported\n" || schema_line == "CS_GetSchema       not exported\n")
      << schema_line;
}

TEST_F(VelmarCliTest, PrepareReportsSuccessOrTheLibrarysReason) {
  const RunResult good = RunVelmar({"prepare", "--reference", Reference()}, scratch_.path());
  EXPECT_EQ(good.status, 0) << good.err;
  EXPECT_EQ(good.out, "prepared from " + Reference() + "\n");

  const std::string missing = Scratch("no-such-folder").string();
  const RunResult bad = RunVelmar({"prepare", "--reference", missing}, scratch_.path());
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, "velmar: cannot prepare from the reference folder " + missing +
                         ": ValidationLists.csv.enc: cannot be opened (tried " + missing +
                         "/ValidationLists.csv.enc); and 5 more files cannot be opened\n");
}

// A set the library accepts but quietly does with less: prepare and group say what it
// lacks on standard error, group once however many workers prepared, and not with -q.
TEST_F(VelmarCliTest, PrepareAndGroupShowWhatThePreparationDidWithout) {
  const fs::path set = Scratch("blank-line");
  WriteSampleReference(set);
  std::string lists = ReadFile(SourceDir() / "data" / "reference" / "ValidationLists.csv");
  std::size_t at = 0;
  for (int line = 1; line < 1500; ++line) at = lists.find('\n', at) + 1;
  lists.erase(at, lists.find('\n', at) - at);
  velmar::testing::WriteEncipheredFile(set / "ValidationLists.csv.enc", lists);
  const std::string early_end =
      "velmar: warning: ValidationLists.csv.enc: loading ended at record 1500, line 1500, which has 1 field "
      "(2 expected): the 1463 records from there on were not loaded\n";
  const std::string unchecked =
      "velmar: warning: method APC: validation list \"ICD\" not found: Diagnosis is never checked\n";
  auto count = [](const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) ++n;
    return n;
  };

  const RunResult prepare = RunVelmar({"prepare", "--reference", set.string()}, scratch_.path());
  EXPECT_EQ(prepare.status, 0) << prepare.err;
  EXPECT_EQ(prepare.out, "prepared from " + set.string() + "\n");
  EXPECT_EQ(count(prepare.err, early_end), 1u) << prepare.err;
  EXPECT_EQ(count(prepare.err, unchecked), 1u) << prepare.err;

  WriteFile(Scratch("in.jsonl"), R"({"Spell":{"Episodes":[{"Id":"E1"}]}})" "\n");
  for (const char* jobs : {"1", "2"}) {
    SCOPED_TRACE(jobs);
    const std::vector<std::string> args = {"group", "-m", "EM", "-j", jobs, "-r", set.string(),
                                           Scratch("in.jsonl").string(), "-o", Scratch("out.jsonl").string()};
    const RunResult group = RunVelmar(args, scratch_.path());
    EXPECT_EQ(group.status, 0) << group.err;
    EXPECT_EQ(count(group.err, early_end), 1u) << group.err;
    EXPECT_EQ(count(group.err, unchecked), 1u) << group.err;
    std::vector<std::string> quiet = args;
    quiet.push_back("-q");
    const RunResult quiet_group = RunVelmar(quiet, scratch_.path());
    EXPECT_EQ(quiet_group.status, 0) << quiet_group.err;
    EXPECT_EQ(quiet_group.err, "");
  }
}

// Without --library and --reference velmar uses libvelmar.so and reference/ beside itself.
TEST_F(VelmarCliTest, LibraryAndReferenceDefaultToTheExecutablesFolder) {
  const fs::path install = Scratch("install");
  fs::create_directories(install);
  const fs::path built = fs::path(VELMAR_CLI_PATH).parent_path();
  fs::copy_file(VELMAR_CLI_PATH, install / "velmar");
  fs::copy_file(built / "libvelmar.so", install / "libvelmar.so");
  RunOptions options;
  options.cli = (install / "velmar").string();

  EXPECT_EQ(RunVelmar({"prepare"}, scratch_.path(), options).status, 1);
  WriteSampleReference(install / "reference");
  const RunResult run = RunVelmar({"prepare"}, scratch_.path(), options);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "prepared from " + (install / "reference").string() + "/\n");
}

// A run that fails leaves the output's path as it was and no temporary file beside it.
TEST_F(VelmarCliTest, FailedRunLeavesNoOutput) {
  WriteFile(Scratch("in.jsonl"), R"({"Spell":{"Episodes":[{"Id":"E1"}]}})" "\n");
  const std::string in = Scratch("in.jsonl").string();
  const std::string out = Scratch("out.jsonl").string();
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{"--library", Scratch("missing.so").string(), "group", "-m", "ACC", "-r", Reference(), in, "-o", out},
       "velmar: cannot load the library " + Scratch("missing.so").string() + ": "},
      {{"group", "-m", "ACC", "-r", Scratch("no-such-folder").string(), in, "-o", out},
       "velmar: cannot prepare from the reference folder " + Scratch("no-such-folder").string() +
           ": ValidationLists.csv.enc: cannot be opened (tried " + Scratch("no-such-folder").string() +
           "/ValidationLists.csv.enc)"},
      {{"group", "-m", "ACC", "-r", Reference(), Scratch("missing.jsonl").string(), "-o", out},
       "velmar: cannot read the input " + Scratch("missing.jsonl").string() + ": No such file or directory\n"},
      {{"group", "-m", "ACC", "-r", Reference(), in, "-o", Scratch("no-dir/out.jsonl").string()},
       "velmar: cannot write the output " + Scratch("no-dir/out.jsonl").string() + ": cannot create a file in " +
           Scratch("no-dir/").string() + ": No such file or directory\n"},
      {{"group", "-m", "ACC", "-r", Reference(), in, "-o", scratch_.path().string()},
       "velmar: cannot write the output " + scratch_.path().string() + ": it is a directory\n"},
  };
  for (const Case& c : cases) {
    const RunResult run = RunVelmar(c.args, scratch_.path());
    EXPECT_EQ(run.status, 1) << c.error;
    EXPECT_EQ(run.err.substr(0, c.error.size()), c.error);
    EXPECT_EQ(Entries(scratch_.path()), std::vector<std::string>{"in.jsonl"});
  }
}

// Killed half-way (here by the file size limit), a run leaves the old output untouched.
TEST_F(VelmarCliTest, InterruptedRunKeepsTheOldOutput) {
  std::string input;
  for (int i = 0; i < 200; ++i) input += R"({"Spell":{"Episodes":[{"Id":"E1"}]}})" "\n";
  WriteFile(Scratch("in.jsonl"), input);
  WriteFile(Scratch("out.jsonl"), "old\n");
  RunOptions options;
  options.file_size_limit = 4096;
  const RunResult run = RunVelmar({"group", "-m", "ACC", "-r", Reference(), Scratch("in.jsonl").string(), "-o",
                             Scratch("out.jsonl").string()},
                            scratch_.path(), options);
  EXPECT_EQ(run.status, 128 + SIGXFSZ) << run.err;
  EXPECT_EQ(ReadFile(Scratch("out.jsonl")), "old\n");
  EXPECT_EQ(Entries(scratch_.path()), (std::vector<std::string>{"in.jsonl", "out.jsonl"}));
}

// Where -o names what is not a regular file (a descriptor of the process such as /dev/stdout,
// a FIFO, a device), velmar writes into it and leaves it what it was.
TEST_F(VelmarCliTest, OutputIntoWhatIsNotARegularFileIsWrittenStraight) {
  ASSERT_EQ(Group(R"({"Spell":{"Episodes":[{"Id":"E1"}]}})" "\n").status, 0);
  const std::string expected = ReadFile(Scratch("out.jsonl"));
  fs::remove(Scratch("out.jsonl"));
  const std::string in = Scratch("in.jsonl").string();
  auto group_into = [&](const std::string& output) {
    return RunVelmar({"group", "-q", "-m", "ACC", "-r", Reference(), in, "-o", output}, scratch_.path());
  };
  std::vector<std::string> names = {"in.jsonl", "stdout-link"};

  // Standard output (here a file) named as a descriptor, directly or through a link.
  fs::create_symlink("/proc/self/fd/1", Scratch("stdout-link"));
  for (const std::string& output : {std::string("/dev/fd/1"), std::string("/proc/self/fd/1"),
                                    Scratch("stdout-link").string()}) {
    const RunResult run = group_into(output);
    EXPECT_EQ(run.status, 0) << output << ": " << run.err;
    EXPECT_EQ(run.out, expected) << output;
    EXPECT_TRUE(fs::is_symlink(Scratch("stdout-link"))) << output;
    EXPECT_EQ(Entries(scratch_.path()), names) << output;
  }

  // A FIFO: its reader gets the lines, and it stays a FIFO.
  ASSERT_TRUE(velmar::testing::MakeFifo(Scratch("fifo")));
  names.insert(names.begin(), "fifo");
  const int reader = open(Scratch("fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const RunResult fifo = group_into(Scratch("fifo").string());
  EXPECT_EQ(fifo.status, 0) << fifo.err;
  std::string received(1 << 16, '\0');
  const ssize_t got = read(reader, received.data(), received.size());
  received.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  close(reader);
  EXPECT_EQ(received, expected);
  EXPECT_TRUE(fs::is_fifo(Scratch("fifo")));

  // A device: as root a null device made for the test, so that the system's is never at
  // stake; else the system's /dev/zero (which discards what is written to it too), which only
  // root could replace.
  fs::path device = "/dev/zero";
  if (geteuid() == 0) {
    ASSERT_EQ(mknod(Scratch("null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << std::strerror(errno);
    device = Scratch("null");
    names.insert(names.begin() + 2, "null");
  }
  const RunResult null = group_into(device.string());
  EXPECT_EQ(null.status, 0) << null.err;
  EXPECT_TRUE(fs::is_character_file(device));
  EXPECT_EQ(Entries(scratch_.path()), names);
}

// A symlink is followed: its target is replaced, in the target's folder, and the link stays.
// A replaced file keeps its mode; a new one gets the mode of any new file (0666 less the
// umask).
TEST_F(VelmarCliTest, OutputFollowsSymlinksAndKeepsTheMode) {
  ASSERT_EQ(Group(R"({"Spell":{"Episodes":[{"Id":"E1"}]}})" "\n").status, 0);
  const std::string expected = ReadFile(Scratch("out.jsonl"));
  fs::remove(Scratch("out.jsonl"));
  fs::create_directory(Scratch("sub"));
  WriteFile(Scratch("sub/target.jsonl"), "old\n");
  ASSERT_EQ(chmod(Scratch("sub/target.jsonl").c_str(), 0600), 0);
  fs::create_symlink("sub/target.jsonl", Scratch("link"));
  fs::create_symlink("sub/new.jsonl", Scratch("dangling"));
  WriteFile(Scratch("private.jsonl"), "old\n");
  ASSERT_EQ(chmod(Scratch("private.jsonl").c_str(), 0640), 0);
  const mode_t mask = umask(0);
  umask(mask);
  struct Case {
    std::string output;
    std::string written;
    mode_t mode;
  };
  const std::vector<Case> cases = {
      {"link", "sub/target.jsonl", 0600},
      {"dangling", "sub/new.jsonl", 0666 & ~mask},
      {"private.jsonl", "private.jsonl", 0640},
      {"fresh.jsonl", "fresh.jsonl", 0666 & ~mask},
  };
  for (const Case& c : cases) {
    const RunResult run = RunVelmar(
        {"group", "-q", "-m", "ACC", "-r", Reference(), Scratch("in.jsonl").string(), "-o", Scratch(c.output).string()},
        scratch_.path());
    EXPECT_EQ(run.status, 0) << c.output << ": " << run.err;
    EXPECT_EQ(ReadFile(Scratch(c.written)), expected) << c.output;
    struct stat written {};
    ASSERT_EQ(stat(Scratch(c.written).c_str(), &written), 0) << c.output;
    EXPECT_EQ(written.st_mode & 07777, c.mode) << c.output;
  }
  EXPECT_EQ(fs::read_symlink(Scratch("link")), "sub/target.jsonl");
  EXPECT_EQ(fs::read_symlink(Scratch("dangling")), "sub/new.jsonl");
  EXPECT_EQ(Entries(scratch_.path()),
            (std::vector<std::string>{"dangling", "fresh.jsonl", "in.jsonl", "link", "private.jsonl", "sub"}));
  EXPECT_EQ(Entries(Scratch("sub")), (std::vector<std::string>{"new.jsonl", "target.jsonl"}));
}

// Whatever signal ends a run half-way, even one no program can catch, the old output stays
// as it was and no other name appears beside it. The input is a FIFO the test keeps open,
// so that velmar waits on it with its output open.
TEST_F(VelmarCliTest, KilledRunLeavesTheOldOutputAndNoOtherFile) {
  const fs::path fifo = Scratch("in.fifo");
  const fs::path out = Scratch("out.jsonl");
  ASSERT_TRUE(velmar::testing::MakeFifo(fifo));
  std::string lines;
  for (int i = 0; i < 100; ++i) lines += R"({"Spell":{"Episodes":[{"Id":"E1"}]}})" "\n";
  for (const int signal : velmar::testing::EndingSignals(scratch_.path())) {
    const std::string name = strsignal(signal);
    WriteFile(out, "old\n");
    const pid_t pid = StartVelmar(
        {"group", "-q", "-j", "1", "-m", "ACC", "-r", Reference(), fifo.string(), "-o", out.string()}, scratch_.path());
    const int writer = velmar::testing::OpenFifoWriter(fifo);
    EXPECT_GE(writer, 0) << name;
    if (writer >= 0) {
      EXPECT_EQ(write(writer, lines.data(), lines.size()), static_cast<ssize_t>(lines.size())) << name;
    }
    EXPECT_TRUE(velmar::testing::AwaitOpenFileIn(pid, scratch_.path(),
                                                 {fifo, Scratch("stdout.txt"), Scratch("stderr.txt")}))
        << name;
    kill(pid, signal);
    const RunResult run = FinishVelmar(pid, scratch_.path());
    if (writer >= 0) close(writer);
    EXPECT_TRUE(velmar::testing::EndedBy(run.status, signal)) << name << ": " << run.status << " " << run.err;
    EXPECT_EQ(ReadFile(out), "old\n") << name;
    EXPECT_EQ(Entries(scratch_.path()), (std::vector<std::string>{"in.fifo", "out.jsonl"})) << name;
  }
}

TEST_F(VelmarCliTest, HelpExplainsEverySubcommandAndFlag) {
  const RunResult top = RunVelmar({"--help"}, scratch_.path());
  EXPECT_EQ(top.status, 0);
  for (const char* word : {"group", "info", "prepare", "schema", "explain", "serve", "--library", "Exit status",
                           "SUBCOMMAND --help"}) {
    EXPECT_NE(top.out.find(word), std::string::npos) << word;
  }
  const RunResult group = RunVelmar({"group", "--help"}, scratch_.path());
  EXPECT_EQ(group.status, 0);
  for (const char* word : {"--method", "--reference", "--output", "--quiet", "INPUT", "--max-line-bytes",
                           "--max-response-bytes", "--library", "--format", "--columns", "--raw-codes",
                           "--show-sent", "--result-prefix", "--jobs", "--chunk-rows", "--stats", "JSON Lines",
                           "Exit status"}) {
    EXPECT_NE(group.out.find(word), std::string::npos) << word;
  }
  // Each command shows its own options; only group's help tells the input formats.
  const std::vector<std::pair<std::string, std::vector<std::string>>> commands = {
      {"info", {"--library"}},
      {"prepare", {"--library", "--reference"}},
      {"schema", {"--library", "--reference", "--output", "--pretty"}},
      {"explain", {"--library", "--method", "--reference", "INPUT", "--format", "--columns", "--raw-codes", "--row",
                   "--spell", "--json", "--all-writes", "--max-line-bytes", "--max-response-bytes"}},
      {"serve", {"--library", "--reference", "--port", "--bind", "--allow-host", "--max-response-bytes",
                 "--timeout"}},
  };
  for (const auto& [command, options] : commands) {
    const RunResult help = RunVelmar({command, "--help"}, scratch_.path());
    EXPECT_EQ(help.status, 0) << command;
    for (const std::string& option : options) EXPECT_NE(help.out.find(option), std::string::npos) << command << " " << option;
    EXPECT_EQ(help.out.find("JSON Lines, one record per line"), std::string::npos) << command;
    EXPECT_EQ(help.out.find("--jobs"), std::string::npos) << command;
    EXPECT_NE(help.out.find("Exit status"), std::string::npos) << command;
  }
  EXPECT_EQ(top.out.find("JSON Lines, one record per line"), std::string::npos);
  EXPECT_EQ(RunVelmar({}, scratch_.path()).status, 2);
  EXPECT_EQ(RunVelmar({"group", "--no-such-flag"}, scratch_.path()).status, 2);
}

// Counts answer in words, and with status 2, whatever was typed.
TEST_F(VelmarCliTest, CountsOutOfRangeAreWrongArguments) {
  WriteFile(Scratch("in.jsonl"), "\n");
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--jobs", "0"}, "velmar: --jobs must be 1 or more (a whole number), not \"0\"\n"},
      {{"-j", "-2"}, "velmar: --jobs must be 1 or more (a whole number), not \"-2\"\n"},
      {{"--jobs", "many"}, "velmar: --jobs must be 1 or more (a whole number), not \"many\"\n"},
      {{"--chunk-rows", "0"}, "velmar: --chunk-rows must be 1 or more (a whole number), not \"0\"\n"},
  };
  for (const auto& [extra, message] : cases) {
    std::vector<std::string> args = {"group", "-r", Reference(), Scratch("in.jsonl").string(), "-o",
                                     Scratch("out.jsonl").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    const RunResult run = RunVelmar(args, scratch_.path());
    EXPECT_EQ(run.status, 2) << extra[1];
    EXPECT_EQ(run.err, message);
    EXPECT_FALSE(fs::exists(Scratch("out.jsonl")));
  }
}

// --method names one of the library's methods in any case, "renal" the renal one; any other
// name is a wrong argument that lists the methods, told before a byte of the input is read
// (the input here is a pipe that never gives one), whatever the format and the workers.
TEST_F(VelmarCliTest, MethodIsCheckedAgainstTheLibrarysBeforeAnythingIsRead) {
  const RunResult lower = Group(R"({"Spell":{"Id":"S1","Episodes":[{"Id":"E1"}]}})" "\n"
                                R"({"Group":"ACC","Spell":{"Episodes":[{"Id":"E2"}]}})" "\n",
                                {"-q", "-m", "acc"});
  ASSERT_EQ(lower.status, 0) << lower.err;
  EXPECT_EQ(ReadFile(Scratch("out.jsonl")), BlankAcc({"E1"}, "S1") + "\n" + BlankAcc({"E2"}) + "\n");
  const RunResult renal = Group(R"({"Spell":{"Id":"S1","Episodes":[{"Id":"E1"}]}})" "\n", {"-q", "-m", "Renal"});
  ASSERT_EQ(renal.status, 0) << renal.err;
  EXPECT_NE(ReadFile(Scratch("out.jsonl")).find(R"({"Field":"RenalMod","Message":"is blank")"), std::string::npos)
      << ReadFile(Scratch("out.jsonl"));

  const fs::path fifo = Scratch("never-written");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int held = open(fifo.c_str(), O_RDWR | O_NONBLOCK);  // a writer that never writes
  ASSERT_GE(held, 0);
  for (const char* format : {"jsonl", "csv"}) {
    for (const char* jobs : {"1", "2"}) {
      SCOPED_TRACE(std::string(format) + ", jobs " + jobs);
      RunOptions options;
      options.stdin_path = fifo.string();
      const pid_t pid = StartVelmar({"group", "-m", "XYZ", "-r", Reference(), "--format", format, "-j", jobs, "-o",
                                     Scratch("out.txt").string()},
                                    scratch_.path(), options);
      ASSERT_GT(pid, 0);
      int status = 0;
      bool ended = false;
      for (int i = 0; i < 2000 && !ended; ++i) {
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
      }
      ASSERT_TRUE(ended) << "velmar waited for its input";
      EXPECT_EQ(WEXITSTATUS(status), 2);
      EXPECT_EQ(ReadFile(Scratch("stderr.txt")),
                "velmar: the library has no method XYZ; its methods are APC, NAC, EM, ACC, NCC, PCC, NRD "
                "(in any case; RENAL is NRD)\n");
      EXPECT_FALSE(fs::exists(Scratch("out.txt")));
    }
  }
  close(held);
}

}  // namespace
