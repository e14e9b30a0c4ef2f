// `velmar group` on wide CSV extracts, run as a subprocess: the column mapping (built-in and
// from a file), code normalisation, spells made of adjacent rows, malformed records, and the
// threads and worker processes of --jobs (the same bytes as one job; a worker process that
// dies fails the run).
#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "interrupted_run.h"
#include "velmar_run.h"

namespace {

namespace fs = std::filesystem;
using velmar::testing::Children;
using velmar::testing::ParseCsv;
using velmar::testing::ReadFile;
using velmar::testing::TempDir;
using velmar::testing::VelmarRun;
using velmar::testing::WriteFile;

// An output read back: its header and rows, cells looked up by column name.
struct Table {
  explicit Table(const std::string& text) {
    auto records = ParseCsv(text);
    if (records.empty()) return;
    header = records.front();
    rows.assign(records.begin() + 1, records.end());
  }
  std::string Cell(std::size_t row, const std::string& column) const {
    const auto at = std::find(header.begin(), header.end(), column);
    if (at == header.end() || row >= rows.size()) return "<no " + column + ">";
    const auto index = static_cast<std::size_t>(at - header.begin());
    return index < rows[row].size() ? rows[row][index] : "<short row>";
  }
  std::vector<std::string> Column(const std::string& column) const {
    std::vector<std::string> cells;
    for (std::size_t row = 0; row < rows.size(); ++row) cells.push_back(Cell(row, column));
    return cells;
  }
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
};

using Cells = std::vector<std::string>;

const char kApcHeader[] =
    "PROVSPNO,EPIORDER,PROCODET,STARTAGE,SEX,CLASSPAT,ADMISORC,ADMIMETH,DISDEST,DISMETH,EPIDUR,MAINSPEF,"
    "NEOCARE,TRETSPEF,DIAG_01,DIAG_02,DIAG_03,OPERTN_01,OPERTN_02,NOTE\n";

// One APC row: the episode's own cells after the spell key and the episode order.
std::string ApcRow(const std::string& spell, const std::string& order, const std::string& codes,
                   const std::string& note = "") {
  return spell + "," + order + ",RXX,78,2,1,19,21,19,1,2,300,8,300," + codes + "," + note + "\n";
}

class VelmarCsvTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    reference_ = new TempDir();
    velmar::testing::WriteSampleReference(reference_->path());
  }
  static void TearDownTestSuite() {
    delete reference_;
    reference_ = nullptr;
  }

  fs::path Scratch(const std::string& name) const { return scratch_.path() / name; }

  // velmar group on `input` written as in.csv, into out.csv.
  VelmarRun Group(const std::string& input, std::vector<std::string> extra, const std::string& method = "APC") {
    WriteFile(Scratch("in.csv"), input);
    std::vector<std::string> args = {"group", "-q", "-m", method, "-r", reference_->path().string(),
                                     Scratch("in.csv").string(), "-o", Scratch("out.csv").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return velmar::testing::RunVelmar(args, scratch_.path());
  }
  std::string Output() const { return ReadFile(Scratch("out.csv")); }

  static TempDir* reference_;
  TempDir scratch_;
};

TempDir* VelmarCsvTest::reference_ = nullptr;

// The built-in mapping takes the data sets' names: numbered diagnosis and procedure columns
// in column order with empty cells skipped, codes cleaned of dots, lower case and the
// three-character filler; a spell spread over three rows is one request; every input cell,
// a quoted one with a comma and a line break included, comes back as it was.
TEST_F(VelmarCsvTest, BuiltInMappingGroupsSpellsOfAdjacentRows) {
  const std::string input = std::string(kApcHeader) +
                            ApcRow("S1", "01", "I50.0,I10X,e11.9,,") +
                            ApcRow("S1", "02", "I21.4,,I10-,K40.1,", "\"a, b\nc\"") +
                            ApcRow("S1", "03", "i48.0,I10,,,") +
                            ApcRow("S2", "01", "S72.0,,,W46.1,w37.1");
  for (const char* jobs : {"1", "3"}) {
    const VelmarRun run = Group(input, {"--show-sent", "-j", jobs});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string output = Output();
    const Table table(output);
    ASSERT_EQ(table.rows.size(), 4u) << output;
    // The input columns first, as they were.
    const Table in(input);
    ASSERT_GT(table.header.size(), in.header.size());
    EXPECT_TRUE(std::equal(in.header.begin(), in.header.end(), table.header.begin()));
    EXPECT_NE(output.find("S1,02,RXX,78,2,1,19,21,19,1,2,300,8,300,I21.4,,I10-,K40.1,,\"a, b\nc\","),
              std::string::npos) << output;
    EXPECT_EQ(table.Cell(1, "NOTE"), "a, b\nc");
    // Then outputs at episode and spell level, the valid flags and the errors.
    for (const char* column : {"HRG", "Spell_HRG", "Spell_EpiCount", "Valid", "Spell_Valid", "Errors"}) {
      EXPECT_NE(std::find(table.header.begin(), table.header.end(), column), table.header.end()) << column;
    }
    EXPECT_EQ(table.Column("Sent_Diagnosis"), (Cells{"I500;I10X;E119", "I214;I10X", "I480;I10X", "S720"}));
    EXPECT_EQ(table.Column("Sent_Procedure"), (Cells{"", "K401", "", "W461;W371"}));
    EXPECT_EQ(table.Column("Sent_Age"), (Cells{"78", "78", "78", "78"}));
    EXPECT_EQ(table.Column("Sent_Id"), (Cells{"01", "02", "03", "01"}));
    EXPECT_EQ(table.Column("Spell_EpiCount"), (Cells{"3", "3", "3", "1"}));
    EXPECT_EQ(table.Cell(0, "Spell_HRG"), table.Cell(2, "Spell_HRG"));
  }

  // --raw-codes sends the cells as they stand (empty ones still skipped).
  const VelmarRun raw = Group(input, {"--show-sent", "--raw-codes", "-j", "1"});
  ASSERT_EQ(raw.status, 0) << raw.err;
  EXPECT_EQ(Table(Output()).Column("Sent_Diagnosis"), (Cells{"I50.0;I10X;e11.9", "I21.4;I10-", "i48.0;I10", "S72.0"}));
}

// A mapping file replaces the built-in entries it names and keeps the others; with
// builtin = false only what it names is sent. A column it names that the header lacks, or a
// file that is not TOML, stops the run before any output.
TEST_F(VelmarCsvTest, ColumnsFileOverridesTheBuiltInMapping) {
  const std::string input =
      "SPELL,EP,AGE_YRS,STARTAGE,DX1,DX2,DIAG_01,PROC_A,PROC_B,SEX\n"
      "A,e1,40,99,K35.8,,J18.9,W37.1,W46.1,1\n"
      "A,e2,40,99,,N39.0,J18.9,,,1\n"
      "B,e3,50,99,I63.9,,J18.9,,,2\n";
  WriteFile(Scratch("map.toml"),
            "# extract of another system\n"
            "spell_key = \"SPELL\"\n"
            "episode_key = \"EP\"\n"
            "[items]\n"
            "Age = \"AGE_YRS\"\n"
            "[lists]\n"
            "Diagnosis = \"DX\"\n"
            "Procedure = [\"PROC_B\", \"PROC_A\"]\n");
  VelmarRun run = Group(input, {"--show-sent", "-c", Scratch("map.toml").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  Table table(Output());
  ASSERT_EQ(table.rows.size(), 3u);
  EXPECT_EQ(table.Column("Sent_Id"), (Cells{"e1", "e2", "e3"}));
  EXPECT_EQ(table.Column("Sent_Age"), (Cells{"40", "40", "50"}));
  EXPECT_EQ(table.Column("Sent_Diagnosis"), (Cells{"K358", "N390", "I639"}));
  EXPECT_EQ(table.Column("Sent_Procedure"), (Cells{"W461;W371", "", ""}));
  EXPECT_EQ(table.Column("Sent_SEX"), (Cells{"1", "1", "2"}));  // kept from the built-in mapping
  EXPECT_EQ(table.Column("Spell_EpiCount"), (Cells{"2", "2", "1"}));

  WriteFile(Scratch("only.toml"), "builtin = false\nspell_key = \"SPELL\"\n[items]\nAge = \"STARTAGE\"\n");
  run = Group(input, {"--show-sent", "-c", Scratch("only.toml").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  table = Table(Output());
  EXPECT_EQ(table.Column("Sent_Age"), (Cells{"99", "99", "99"}));
  EXPECT_EQ(std::find(table.header.begin(), table.header.end(), "Sent_SEX"), table.header.end());
  EXPECT_EQ(table.Column("Sent_Id"), (Cells{"01", "02", "01"}));

  fs::remove(Scratch("out.csv"));
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"[items]\nAge = \"AGE\"\n", "the column AGE of the item Age is not in the header"},
      {"spell_key = \"NOPE\"\n", "the spell key column NOPE is not in the header"},
      {"[lists]\nDiagnosis = \"DIAGNOSIS_\"\n", "no column of the header is named DIAGNOSIS_"},
      {"[items\nAge = 1\n", "bad.toml:1: "},
      {"colums = 1\n", "unknown key \"colums\""},
  };
  for (const auto& [text, message] : bad) {
    WriteFile(Scratch("bad.toml"), text);
    run = Group(input, {"-c", Scratch("bad.toml").string()});
    EXPECT_EQ(run.status, 1) << text;
    EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(Scratch("out.csv"))) << text;
  }
}

// A row whose spell key is empty is a spell of its own, even between rows of one key; the
// same key after another spell (an empty-keyed one included) cannot join its spell when the
// rows are read as a stream, so it gets an error row.
TEST_F(VelmarCsvTest, EmptySpellKeyMakesASpellOfItsOwn) {
  const std::string input = std::string(kApcHeader) + ApcRow("S1", "", "I50.0,,,,") + ApcRow("S1", "", "I21.4,,,,") +
                            ApcRow("", "", "J18.9,,,,") + ApcRow("", "", "N39.0,,,,") + ApcRow("S1", "", "K35.8,,,,") +
                            ApcRow("S2", "", "I63.9,,,,");
  const VelmarRun run = Group(input, {"--show-sent", "-j", "1"});
  ASSERT_EQ(run.status, 0) << run.err;
  const Table table(Output());
  EXPECT_EQ(table.Column("Spell_EpiCount"), (Cells{"2", "2", "1", "1", "", "1"}));
  EXPECT_EQ(table.Column("Sent_Id"), (Cells{"01", "02", "01", "01", "", "01"}));
  EXPECT_EQ(table.Column("Sent_Diagnosis"), (Cells{"I500", "I214", "J189", "N390", "", "I639"}));
  EXPECT_EQ(table.Cell(4, "Errors").rfind("record 6 (line 6): the spell key S1 came back", 0), 0u) << table.Cell(4, "Errors");
}

std::string GeneratedExtract(int rows);

// The rows of a spell are all the rows of its key. Read as a stream, a key that comes back
// after other spells cannot join the spell it began: its later rows get error rows that name
// the line where that spell began and ask for the extract sorted by spell key, counted in the
// summary, whatever the chunks and workers (the parent sees the key come back across chunks).
TEST_F(VelmarCsvTest, ASpellKeyThatComesBackGetsErrorRows) {
  const std::string input = std::string(kApcHeader) + ApcRow("S1", "01", "I50.0,,,,") +  // line 2
                            ApcRow("S1", "02", "I21.4,,,,") + ApcRow("S2", "01", "J18.9,,,,") +
                            ApcRow("S1", "03", "N39.0,,,,") +                                // line 5
                            ApcRow("S1", "04", "K35.8,,,,") + ApcRow("S3", "01", "I63.9,,,,") +
                            ApcRow("S2", "02", "I10,,,,") +                                  // line 8
                            ApcRow("S3", "02", "I48.0,,,,");
  std::string first;
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{"-j", "1"}, std::vector<std::string>{"-j", "3", "--chunk-rows", "1"},
        std::vector<std::string>{"-j", "2", "--chunk-rows", "2"}, std::vector<std::string>{"-j", "2", "--chunk-rows", "3"}}) {
    WriteFile(Scratch("in.csv"), input);
    const VelmarRun run = velmar::testing::RunVelmar(
        {"group", "-m", "APC", "-r", reference_->path().string(), Scratch("in.csv").string(), "-o",
         Scratch("out.csv").string(), extra[0], extra[1]},
        scratch_.path());
    ASSERT_EQ(run.status, 0) << run.err;
    if (first.empty()) first = Output();
    EXPECT_TRUE(Output() == first) << extra[1] << " " << (extra.size() > 2 ? extra[3] : "");
    const Table table(Output());
    EXPECT_EQ(table.Column("Spell_EpiCount"), (Cells{"2", "2", "1", "", "", "1", "", ""}));
    EXPECT_EQ(table.Column("Valid")[3], "false");
    const std::string sort = ": sort the extract by spell key";
    EXPECT_EQ(table.Cell(3, "Errors"),
              "record 5 (line 5): the spell key S1 came back after other spells; its spell began at line 2" + sort);
    EXPECT_EQ(table.Cell(4, "Errors"),
              "record 6 (line 6): the spell key S1 came back after other spells; its spell began at line 2" + sort);
    EXPECT_EQ(table.Cell(6, "Errors"),
              "record 8 (line 8): the spell key S2 came back after other spells; its spell began at line 4" + sort);
    EXPECT_EQ(table.Cell(7, "Errors"),
              "record 9 (line 9): the spell key S3 came back after other spells; its spell began at line 7" + sort);
    // The rows themselves come back as they were.
    EXPECT_EQ(table.Column("EPIORDER"), (Cells{"01", "02", "01", "03", "04", "01", "02", "02"}));
    EXPECT_NE(run.err.find("Rows read: 8 (CSV rows, the header aside)\nSpells: 3 sent, 4 episodes (valid "),
              std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Rows with errors: 4 (4 not sent)\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("       4  spell key came back after other spells\n"), std::string::npos) << run.err;
  }

  // Thousands of spells later a key still comes back; the others are spells as before.
  const std::string many = GeneratedExtract(8000);
  ASSERT_EQ(Group(many, {"-j", "1"}).status, 0);
  const std::string expected = Output();
  const VelmarRun run = Group(many + ApcRow("S0", "02", "I10,,,,") + ApcRow("S3", "09", "I10,,,,"), {"-j", "3"});
  ASSERT_EQ(run.status, 0) << run.err;
  const Table table(Output());
  ASSERT_EQ(table.rows.size(), 8002u);
  EXPECT_TRUE(Output().substr(0, expected.size()) == expected);
  EXPECT_EQ(table.Cell(8000, "Errors"),
            "record 8002 (line 8002): the spell key S0 came back after other spells; its spell began at line 2: "
            "sort the extract by spell key");
  EXPECT_EQ(table.Cell(8001, "Errors").rfind("record 8003 (line 8003): the spell key S3 came back", 0), 0u);
}

// A record with more cells than the header, or with a stray quote, gets an error row that
// names its record and input line, with the cells that could be read (those of the header's
// columns) so that it joins back to the input; the rows around it are grouped and stay in
// their spell. An unterminated quote at the end cannot be read past: the run
// fails and leaves no output.
TEST_F(VelmarCsvTest, MalformedRecordsGetAnErrorRowAndTheRunGoesOn) {
  const std::string header = kApcHeader;
  const std::size_t width = Table(header).header.size();
  const std::string input = header +
                            ApcRow("S1", "01", "I50.0,,,,", "\"two\nlines\"") +   // record 2, lines 2-3
                            ApcRow("S1", "02", "I21.4,,,,", "x,extra") +          // record 3, line 4
                            "S1,03,RXX,7\"8,2\n" +                                // record 4, line 5
                            ApcRow("S1", "03", "I48.0,,,,");                      // record 5, line 6
  for (const char* jobs : {"1", "2"}) {
    const VelmarRun run = Group(input, {"--show-sent", "-j", jobs});
    ASSERT_EQ(run.status, 0) << run.err;
    const Table table(Output());
    ASSERT_EQ(table.rows.size(), 4u);
    EXPECT_EQ(table.Column("Errors")[1], "record 3 (line 4): " + std::to_string(width + 1) + " cells, the header has " +
                                             std::to_string(width));
    EXPECT_EQ(table.Column("Errors")[2].rfind("record 4 (line 5): malformed quoting at line 5", 0), 0u)
        << table.Column("Errors")[2];
    EXPECT_EQ(table.Column("PROVSPNO"), (Cells{"S1", "S1", "S1", "S1"}));
    EXPECT_EQ(table.Column("EPIORDER"), (Cells{"01", "02", "03", "03"}));
    EXPECT_EQ(table.Column("DIAG_01"), (Cells{"I50.0", "I21.4", "", "I48.0"}));
    EXPECT_EQ(table.Column("NOTE"), (Cells{"two\nlines", "x", "", ""}));
    EXPECT_EQ(table.rows[1].size(), table.header.size());
    EXPECT_EQ(table.Column("Valid")[1], "false");
    EXPECT_EQ(table.Column("Sent_Diagnosis"), (Cells{"I500", "", "", "I480"}));
    // The well-formed rows around them are one spell of two episodes.
    EXPECT_EQ(table.Column("Spell_EpiCount"), (Cells{"2", "", "", "2"}));
  }

  WriteFile(Scratch("out.csv"), "old\n");
  const VelmarRun run = Group(input + ApcRow("S2", "01", "I50.0,,,,", "\"never closed"), {});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("record 6 (line 7): unterminated quote at the end of the input"), std::string::npos)
      << run.err;
  EXPECT_EQ(Output(), "old\n");
}

// A record longer than --max-line-bytes (a long line, or a quote left open over many lines)
// gets an error row with the cells read before the limit, and the reader goes on at the next
// line feed.
TEST_F(VelmarCsvTest, RecordsOverTheLimitGetAnErrorRow) {
  std::string open_quote;  // twenty lines of 100 bytes: the limit is reached on the last
  for (int i = 0; i < 20; ++i) open_quote += std::string(99, 'o') + "\n";
  const std::string input = std::string(kApcHeader) + ApcRow("S1", "01", "I50.0,,,,") +    // line 2
                            ApcRow("S1", "02", "I21.4,,,,", std::string(3000, 'n')) +     // line 3
                            ApcRow("S1", "03", "I48.0,,,,", "\"open") + open_quote +       // lines 4-24
                            ApcRow("S2", "01", "J18.9,,,,");                               // line 25
  for (const char* jobs : {"1", "2"}) {
    const VelmarRun run = Group(input, {"--max-line-bytes", "2000", "-j", jobs, "--chunk-rows", "1"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Table table(Output());
    ASSERT_EQ(table.rows.size(), 4u) << Output();
    EXPECT_EQ(table.Cell(1, "Errors"), "record 3 (line 3): longer than 2000 bytes, the limit of --max-line-bytes");
    EXPECT_EQ(table.Cell(1, "DIAG_01"), "I21.4");
    EXPECT_EQ(table.Cell(1, "NOTE"), "");
    EXPECT_EQ(table.Cell(2, "Errors"), "record 4 (lines 4-24): longer than 2000 bytes, the limit of --max-line-bytes");
    EXPECT_EQ(table.Cell(2, "EPIORDER"), "03");
    // After the line where the limit was reached, the reader starts afresh.
    EXPECT_EQ(table.Cell(3, "PROVSPNO"), "S2");
    EXPECT_EQ(table.Column("Spell_EpiCount"), (Cells{"1", "", "", "1"}));
  }
}

// What cannot be grouped at all stops the run before any output: a --columns that is a folder
// or larger than a mapping file may be, a header that names a column twice or has no end.
TEST_F(VelmarCsvTest, MappingsAndHeadersThatCannotBeUsedStopTheRun) {
  const std::string input = std::string(kApcHeader) + ApcRow("S1", "01", "I50.0,,,,");
  fs::create_directories(Scratch("folder.toml"));
  WriteFile(Scratch("big.toml"), "# " + std::string(2 << 20, 'x') + "\n");
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"-c", Scratch("folder.toml").string()}, "cannot read the column mapping " + Scratch("folder.toml").string() +
                                                    ": it is a directory"},
      {{"-c", "/dev/zero"}, "the column mapping /dev/zero is larger than 1048576 bytes"},
      {{"-c", Scratch("big.toml").string()}, "the column mapping " + Scratch("big.toml").string() +
                                                 " is larger than 1048576 bytes"},
  };
  for (const auto& [extra, message] : cases) {
    const VelmarRun run = Group(input, extra);
    EXPECT_EQ(run.status, 1) << message;
    EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(Scratch("out.csv"))) << message;
  }
  VelmarRun run = Group("PROVSPNO,EPIORDER,DIAG_01,SEX,DIAG_01\nS1,01,I50.0,1,I21.4\n", {});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("the header names DIAG_01 twice: columns 3 and 5"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(Scratch("out.csv")));
  // A header without end is known to be too long as soon as it reaches the limit.
  run = velmar::testing::RunVelmar({"group", "-m", "APC", "-r", reference_->path().string(), "--format", "csv",
                                    "/dev/zero", "--max-line-bytes", "1M", "-o", Scratch("out.csv").string()},
                                   scratch_.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("the header, record 1 (line 1), is malformed: longer than 1048576 bytes"), std::string::npos)
      << run.err;
  EXPECT_FALSE(fs::exists(Scratch("out.csv")));
}

// A response over --max-response-bytes gives its spell's rows error rows, counted, and the
// run goes on (status 0); the library's {} to a spell velmar built is a failure of the
// library: error rows saying so, counted apart, status 1.
TEST_F(VelmarCsvTest, ResponsesOverTheLimitAndFailuresOfTheLibraryGetErrorRows) {
  const std::string input = std::string(kApcHeader) + ApcRow("S1", "01", "I50.0,,,,") +
                            ApcRow("S1", "02", "I21.4,,,,") + ApcRow("S2", "01", "J18.9,,,,");
  for (const char* jobs : {"1", "2"}) {
    WriteFile(Scratch("in.csv"), input);
    VelmarRun run = velmar::testing::RunVelmar({"group", "-m", "APC", "-r", reference_->path().string(),
                                      Scratch("in.csv").string(), "-o", Scratch("out.csv").string(),
                                      "--max-response-bytes", "300", "-j", jobs},
                                     scratch_.path());
    ASSERT_EQ(run.status, 0) << run.err;
    Table table(Output());
    ASSERT_EQ(table.rows.size(), 3u);
    // The answer of S1 (two episodes) is over 300 bytes, that of S2 (one) within them.
    for (std::size_t row = 0; row < 2; ++row) {
      EXPECT_EQ(table.Cell(row, "Errors").rfind("response too large: the library's answer is ", 0), 0u)
          << table.Cell(row, "Errors");
      EXPECT_NE(table.Cell(row, "Errors").find("over the limit of 300 bytes (--max-response-bytes)"), std::string::npos)
          << table.Cell(row, "Errors");
      EXPECT_EQ(table.Cell(row, "Valid"), "false");
      EXPECT_EQ(table.Cell(row, "HRG"), "");
    }
    EXPECT_EQ(table.Column("PROVSPNO"), (Cells{"S1", "S1", "S2"}));
    EXPECT_EQ(table.Cell(2, "Valid"), "true");
    EXPECT_NE(run.err.find("Spells: 2 sent, 3 episodes (valid 1, invalid 0, response too large 1)\n"
                           "Rows with errors: 2\n"),
              std::string::npos) << run.err;

    WriteFile(Scratch("in.csv"), "PROVSPNO,DIAG_01\nS1,I50.0\nS1,I21.4\nS2,J18.9\n");
    run = velmar::testing::RunVelmar({"group", "-m", "XX", "--library", VELMAR_STAND_IN_PATH, "-r",
                                      reference_->path().string(), Scratch("in.csv").string(), "-o",
                                      Scratch("out.csv").string(), "-j", jobs},
                                     scratch_.path());
    EXPECT_EQ(run.status, 1) << run.err;
    table = Table(Output());
    EXPECT_EQ(table.Column("Errors"),
              Cells(3, "failed in the library: it answered {} to a well-formed request (out of memory, or a fault "
                       "inside it)"));
    EXPECT_EQ(table.Column("PROVSPNO"), (Cells{"S1", "S1", "S2"}));
    EXPECT_NE(run.err.find("Spells: 2 sent, 3 episodes (valid 0, invalid 0, failed in the library 2)\n"
                           "Rows with errors: 3\n"),
              std::string::npos) << run.err;
  }
}

// Header names match in any case and with spaces around them, an exact name winning over a
// loose one; cells are trimmed and a whole number's zero fraction taken off before they are
// sent, as codes are cleaned; --raw-codes sends every cell as it stands.
TEST_F(VelmarCsvTest, HeaderNamesMatchInAnyCaseAndCellsAreCleaned) {
  const std::string rows = ApcRow("S1", "01", "I50.0,,,,") + ApcRow("S1", "02", "I21.4,I50.0,,K40.1,");
  ASSERT_EQ(Group(std::string(kApcHeader) + rows, {"--show-sent", "-j", "1"}).status, 0);
  const Table upper(Output());
  std::string lower_header = kApcHeader;
  for (char& c : lower_header) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  lower_header.replace(lower_header.find("diag_01"), 7, " diag_01 ");
  std::string messy = rows;
  messy.replace(messy.find(",78,"), 4, ", 78.0 ,");
  // As a newcomer types it: the method in lower case too.
  const VelmarRun run = Group(lower_header + messy, {"--show-sent", "-j", "1"}, "apc");
  ASSERT_EQ(run.status, 0) << run.err;
  const Table lower(Output());
  for (const char* column : {"Sent_Age", "Sent_Diagnosis", "Sent_Procedure", "Sent_SEX", "HRG", "Spell_HRG", "Errors"}) {
    EXPECT_EQ(lower.Column(column), upper.Column(column)) << column;
  }
  EXPECT_EQ(lower.Column("Sent_Age"), (Cells{"78", "78"}));
  ASSERT_EQ(Group(lower_header + messy, {"--show-sent", "--raw-codes", "-j", "1"}).status, 0);
  EXPECT_EQ(Table(Output()).Column("Sent_Age"), (Cells{" 78.0 ", "78"}));

  // AGE loosely, Age exactly: Age is read. AGE and age, both loosely: no telling which.
  ASSERT_EQ(Group("PROVSPNO,AGE,Age,DIAG_01\nS1,1,50,I50.0\n", {"--show-sent"}).status, 0);
  EXPECT_EQ(Table(Output()).Column("Sent_Age"), (Cells{"50"}));
  fs::remove(Scratch("out.csv"));
  const VelmarRun twice = Group("PROVSPNO,AGE,age,DIAG_01\nS1,1,50,I50.0\n", {});
  EXPECT_EQ(twice.status, 1);
  EXPECT_NE(twice.err.find("velmar: the header has two columns for Age, AGE (column 2) and age (column 3), and "
                           "neither is named exactly so: rename one\n"),
            std::string::npos) << twice.err;
  EXPECT_FALSE(fs::exists(Scratch("out.csv")));
}

// An extract none of whose columns the method reads stops before anything is grouped, saying
// which columns each item is looked for in and which of the header's look like them; one
// that lacks some required items is grouped, with a warning and a line in the summary.
TEST_F(VelmarCsvTest, ColumnsTheMethodNeedsAreToldWhenMissing) {
  const VelmarRun none = Group("SPELL_ID,AGE_YRS,DIAGNOSIS_1,DIAGNOSIS_2,SEXCODE\nS1,50,I50.0,,1\n", {});
  EXPECT_EQ(none.status, 1);
  EXPECT_FALSE(fs::exists(Scratch("out.csv")));
  for (const char* part :
       {"velmar: no column of the extract feeds an item that APC reads, so no row could be grouped.",
        "\n  Age (required): Age, STARTAGE, APPTAGE or ARRIVALAGE\n",
        "\n  Diagnosis (required): DIAG_01, DIAG_02, ... (or DIAG_4_01, ...)\n", "\n  NEOCARE: NEOCARE\n",
        "Columns of the header that look like them: AGE_YRS (for Age?), SEXCODE (for SEX?), DIAGNOSIS_1 (for "
        "Diagnosis?), DIAGNOSIS_2 (for Diagnosis?).",
        "map them with a column mapping file (--columns; see the README)"}) {
    EXPECT_NE(none.err.find(part), std::string::npos) << part << "\n" << none.err;
  }

  WriteFile(Scratch("in.csv"), "PROVSPNO,STARTAGE,DIAG_01,GENDER\nS1,50,I50.0,1\n");
  const VelmarRun partly = velmar::testing::RunVelmar(
      {"group", "-m", "APC", "-r", reference_->path().string(), Scratch("in.csv").string(), "-o",
       Scratch("out.csv").string()},
      scratch_.path());
  ASSERT_EQ(partly.status, 0) << partly.err;
  EXPECT_NE(partly.err.find("velmar: warning: no column of the extract feeds PROCODET, SEX, CLASSPAT, ADMISORC, "
                            "ADMIMETH, DISDEST, DISMETH, EpiDur, MAINSPEF, TRETSPEF, which APC requires: they are "
                            "not sent, and the library reports them blank\n"),
            std::string::npos) << partly.err;
  EXPECT_NE(partly.err.find("\nRequired items not in the extract, never sent: PROCODET, SEX, CLASSPAT, ADMISORC, "
                            "ADMIMETH, DISDEST, DISMETH, EpiDur, MAINSPEF, TRETSPEF\n"),
            std::string::npos) << partly.err;
  EXPECT_EQ(Table(Output()).Cell(0, "Valid"), "false");
}

// An output grouped again, or an input that already holds the result columns, has them
// replaced (told once), so that the second output is the first; a result column whose name
// an input column has, case aside (EpiDur beside EPIDUR), is written with a prefix, and
// --result-prefix puts one before every result column.
TEST_F(VelmarCsvTest, GroupingAnOutputAgainReplacesItsResults) {
  const std::string input = std::string(kApcHeader) + ApcRow("S1", "01", "I50.0,,,,") +
                            ApcRow("S1", "02", "I21.4,,,K40.1,", "a note") + ApcRow("S2", "01", "QQ9,,,,");
  ASSERT_EQ(Group(input, {"--show-sent", "-j", "1"}).status, 0);
  const std::string first = Output();
  const Table table(first);
  EXPECT_EQ(std::count(table.header.begin(), table.header.end(), "Result_EpiDur"), 1);
  EXPECT_EQ(std::count(table.header.begin(), table.header.end(), "EpiDur"), 0);
  EXPECT_EQ(table.Column("Result_EpiDur"), (Cells{"2", "2", "2"}));
  for (const char* jobs : {"1", "2"}) {
    const VelmarRun again = velmar::testing::RunVelmar(
        {"group", "-m", "APC", "-r", reference_->path().string(), Scratch("out.csv").string(), "-o",
         Scratch("again.csv").string(), "--show-sent", "-j", jobs},
        scratch_.path());
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(ReadFile(Scratch("again.csv")) == first) << ReadFile(Scratch("again.csv"));
    const std::string note = "velmar: the input already holds the result columns of an earlier grouping (HRG, ";
    EXPECT_NE(again.err.find(note), std::string::npos) << again.err;
    EXPECT_EQ(again.err.find(note), again.err.rfind(note)) << again.err;
    EXPECT_NE(again.err.find(", Errors, Sent_Id, Sent_Age, "), std::string::npos) << again.err;
  }
  // Without --show-sent, the earlier Sent_ columns go as well.
  const VelmarRun plain = velmar::testing::RunVelmar(
      {"group", "-q", "-m", "APC", "-r", reference_->path().string(), Scratch("out.csv").string(), "-o",
       Scratch("again.csv").string()},
      scratch_.path());
  ASSERT_EQ(plain.status, 0) << plain.err;
  const Table replaced(ReadFile(Scratch("again.csv")));
  std::vector<std::string> unsent = table.header;
  std::erase_if(unsent, [](const std::string& name) { return name.rfind("Sent_", 0) == 0; });
  EXPECT_EQ(replaced.header, unsent);
  EXPECT_EQ(replaced.Column("HRG"), table.Column("HRG"));

  const VelmarRun prefixed = Group(input, {"--result-prefix", "V_"});
  ASSERT_EQ(prefixed.status, 0) << prefixed.err;
  const Table with_prefix(Output());
  const std::vector<std::string> tail(with_prefix.header.end() - 3, with_prefix.header.end());
  EXPECT_EQ(tail, (Cells{"V_Valid", "V_Spell_Valid", "V_Errors"}));
  EXPECT_EQ(with_prefix.Column("V_EpiDur"), (Cells{"2", "2", "2"}));
}

// An error of a list item names its place as the item's columns count it: Diagnosis[3] is
// the third diagnosis column, whichever cells before it were empty. The summary counts the
// rows, spells and episodes, the rows with errors, the time and the rate, and each error by
// its field and message.
TEST_F(VelmarCsvTest, ErrorPositionsAndTheSummaryCountAsTheExtractDoes) {
  const std::string input = std::string(kApcHeader) + ApcRow("S1", "01", "I50.0,,QQ9,,") +
                            ApcRow("S1", "02", "I21.4,I50.0,,QQ1,") + ApcRow("S2", "01", "J18.9,,,,");
  WriteFile(Scratch("in.csv"), input);
  const VelmarRun run = velmar::testing::RunVelmar(
      {"group", "-m", "APC", "-r", reference_->path().string(), Scratch("in.csv").string(), "-o",
       Scratch("out.csv").string(), "-j", "1"},
      scratch_.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const Table table(Output());
  EXPECT_EQ(table.Cell(0, "Errors").rfind("Diagnosis[3]: is invalid: QQ9", 0), 0u) << table.Cell(0, "Errors");
  EXPECT_EQ(table.Cell(1, "Errors").rfind("Procedure[1]: is invalid: QQ1", 0), 0u) << table.Cell(1, "Errors");
  EXPECT_EQ(table.Cell(2, "Errors"), "");
  EXPECT_NE(run.err.find("\nRows read: 3 (CSV rows, the header aside)\n"
                         "Spells: 2 sent, 3 episodes (valid 1, invalid 1)\n"
                         "Rows with errors: 2\n"
                         "Time: "),
            std::string::npos) << run.err;
  EXPECT_NE(run.err.find(" s, "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(" rows per second\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("\n       1  Diagnosis: is invalid\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("\n       1  Procedure: is invalid\n"), std::string::npos) << run.err;
}

// A generated extract: spells S0, S1, ... of one to four rows, dotted codes, a quoted cell now
// and then.
std::string GeneratedExtract(int rows) {
  const char* codes[] = {"I50.0", "I21.4", "J18.9", "N39.0", "K35.8", "S72.0", "I63.9", "I10X", "E86X"};
  std::string text = kApcHeader;
  int spell = 0;
  for (int row = 0; row < rows; ++spell) {
    const int length = 1 + spell % 4;
    for (int episode = 1; episode <= length && row < rows; ++episode, ++row) {
      const std::string diagnoses =
          std::string(codes[row % 9]) + "," + codes[(row / 9) % 9] + "," + (row % 5 == 0 ? "" : codes[(row / 3) % 9]);
      text += ApcRow("S" + std::to_string(spell), "0" + std::to_string(episode),
                     diagnoses + "," + (row % 7 == 0 ? "W37.1" : "") + ",", row % 11 == 0 ? "\"n, " + std::to_string(row) + "\"" : "");
    }
  }
  return text;
}

// Grouping threads and worker processes give the same bytes as velmar grouping by itself,
// whatever the chunks, a malformed first row (which neither starts nor ends a spell)
// included.
TEST_F(VelmarCsvTest, JobsGiveTheSameOutputAsOneJob) {
  const std::string extract = GeneratedExtract(700);
  const std::string malformed_first =
      extract.substr(0, extract.find('\n') + 1) + "S0,01,RXX,7\"8\n" + extract.substr(extract.find('\n') + 1);
  for (const std::string& input : {extract, malformed_first}) {
    ASSERT_EQ(Group(input, {"-j", "1"}).status, 0);
    const std::string one = Output();
    ASSERT_EQ(Table(one).rows.size(), input == extract ? 700u : 701u);
    for (const bool processes : {false, true}) {
      for (std::vector<std::string> extra : {std::vector<std::string>{"-j", "4"},
                                             std::vector<std::string>{"-j", "4", "--chunk-rows", "1"},
                                             std::vector<std::string>{"-j", "4", "--chunk-rows", "3"},
                                             std::vector<std::string>{"-j", "2", "--chunk-rows", "1000"}}) {
        const std::string what = extra[1] + (extra.size() > 2 ? " " + extra[3] : "") +
                                 (processes ? " processes" : " threads") +
                                 (input == extract ? "" : ", malformed first row");
        if (processes) extra.push_back("--processes");
        const VelmarRun run = Group(input, extra);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(Output() == one) << what;
      }
    }
  }

  // JSON Lines the same way.
  const std::string lines = ReadFile(velmar::testing::SourceDir() / "data" / "samples" / "em.jsonl");
  std::string many;
  for (int i = 0; i < 60; ++i) many += lines;
  WriteFile(Scratch("in.jsonl"), many);
  std::string outputs[3];
  for (int i = 0; i < 3; ++i) {
    std::vector<std::string> args = {"group", "-q", "-r", reference_->path().string(), Scratch("in.jsonl").string(),
                                     "-o", Scratch("out.jsonl").string(), "-j", i == 0 ? "1" : "4",
                                     "--chunk-rows", "7"};
    if (i == 2) args.push_back("--processes");
    const VelmarRun run = velmar::testing::RunVelmar(args, scratch_.path());
    ASSERT_EQ(run.status, 0) << run.err;
    outputs[i] = ReadFile(Scratch("out.jsonl"));
  }
  EXPECT_EQ(std::count(outputs[0].begin(), outputs[0].end(), '\n'), std::count(many.begin(), many.end(), '\n'));
  EXPECT_TRUE(outputs[0] == outputs[1]);
  EXPECT_TRUE(outputs[0] == outputs[2]);
}

// An output that cannot be written fails the run with the system's reason, whichever thread
// or process grouped the chunk whose write failed.
TEST_F(VelmarCsvTest, OutputThatCannotBeWrittenFailsTheRunWithItsReason) {
  WriteFile(Scratch("in.csv"), GeneratedExtract(3000));
  for (const std::vector<std::string>& extra : {std::vector<std::string>{"-j", "1"},
                                                std::vector<std::string>{"-j", "4"},
                                                std::vector<std::string>{"-j", "4", "--processes"}}) {
    std::vector<std::string> args = {"group", "-q", "-m", "APC", "-r", reference_->path().string(),
                                     Scratch("in.csv").string(), "-o", "/dev/full", "--chunk-rows", "8"};
    args.insert(args.end(), extra.begin(), extra.end());
    const VelmarRun run = velmar::testing::RunVelmar(args, scratch_.path());
    EXPECT_EQ(run.status, 1) << extra.size();
    EXPECT_NE(run.err.find("cannot write the output /dev/full: No space left on device"), std::string::npos)
        << run.err;
  }
}

// A worker killed mid-run fails the run with a non-zero exit that names the input lines it
// held, and no output file appears (no temporary one is left either).
TEST_F(VelmarCsvTest, KilledWorkerFailsTheRunAndLeavesNoOutput) {
  WriteFile(Scratch("in.csv"), GeneratedExtract(20000));
  const pid_t velmar = velmar::testing::StartVelmar(
      {"group", "-q", "-m", "APC", "-r", reference_->path().string(), Scratch("in.csv").string(), "-o",
       Scratch("out.csv").string(), "-j", "4", "--processes", "--chunk-rows", "16"},
      scratch_.path());
  ASSERT_GT(velmar, 0);
  // Wait until the run is under way: the output (a file without a name until the run is
  // complete) has begun to fill.
  std::vector<pid_t> workers;
  bool started = false;
  for (int i = 0; i < 6000 && !started; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    workers = Children(velmar);
    started = velmar::testing::HoldsFileIn(
        velmar, scratch_.path(), {Scratch("in.csv"), Scratch("stdout.txt"), Scratch("stderr.txt")}, 1);
  }
  ASSERT_TRUE(started);
  ASSERT_EQ(workers.size(), 4u);
  // Stopped, the worker keeps the chunks it holds and velmar hands it more; then it dies.
  kill(workers[1], SIGSTOP);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  kill(workers[1], SIGKILL);
  const VelmarRun run = velmar::testing::FinishVelmar(velmar, scratch_.path());
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("was killed by signal 9"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("while grouping input lines "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("no output is written"), std::string::npos) << run.err;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(scratch_.path())) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (Cells{"in.csv", "stderr.txt", "stdout.txt"}));
  EXPECT_TRUE(Children(velmar).empty());
}

// --impact adds an Impact column (after Errors, before the Sent_ columns): for each row, the
// codes of its episode whose removal changes the episode's or the spell's HRG, flag or
// validity, named by their columns; a spell with more codes than --impact-limit says "not
// computed"; a row not sent has an empty cell. Off by default, the same with workers, and
// replaced, not doubled, when an output is grouped again.
TEST_F(VelmarCsvTest, ImpactColumnNamesTheCodesThatChangeTheResult) {
  const std::string input = std::string(kApcHeader) + ApcRow("S1", "01", "I50.0,I10X,e11.9,,") +
                            ApcRow("S1", "02", "I21.4,,I10-,K40.1,") + ApcRow("S9", "01", "K35.8,,,,,x", "y") +
                            ApcRow("S2", "01", "S72.0,,,W46.1,");
  const Cells impact = {
      "DIAG_01 I500: EB03A -> UZ01Z (invalid), spell ED28A -> UZ01Z (invalid); DIAG_03 E119: EB03A -> EB03B",
      "DIAG_01 I214: ED28B -> UZ01Z (invalid), spell ED28A -> UZ01Z (invalid); OPERTN_01 K401: ED28B flag P -> "
      "EB10B flag D, spell ED28A flag P -> EB10A flag D",
      "",
      "DIAG_01 S720: HT12B -> UZ01Z (invalid); OPERTN_01 W461: HT12B flag P -> HE11B flag D"};
  ASSERT_EQ(Group(input, {"-j", "1"}).status, 0);
  const Table plain(Output());
  EXPECT_EQ(std::count(plain.header.begin(), plain.header.end(), "Impact"), 0) << "off by default";
  std::string one;
  for (const char* jobs : {"1", "3"}) {
    const VelmarRun run = Group(input, {"--impact", "--show-sent", "-j", jobs, "--chunk-rows", "1"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Table table(Output());
    EXPECT_EQ(table.Column("Impact"), impact) << jobs;
    EXPECT_EQ(table.Column("HRG"), plain.Column("HRG")) << "the regroupings leave the answers as they were";
    const auto at = std::find(table.header.begin(), table.header.end(), "Impact");
    ASSERT_NE(at, table.header.end());
    EXPECT_EQ(*(at - 1), "Errors");
    EXPECT_EQ(*(at + 1), "Sent_Id");
    if (one.empty()) one = Output();
    EXPECT_TRUE(Output() == one) << "--jobs " << jobs << " differs from one job";
  }
  // Grouped again, the Impact column is replaced with the rest (the malformed row, written
  // back with the header's cells, is well-formed now and grouped).
  const VelmarRun again = velmar::testing::RunVelmar(
      {"group", "-q", "-m", "APC", "-r", reference_->path().string(), Scratch("out.csv").string(), "-o",
       Scratch("again.csv").string(), "--impact", "--show-sent"},
      scratch_.path());
  ASSERT_EQ(again.status, 0) << again.err;
  const Table regrouped(ReadFile(Scratch("again.csv")));
  EXPECT_EQ(regrouped.header, Table(one).header);
  EXPECT_EQ(regrouped.Column("Impact"), (Cells{impact[0], impact[1], "DIAG_01 K358: FD10B -> UZ01Z (invalid)", impact[3]}));

  // A spell needing more regroupings than the limit gets none; the others are computed.
  ASSERT_EQ(Group(input, {"--impact", "--impact-limit", "2"}).status, 0);
  const std::string over = "not computed: 6 codes, each a regrouping of the whole request: over the limit of 2 "
                           "regroupings";
  EXPECT_EQ(Table(Output()).Column("Impact"), (Cells{over, over, "", impact[3]}));
  // The summary counts the regroupings and the spells left out.
  const VelmarRun told = velmar::testing::RunVelmar(
      {"group", "-m", "APC", "-r", reference_->path().string(), Scratch("in.csv").string(), "-o",
       Scratch("out.csv").string(), "--impact", "--impact-limit", "2", "-j", "2"},
      scratch_.path());
  ASSERT_EQ(told.status, 0) << told.err;
  EXPECT_NE(told.err.find("\nImpact: 2 regroupings for 2 spells; not computed for 1 spell\n"), std::string::npos)
      << told.err;

  const std::vector<std::pair<std::vector<std::string>, std::string>> wrong = {
      {{"--impact-limit", "2"}, "--impact-limit goes with --impact"},
      {{"--impact", "--impact-limit", "0"}, "--impact-limit must be 1 or more"},
  };
  for (const auto& [extra, message] : wrong) {
    const VelmarRun run = Group(input, extra);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
  }
  WriteFile(Scratch("in.jsonl"), ReadFile(velmar::testing::SourceDir() / "data" / "samples" / "em.jsonl"));
  const VelmarRun lines = velmar::testing::RunVelmar(
      {"group", "-q", "-r", reference_->path().string(), Scratch("in.jsonl").string(), "--impact"}, scratch_.path());
  EXPECT_EQ(lines.status, 2) << lines.err;
  EXPECT_NE(lines.err.find("--impact applies to CSV input only"), std::string::npos) << lines.err;
}

// --hrg-description: HRG_Description after HRG, the same in threads and in worker processes;
// an output grouped again has it replaced; JSON Lines input refuses it.
TEST_F(VelmarCsvTest, HrgDescriptionFollowsTheHrg) {
  const std::string input = std::string(kApcHeader) + ApcRow("S1", "01", "I50.0,I10,,,") +
                            ApcRow("S2", "01", "QQ9,,,,") + ApcRow("S3", "01", "S72.0,,,W46.1,");
  for (const std::vector<std::string>& jobs :
       {std::vector<std::string>{"-j", "1"}, {"-j", "2", "--chunk-rows", "1"}, {"-j", "2", "--processes", "--chunk-rows", "1"}}) {
    std::vector<std::string> extra = {"--hrg-description"};
    extra.insert(extra.end(), jobs.begin(), jobs.end());
    const VelmarRun run = Group(input, extra);
    ASSERT_EQ(run.status, 0) << run.err;
    const Table table(Output());
    const auto hrg = std::find(table.header.begin(), table.header.end(), "HRG");
    ASSERT_NE(hrg, table.header.end());
    ASSERT_NE(hrg + 1, table.header.end());
    EXPECT_EQ(*(hrg + 1), "HRG_Description");
    EXPECT_EQ(table.Column("HRG"), (Cells{"EB03B", "UZ01Z", "HT12B"})) << Output();
    EXPECT_EQ(table.Column("HRG_Description"),
              (Cells{"Congestive heart failure", "Renal Dialysis Error",
                     "Primary prosthetic replacement of head of femur using cement"}))
        << Output();
  }
  // Grouped again, with the option, the earlier HRG_Description is replaced.
  const std::string first = Output();
  WriteFile(Scratch("again.csv"), first);
  const VelmarRun again = velmar::testing::RunVelmar(
      {"group", "-q", "-m", "APC", "-r", reference_->path().string(), Scratch("again.csv").string(), "-o",
       Scratch("out.csv").string(), "--hrg-description"},
      scratch_.path());
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(Output(), first);
  // Without the option there is no such column.
  ASSERT_EQ(Group(input, {}).status, 0);
  EXPECT_EQ(Output().find("HRG_Description"), std::string::npos);
  const VelmarRun jsonl = velmar::testing::RunVelmar(
      {"group", "--hrg-description", "-r", reference_->path().string(), Scratch("in.csv").string(), "--format", "jsonl"},
      scratch_.path());
  EXPECT_EQ(jsonl.status, 2);
  EXPECT_NE(jsonl.err.find("--hrg-description applies to CSV input only"), std::string::npos) << jsonl.err;
}

}  // namespace
