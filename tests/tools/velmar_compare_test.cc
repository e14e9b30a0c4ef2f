// `velmar compare` run as a subprocess on the sample set (A) and a copy of it built with
// velmar-refdata from plain files in which one trigger entry gives another HRG (B): the
// answers it compares are those of `velmar group` with each set, row for row; exactly the
// records that entry groups move, and the table and summary say so; a record that one set
// does not answer is a change, one that neither answers is not; wrong arguments, a set that
// does not prepare and a worker that dies.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "interrupted_run.h"
#include "velmar_run.h"

namespace {

namespace fs = std::filesystem;
using velmar::testing::Children;
using velmar::testing::ParseCsv;
using velmar::testing::ReadFile;
using velmar::testing::RunVelmar;
using velmar::testing::TempDir;
using velmar::testing::VelmarRun;
using velmar::testing::WriteFile;
using Cells = std::vector<std::string>;

// The one entry B changes: procedure W461 with CC groups to HT12C in place of HT12A.
const char kEntryA[] = "Core1,OPCS,W461,APC_CC,HT12A,";
const char kEntryB[] = "Core1,OPCS,W461,APC_CC,HT12C,";

fs::path BinaryDir() {
  const char* dir = std::getenv("VELMAR_BINARY_DIR");
  return dir != nullptr ? dir : VELMAR_BINARY_DIR;
}

// Runs the program at `path` with `args`, its streams to /dev/null; its exit status.
int RunProgram(const fs::path& path, const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    for (int fd : {0, 1, 2}) dup2(null, fd);
    std::vector<char*> argv;
    std::string program = path.string();
    argv.push_back(program.data());
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

std::size_t Column(const Cells& header, const std::string& name) {
  return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
}

std::string Fraction(std::size_t part, std::size_t whole) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.6f", static_cast<double>(part) / static_cast<double>(whole));
  return text;
}

class VelmarCompareTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sets_ = new TempDir();
    velmar::testing::WriteSampleReference(SetA());
    // B: the plain sample files with the one entry changed, built as a maintainer builds a set.
    const fs::path plain = sets_->path() / "plain";
    fs::create_directories(plain);
    for (const auto& entry : fs::directory_iterator(velmar::testing::SourceDir() / "data" / "reference")) {
      std::string text = ReadFile(entry.path());
      if (entry.path().filename() == "TriggerAndRulesToHrg.csv") {
        const std::size_t at = text.find(kEntryA);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, std::string(kEntryA).size(), kEntryB);
      }
      WriteFile(plain / entry.path().filename(), text);
    }
    ASSERT_EQ(RunProgram(BinaryDir() / "velmar-refdata", {"build", plain.string(), SetB()}), 0);
  }
  static void TearDownTestSuite() {
    delete sets_;
    sets_ = nullptr;
  }

  static std::string SetA() { return (sets_->path() / "a").string(); }
  static std::string SetB() { return (sets_->path() / "b").string(); }
  std::string Scratch(const std::string& name) const { return (scratch_.path() / name).string(); }

  VelmarRun Velmar(const std::vector<std::string>& args) { return RunVelmar(args, scratch_.path()); }

  // velmar group of `input` with `set` and `extra` options; its output.
  std::string Group(const std::string& set, const std::string& input, std::vector<std::string> extra) {
    std::vector<std::string> args = {"group", "-q", "-r", set, input, "-o", Scratch("group.out")};
    args.insert(args.end(), extra.begin(), extra.end());
    const VelmarRun run = Velmar(args);
    EXPECT_EQ(run.status, 0) << run.err;
    return ReadFile(Scratch("group.out"));
  }

  // velmar compare of `input` with A and B, the changes into changes.out.
  VelmarRun Compare(const std::string& input, std::vector<std::string> extra) {
    std::vector<std::string> args = {"compare", "-r", SetA(), "-r", SetB(), input, "-o", Scratch("changes.out")};
    args.insert(args.end(), extra.begin(), extra.end());
    return Velmar(args);
  }

  static TempDir* sets_;
  TempDir scratch_;
};

TempDir* VelmarCompareTest::sets_ = nullptr;

// A generated extract: the changed rows are exactly those whose compared columns differ
// between velmar group's outputs with A and with B, with those outputs' cells; they are the
// episodes and spells A groups to HT12A (all by W461), every one to HT12C; the table counts
// them, and neither the number of workers nor the chunks change a byte.
TEST_F(VelmarCompareTest, CsvChangesAreTheRowsWhereVelmarGroupsAnswersDiffer) {
  ASSERT_EQ(RunProgram(BinaryDir() / "gen-extract", {"--method", "APC", "--rows", "3000", "--out", Scratch("in.csv")}),
            0);
  // Two rows neither set answers: one with a cell too many inside a spell, which does not
  // end it, and one whose spell key comes back at the end.
  std::vector<std::string> extract = Lines(ReadFile(Scratch("in.csv")));
  const std::string came_back = extract[1];
  extract.insert(extract.begin() + 5, extract[4] + ",extra");
  extract.push_back(came_back);
  std::string text;
  for (const std::string& line : extract) text += line + "\n";
  WriteFile(Scratch("in.csv"), text);
  const auto a = ParseCsv(Group(SetA(), Scratch("in.csv"), {"-m", "APC"}));
  const auto b = ParseCsv(Group(SetB(), Scratch("in.csv"), {"-m", "APC"}));
  ASSERT_EQ(a.size(), 3003u);
  ASSERT_EQ(b.size(), a.size());
  ASSERT_NE(a[5].back().find("cells, the header has"), std::string::npos) << a[5].back();
  ASSERT_NE(a.back().back().find("came back after other spells"), std::string::npos) << a.back().back();

  const Cells& header = a[0];
  const std::size_t first_output = Column(header, "HRG");
  const std::size_t hrg = first_output;
  const std::size_t spell_hrg = Column(header, "Spell_HRG");
  std::vector<Cells> expected;
  std::size_t moved_episodes = 0;
  std::set<std::string> moved_spells;
  for (std::size_t row = 1; row < a.size(); ++row) {
    std::string changes;
    for (const char* name :
         {"HRG", "GroupingMethodFlag", "Valid", "Spell_HRG", "Spell_GroupingMethodFlag", "Spell_Valid"}) {
      const std::size_t at = Column(header, name);
      ASSERT_LT(at, header.size()) << name;
      if (a[row][at] != b[row][at]) changes += (changes.empty() ? "" : ";") + std::string(name);
    }
    // What the one entry groups moves, and nothing else.
    EXPECT_EQ(a[row][hrg] != b[row][hrg], a[row][hrg] == "HT12A") << "row " << row;
    EXPECT_EQ(a[row][spell_hrg] != b[row][spell_hrg], a[row][spell_hrg] == "HT12A") << "row " << row;
    if (a[row][hrg] == "HT12A") {
      EXPECT_EQ(a[row][Column(header, "DGVP")], "W461");
      EXPECT_EQ(b[row][hrg], "HT12C");
      ++moved_episodes;
    }
    if (a[row][spell_hrg] == "HT12A") moved_spells.insert(a[row][0]);
    if (changes.empty()) continue;
    Cells cells(a[row].begin(), a[row].begin() + static_cast<long>(first_output));
    cells.push_back(std::to_string(row + 1));
    cells.push_back(changes);
    cells.insert(cells.end(), a[row].begin() + static_cast<long>(first_output), a[row].end());
    cells.insert(cells.end(), b[row].begin() + static_cast<long>(first_output), b[row].end());
    expected.push_back(cells);
  }
  ASSERT_GT(moved_episodes, 10u);

  const VelmarRun run = Compare(Scratch("in.csv"), {"-m", "APC", "-j", "2", "--chunk-rows", "16", "--table",
                                                    Scratch("table.csv"), "--table-format", "csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto changes = ParseCsv(ReadFile(Scratch("changes.out")));
  ASSERT_FALSE(changes.empty());
  Cells changes_header(header.begin(), header.begin() + static_cast<long>(first_output));
  changes_header.insert(changes_header.end(), {"Record", "Changes"});
  for (const char* side : {"A_", "B_"}) {
    for (std::size_t i = first_output; i < header.size(); ++i) changes_header.push_back(side + header[i]);
  }
  EXPECT_EQ(changes[0], changes_header);
  EXPECT_TRUE(std::vector<Cells>(changes.begin() + 1, changes.end()) == expected)
      << changes.size() - 1 << " changed rows, " << expected.size() << " expected";

  // 3000 episodes in the generated spells; spells counted once each.
  std::set<std::string> spells;
  for (std::size_t row = 1; row < a.size(); ++row) spells.insert(a[row][0]);
  EXPECT_EQ(ReadFile(Scratch("table.csv")),
            "level,from,to,count,share,of_from\n"
            "episode,HT12A,HT12C," + std::to_string(moved_episodes) + "," + Fraction(moved_episodes, 3000) +
                ",1.000000\n"
                "spell,HT12A,HT12C," + std::to_string(moved_spells.size()) + "," +
                Fraction(moved_spells.size(), spells.size()) + ",1.000000\n");
  EXPECT_NE(run.err.find("Records: 3002 (changed " + std::to_string(expected.size()) + ", unchanged " +
                         std::to_string(3002 - expected.size()) + ", of which answered by neither set 2)"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("Spells: " + std::to_string(spells.size()) + " (HRG moved " +
                         std::to_string(moved_spells.size()) + ", flag or validity changed only 0)"),
            std::string::npos)
      << run.err;

  const std::string changes_text = ReadFile(Scratch("changes.out"));
  const std::string table_text = ReadFile(Scratch("table.csv"));
  const VelmarRun again = Compare(Scratch("in.csv"), {"-q", "-m", "APC", "-j", "3", "--chunk-rows", "1000",
                                                      "--table", Scratch("table.csv"), "--table-format", "csv"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(ReadFile(Scratch("changes.out")) == changes_text);
  EXPECT_EQ(ReadFile(Scratch("table.csv")), table_text);
}

// Every JSON Lines sample, and lines that cannot be sent: the one line whose answers differ
// is the one changed line, with velmar group's two lines as they stand; error lines in
// both are no change; the table, on standard output, counts every answered episode and
// APC spell.
TEST_F(VelmarCompareTest, JsonLinesChangesAreTheLinesWhereVelmarGroupsAnswersDiffer) {
  std::string input;
  for (const char* sample : {"acc", "apc", "em", "nac", "ncc", "nrd", "pcc"}) {
    input += ReadFile(velmar::testing::SourceDir() / "data" / "samples" / (std::string(sample) + ".jsonl"));
  }
  input += "\nnot json\n" + std::string(70000, 'x') + "\n";
  WriteFile(Scratch("in.jsonl"), input);
  const std::vector<std::string> limits = {"--max-line-bytes", "64k"};
  const std::vector<std::string> a = Lines(Group(SetA(), Scratch("in.jsonl"), limits));
  const std::vector<std::string> b = Lines(Group(SetB(), Scratch("in.jsonl"), limits));
  ASSERT_EQ(a.size(), b.size());
  ASSERT_EQ(a.size(), Lines(input).size());

  std::string expected;
  std::size_t episodes = 0;
  std::size_t spells = 0;  // APC shows its spell output; the other methods do not
  const std::vector<std::string> requests = Lines(input);
  for (std::size_t i = 0; i < a.size(); ++i) {
    rapidjson::Document answer;
    answer.Parse(a[i].c_str());
    if (answer.HasMember("Error")) continue;
    if (answer.HasMember("Episodes")) episodes += answer["Episodes"].Size();
    if (requests[i].starts_with(R"({"Group":"APC")")) ++spells;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    // The edit reaches exactly one line, the first APC sample (an episode and its spell).
    EXPECT_NE(a[i].find("\"HRG\":\"HT12A\""), std::string::npos) << a[i];
    expected += "{\"Line\":" + std::to_string(i + 1) +
                R"(,"Group":"APC","Changes":["HRG","Episodes[0].HRG"],"A":)" + a[i] + ",\"B\":" + b[i] + "}\n";
  }
  ASSERT_EQ(std::count(expected.begin(), expected.end(), '\n'), 1);

  std::vector<std::string> args = {"-j", "1", "--chunk-rows", "5"};
  args.insert(args.end(), limits.begin(), limits.end());
  const VelmarRun run = Compare(Scratch("in.jsonl"), args);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(Scratch("changes.out")), expected);
  const std::string e = std::to_string(episodes);
  const std::string s = std::to_string(spells);
  auto percent = [](std::size_t part, std::size_t whole) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.2f%%", 100.0 * static_cast<double>(part) / static_cast<double>(whole));
    return std::string(text);
  };
  const std::string episode_share = percent(1, episodes);
  const std::string spell_share = percent(1, spells);
  const std::size_t share_width = std::max({episode_share.size(), spell_share.size(), std::string("share").size()});
  auto pad = [](const std::string& text, std::size_t width) { return std::string(width - text.size(), ' ') + text; };
  EXPECT_EQ(run.out,
            "HRG migration from set A to set B, by episode and by spell (spells of the methods that show their "
            "spell output)\nA: " + SetA() + "\nB: " + SetB() + "\n" +
                "level    from   to     count  " + pad("share", share_width) + "  of_from\n" +
                "episode  HT12A  HT12C      1  " + pad(episode_share, share_width) + "  100.00%\n" +
                "spell    HT12A  HT12C      1  " + pad(spell_share, share_width) + "  100.00%\n" +
                "episodes: " + e + ", HRG moved 1 (" + episode_share + "), stayed " + std::to_string(episodes - 1) +
                "\nspells: " + s + ", HRG moved 1 (" + spell_share + "), stayed " + std::to_string(spells - 1) +
                "\n");
  const std::size_t records = a.size();
  EXPECT_NE(run.err.find("Records: " + std::to_string(records) + " (changed 1, unchanged " +
                         std::to_string(records - 1) + ", of which answered by neither set 3)"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("  APC           8        1          7\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("  EM           10        0         10\n"), std::string::npos) << run.err;
}

// A record one set answers and the other does not (its answer over --max-response-bytes: B's
// is shorter, it lacks A's best-practice item) is a change counted from or to "(error)"; a
// record neither answers is none.
TEST_F(VelmarCompareTest, ARecordOnlyOneSetAnswersIsAChange) {
  const fs::path samples = velmar::testing::SourceDir() / "data" / "samples";
  const std::string apc = Lines(ReadFile(samples / "apc.jsonl"))[0];
  const std::string em = Lines(ReadFile(samples / "em.jsonl"))[0];
  WriteFile(Scratch("in.jsonl"), apc + "\n" + em + "\n");
  const std::string answer_a = Lines(Group(SetA(), Scratch("in.jsonl"), {}))[0];
  const std::string answer_b = Lines(Group(SetB(), Scratch("in.jsonl"), {}))[0];
  ASSERT_LT(answer_b.size(), answer_a.size());
  const std::string limit = std::to_string(answer_a.size());

  VelmarRun run = Compare(Scratch("in.jsonl"), {"--max-response-bytes", limit, "--table-format", "csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string changes = ReadFile(Scratch("changes.out"));
  EXPECT_EQ(changes.rfind(R"({"Line":1,"Group":"APC","Changes":["Error"],"A":{"Error":"line 1: response too large)", 0),
            0u)
      << changes;
  EXPECT_NE(changes.find(",\"B\":" + answer_b + "}\n"), std::string::npos) << changes;
  EXPECT_EQ(std::count(changes.begin(), changes.end(), '\n'), 1);
  EXPECT_EQ(run.out,
            "level,from,to,count,share,of_from\n"
            "episode,(error),HT12C,1,0.500000,1.000000\n"
            "spell,(error),HT12C,1,1.000000,1.000000\n");
  EXPECT_NE(run.err.find("Set A " + SetA() + ": valid 1, invalid 0, no answer 1"), std::string::npos) << run.err;

  // The same spell from a CSV extract: its row says which columns differ.
  WriteFile(Scratch("in.csv"), "PROVSPNO,EPIORDER,PROCODET,STARTAGE,SEX,CLASSPAT,ADMISORC,ADMIMETH,DISDEST,DISMETH,"
                               "EPIDUR,MAINSPEF,NEOCARE,TRETSPEF,DIAG_01,DIAG_02,DIAG_03,OPERTN_01,OPERTN_02\n"
                               "S1,01,RXX,84,2,1,19,21,19,1,12,110,8,110,S72.0,I10X,E11.9,W46.1,Z94.2\n");
  const auto small = ParseCsv(Group(SetA(), Scratch("in.csv"), {"-m", "APC", "--max-response-bytes", "256"}));
  const std::string errors = small.at(1).back();
  const std::size_t figure = errors.find("answer is ");
  ASSERT_NE(figure, std::string::npos) << errors;
  const std::string csv_limit = std::to_string(std::stoul(errors.substr(figure + 10)));
  run = Compare(Scratch("in.csv"), {"-q", "-m", "APC", "--max-response-bytes", csv_limit, "--table-format", "csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto rows = ParseCsv(ReadFile(Scratch("changes.out")));
  ASSERT_EQ(rows.size(), 2u);
  const Cells& row = rows[1];
  EXPECT_EQ(row[Column(rows[0], "Record")], "2");
  EXPECT_EQ(row[Column(rows[0], "Changes")],
            "HRG;GroupingMethodFlag;Valid;Spell_HRG;Spell_GroupingMethodFlag;Spell_Valid");
  EXPECT_EQ(row[Column(rows[0], "A_Errors")].rfind("response too large: ", 0), 0u);
  EXPECT_EQ(row[Column(rows[0], "B_HRG")], "HT12C");
  EXPECT_EQ(run.out,
            "level,from,to,count,share,of_from\n"
            "episode,(error),HT12C,1,1.000000,1.000000\n"
            "spell,(error),HT12C,1,1.000000,1.000000\n");

  // Over the limit in both: not a change.
  run = Compare(Scratch("in.jsonl"), {"--max-response-bytes", "256", "--all-pairs", "--table-format", "csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(Scratch("changes.out")), "");
  EXPECT_EQ(run.out, "level,from,to,count,share,of_from\nepisode,VB02Z,VB02Z,1,1.000000,1.000000\n");
  EXPECT_NE(run.err.find("Records: 2 (changed 0, unchanged 2, of which answered by neither set 1)"),
            std::string::npos)
      << run.err;
}

// Options that do not go together are refused with status 2 before anything runs; a set
// that does not prepare, or an input that cannot be read, fails with status 1 and says
// which; the same folder twice is allowed and said to be identical sets.
TEST_F(VelmarCompareTest, RefusesWhatCannotBeComparedAndSaysWhy) {
  const std::string apc = (velmar::testing::SourceDir() / "data" / "samples" / "apc.jsonl").string();
  const std::string apc_csv = (velmar::testing::SourceDir() / "data" / "samples" / "apc.csv").string();
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"compare", "-r", SetA(), apc}, 2, "compare needs exactly two --reference folders, set A and set B (1 given)"},
      {{"compare", "-r", SetA(), "-r", SetB(), "-r", SetA(), apc}, 2, "(3 given)"},
      {{"compare", "-r", SetA(), "-r", SetB(), apc_csv}, 2, "CSV input needs --method"},
      {{"compare", "-r", SetA(), "-r", SetB(), apc, "--raw-codes"}, 2, "apply to CSV input only"},
      {{"compare", "-r", SetA(), "-r", SetB(), apc, "-o", "-"}, 2, "give --table FILE"},
      {{"compare", "-r", SetA(), "-r", SetB(), apc, "--table-format", "xlsx"}, 2, "--table-format"},
      {{"compare", "-r", SetA(), "-r", SetB(), "-m", "XYZ", apc_csv}, 2, "the library has no method XYZ"},
      {{"compare", "-r", SetA(), "-r", Scratch("nowhere"), apc, "-o", Scratch("out")}, 1,
       "velmar: set B " + Scratch("nowhere") + ": cannot prepare from the reference folder " + Scratch("nowhere")},
      {{"compare", "-r", SetA(), "-r", SetB(), Scratch("missing.jsonl")}, 1,
       "velmar: cannot read the input " + Scratch("missing.jsonl")},
  };
  for (const Case& c : cases) {
    const VelmarRun run = Velmar(c.args);
    EXPECT_EQ(run.status, c.status) << c.args.back() << ": " << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(fs::exists(Scratch("out")));
  }

  const VelmarRun same = Velmar({"compare", "-r", SetA(), "-r", SetA() + "/", apc, "-o", Scratch("out")});
  EXPECT_EQ(same.status, 0) << same.err;
  EXPECT_NE(same.err.find("identical sets"), std::string::npos) << same.err;
  EXPECT_NE(same.out.find(": identical sets\n"), std::string::npos) << same.out;
  EXPECT_NE(same.out.find("(no HRG moved)\n"), std::string::npos) << same.out;
  EXPECT_EQ(ReadFile(Scratch("out")), "");
}

// A worker that dies fails the run: velmar names its set, ends the other workers and writes
// neither output.
TEST_F(VelmarCompareTest, AWorkerThatDiesFailsTheRun) {
  const fs::path fifo = scratch_.path() / "in.fifo";
  ASSERT_TRUE(velmar::testing::MakeFifo(fifo));
  const pid_t velmar = velmar::testing::StartVelmar(
      {"compare", "-q", "-j", "1", "-r", SetA(), "-r", SetB(), fifo.string(), "-o", Scratch("changes.out"), "--table",
       Scratch("table.txt")},
      scratch_.path());
  ASSERT_GT(velmar, 0);
  const int input = velmar::testing::OpenFifoWriter(fifo);
  ASSERT_GE(input, 0);
  // The outputs are opened once both sets have prepared: the workers are then at work.
  ASSERT_TRUE(velmar::testing::AwaitOpenFileIn(velmar, scratch_.path(),
                                               {fifo, Scratch("stdout.txt"), Scratch("stderr.txt")}));
  const std::string lines = ReadFile(velmar::testing::SourceDir() / "data" / "samples" / "em.jsonl");
  ASSERT_EQ(write(input, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  const std::vector<pid_t> workers = Children(velmar);
  ASSERT_EQ(workers.size(), 2u);
  kill(workers[1], SIGKILL);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(write(input, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  close(input);
  const VelmarRun run = velmar::testing::FinishVelmar(velmar, scratch_.path());
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("velmar: set "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("was killed by signal 9"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("no output is written"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(Scratch("changes.out")));
  EXPECT_FALSE(fs::exists(Scratch("table.txt")));
  EXPECT_TRUE(Children(velmar).empty());
}

}  // namespace
