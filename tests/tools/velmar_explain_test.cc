// velmar explain, run as a subprocess: the tree of a sample record and the raw document.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/enciphered_files.h"

namespace {

namespace fs = std::filesystem;
using velmar::testing::TempDir;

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

class VelmarExplainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"ValidationLists.csv", "Lists.csv", "RuleDefs.csv",
                             "TriggerAndRulesToHrg.csv", "Combination.csv", "Code.csv"}) {
      velmar::testing::WriteEncipheredFile(dir_.path() / (std::string(name) + ".enc"),
                                           ReadFile(SourceDir() / "data" / "reference" / name));
    }
    std::ofstream(dir_.path() / "in.jsonl")
        << R"({"Id":"N1","Episodes":[{"Id":"D1","RenalMod":"HD","RenalSite":"SAT","HBV":"neg",)"
           R"("HCV":"pos","HIV":"neg","Age":"58"}]})" "\n"
        << "not json\n";
  }

  // Runs velmar explain with `arguments` on `input`, a file of the scratch folder; the wait
  // status goes to `status`.
  std::string Run(const std::string& arguments, int& status, const std::string& input = "in.jsonl",
                  const std::string& method = "NRD") {
    const std::string command = std::string(VELMAR_CLI_PATH) + " explain --method " + method + " -r " +
                                dir_.Prefix() + " " + arguments + " " +
                                (dir_.path() / input).string() + " 2>&1";
    std::FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
    status = pclose(pipe);
    return out;
  }

  TempDir dir_;
};

TEST_F(VelmarExplainTest, TreeShowsTheLookupThatDecidedWithoutColourInAPipe) {
  int status = -1;
  const std::string out = Run("", status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("episode 0 Id \"D1\": HRG LD07A (Satellite Haemodialysis or Filtration with Access via "
                     "Haemodialysis Catheter with Blood Borne Virus)\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("  set RenalBBV [\"POS\", \"NEG\", \"NEG\"]\n  GroupModality\n    lookup Renal RenalMod \"HD\" -> LD07A by rule "),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("    set HRG \"LD07A\"\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("GateTriggerPos"), std::string::npos) << out;
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
  // A line that cannot be sent answers with its error line; the run goes on.
  EXPECT_NE(out.find(R"({"Error":"line 2: )"), std::string::npos) << out;
}

TEST_F(VelmarExplainTest, JsonPrintsTheLibrarysDocument) {
  int status = -1;
  const std::string out = Run("--json", status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out.rfind(R"({"Response":{"Success":true,"Id":"N1","Episodes":[{"Id":"D1","Success":true,)"
                      R"("HRG":"LD07A"}]},"Trace":[{"Record":"episode","Index":0,"Id":"D1","Events":[)",
                      0),
            0u)
      << out;
}

// Lines that cannot be explained get an error line and the run goes on: nested past any call
// stack, longer than --max-line-bytes, or answered over --max-response-bytes (status 0). The
// library's failure on a well-formed request ({"Response":{},...}) gets an error line too and
// the run ends with status 1.
TEST_F(VelmarExplainTest, LinesThatCannotBeExplainedGetErrorLines) {
  const std::string request = R"({"Id":"N1","Episodes":[{"Id":"D1","RenalMod":"HD","RenalSite":"SAT","HBV":"neg",)"
                              R"("HCV":"pos","HIV":"neg","Age":"58"}]})";
  std::ofstream(dir_.path() / "hostile.jsonl")
      << std::string(200000, '[') << "\n"
      << R"({"Id":"N1","Deep":)" << std::string(100000, '[') << std::string(100000, ']') << R"(,"Episodes":[]})" "\n"
      << R"({"Id":")" << std::string(1000000, 'x') << R"(","Episodes":[]})" "\n"
      << request << "\n";
  int status = -1;
  std::string out = Run("--json --max-line-bytes 500k", status, "hostile.jsonl");
  EXPECT_EQ(WEXITSTATUS(status), 0) << out;
  std::istringstream lines(out);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line.rfind(R"({"Error":"line 1: not valid JSON: )", 0), 0u) << line;
  std::getline(lines, line);
  EXPECT_EQ(line.rfind(R"({"Response":{"Success":)", 0), 0u) << line.substr(0, 200);
  std::getline(lines, line);
  EXPECT_EQ(line, R"({"Error":"line 3: line too long: longer than 512000 bytes, the limit of --max-line-bytes","Line":3})");
  std::getline(lines, line);
  EXPECT_EQ(line.rfind(R"({"Response":{"Success":true,"Id":"N1")", 0), 0u) << line;

  // The tree prints the nested line's response without recursion as well.
  out = Run("--max-line-bytes 500k", status, "hostile.jsonl");
  EXPECT_EQ(WEXITSTATUS(status), 0) << out.substr(0, 2000);
  EXPECT_NE(out.find("episode 0 Id \"D1\": HRG LD07A (Satellite Haemodialysis"), std::string::npos)
      << out.substr(0, 2000);

  out = Run("--json --max-response-bytes 1000", status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << out;
  EXPECT_EQ(out.rfind(R"({"Error":"line 1: response too large: the library's answer is )", 0), 0u) << out;
  EXPECT_NE(out.find(R"j( bytes or more, over the limit of 1000 bytes (--max-response-bytes)","Line":1})j" "\n"),
            std::string::npos) << out;

  // The stand-in's one method is XX.
  out = Run(std::string("--json --library ") + VELMAR_STAND_IN_PATH, status, "in.jsonl", "XX");
  EXPECT_EQ(WEXITSTATUS(status), 1) << out;
  EXPECT_NE(out.find(R"({"Error":"line 1: failed in the library: it answered {} to a well-formed request )"
                     R"j((out of memory, or a fault inside it)","Line":1})j" "\n"),
            std::string::npos) << out;
  EXPECT_NE(out.find(R"({"Error":"line 2: )"), std::string::npos) << out;
}

// An extract is explained one spell at a time, read with velmar group's mapping (column names
// in any case, cells cleaned): the first spell, the spell of a row (counted as a spreadsheet
// counts them, the header row 1) or of a key. An error's list position counts the item's
// columns, as the Errors column of velmar group does: the third diagnosis column is 3 even
// when the second is empty.
TEST_F(VelmarExplainTest, ExtractsAreExplainedOneSpellAtATime) {
  std::ofstream(dir_.path() / "in.csv")
      << "provspno,epiorder,procodet,startage,sex,classpat,admisorc,admimeth,disdest,dismeth,epidur,mainspef,"
         "neocare,tretspef,diag_01,diag_02,diag_03\n"
      << "S1,01,RXX,78,2,1,19,21,19,1,2,300,8,300,I50.0,,QQ9\n"                 // row 2
      << "S1,02,RXX,78,2,1,19,21,19,1,5,320,8,320,I21.4,I50.0,\n"               // row 3
      << "S2,01,RXX,61.0,1,1,19,11,19,1,4, 300 ,8,300,S72.0,,\n";               // row 4
  int status = -1;
  std::string out = Run("", status, "in.csv", "apc");
  EXPECT_EQ(WEXITSTATUS(status), 0) << out;
  EXPECT_NE(out.find("spell S1: rows 2-3 of "), std::string::npos) << out;
  EXPECT_NE(out.find("episode 0 Id \"01\" (row 2): HRG UZ01Z"), std::string::npos) << out;
  EXPECT_NE(out.find("error Diagnosis \"QQ9\" item 3: is invalid"), std::string::npos) << out;
  EXPECT_NE(out.find("episode 1 Id \"02\" (row 3)"), std::string::npos) << out;
  EXPECT_EQ(out.find("S2"), std::string::npos) << out;

  for (const std::string& pick : {std::string("--row 4"), std::string("--spell S2")}) {
    out = Run(pick + " --json", status, "in.csv", "APC");
    EXPECT_EQ(WEXITSTATUS(status), 0) << out;
    // The age 61.0 and the specialty " 300 " are sent as 61 and 300.
    EXPECT_NE(out.find(R"({"Response":{"Success":true,"Id":"S2",)"), std::string::npos) << pick << "\n" << out;
  }

  const std::vector<std::pair<std::string, std::string>> refused = {
      {"--row 9", "has no row 9: its rows are 2 to 4 (the header is row 1)"},
      {"--spell S9", "no row of " + (dir_.path() / "in.csv").string() + " has the spell key S9"},
  };
  for (const auto& [arguments, message] : refused) {
    out = Run(arguments, status, "in.csv", "APC");
    EXPECT_EQ(WEXITSTATUS(status), 1) << out;
    EXPECT_NE(out.find(message), std::string::npos) << out;
  }
  const std::vector<std::pair<std::string, std::string>> wrong = {
      {"--row 0", "--row must be 1 or more"},
      {"--row 2 --spell S1", "give --row or --spell, not both"},
  };
  for (const auto& [arguments, message] : wrong) {
    out = Run(arguments, status, "in.csv", "APC");
    EXPECT_EQ(WEXITSTATUS(status), 2) << out;
    EXPECT_NE(out.find(message), std::string::npos) << out;
  }
  out = Run("--row 2", status);
  EXPECT_EQ(WEXITSTATUS(status), 2) << out;
  EXPECT_NE(out.find("--row, --spell, --columns and --raw-codes apply to CSV input only"), std::string::npos) << out;
  out = Run("", status, "in.csv", "APX");
  EXPECT_EQ(WEXITSTATUS(status), 2) << out;
  EXPECT_NE(out.find("the library has no method APX; its methods are APC, NAC, EM, ACC, NCC, PCC, NRD"),
            std::string::npos) << out;
}

// --impact: each code taken out in turn (blanked in its place) and the request grouped
// again. The tree lists every code of each episode with what its removal does ("no change"
// too) and the new errors that make a record invalid; a code named by its column as the
// Errors column counts them. On an invalid record it shows the code whose removal mends it.
TEST_F(VelmarExplainTest, ImpactTellsWhichCodesDriveTheHrg) {
  int status = -1;
  const std::string samples = (SourceDir() / "data" / "samples").string();
  std::string out = Run("--impact --row 5", status, (fs::path(samples) / "apc.csv").string(), "APC");
  EXPECT_EQ(WEXITSTATUS(status), 0) << out;
  const std::string tree =
      "impact of each code: 4 codes of Diagnosis and Procedure, each blanked in its place and the request grouped "
      "again; 3 change the result\n"
      "  episode 0 Id \"01\" (row 5): HRG HT12A flag P\n"
      "    DIAG_01 S720: HT12A -> UZ01Z (invalid)\n"
      "      new error Diagnosis[1]: is blank\n"
      "    DIAG_02 I10X: no change\n"
      "    DIAG_03 F03X: HT12A -> HT12B\n"
      "    OPERTN_01 W461: HT12A flag P -> HE11A flag D\n"
      "  spell: HRG HT12A flag P\n";
  EXPECT_NE(out.find("episode 0 Id \"01\" (row 5): HRG HT12A flag P (Primary prosthetic replacement of head of "
                     "femur using cement with CC)\n  ValidateEpisode"),
            std::string::npos)
      << "the trace comes first\n" << out;
  EXPECT_EQ(out.substr(out.find("impact of each code")), tree) << out;

  // The invalid spell of two episodes: the third diagnosis column (the second is empty) holds
  // a code the lists do not know; without it the episode and the spell group.
  std::ofstream(dir_.path() / "invalid.csv")
      << "provspno,epiorder,procodet,startage,sex,classpat,admisorc,admimeth,disdest,dismeth,epidur,mainspef,"
         "neocare,tretspef,diag_01,diag_02,diag_03\n"
      << "S1,01,RXX,78,2,1,19,21,19,1,2,300,8,300,I50.0,,QQ9\n"
      << "S1,02,RXX,78,2,1,19,21,19,1,5,320,8,320,I21.4,I50.0,\n";
  out = Run("--impact", status, "invalid.csv", "APC");
  EXPECT_EQ(WEXITSTATUS(status), 0) << out;
  EXPECT_NE(out.find("  episode 0 Id \"01\" (row 2): HRG UZ01Z flag U (invalid)\n"
                     "    diag_01 I500: no change\n"
                     "      new error Diagnosis[1]: is blank\n"
                     "    diag_03 QQ9: UZ01Z (invalid) -> EB03B, spell UZ01Z (invalid) -> EB10A\n"
                     "  episode 1 Id \"02\" (row 3): HRG EB10A flag D\n"
                     "    diag_01 I214: EB10A -> UZ01Z (invalid)\n"),
            std::string::npos)
      << out;

  // --json: the library's document as it stands, with the same facts as its "Impact" member.
  const std::string em = (fs::path(samples) / "em.jsonl").string();
  const std::string plain = Run("--json", status, em, "EM");
  out = Run("--json --impact", status, em, "EM");
  EXPECT_EQ(WEXITSTATUS(status), 0) << out;
  const std::string first = out.substr(0, out.find('\n'));
  const std::string document = plain.substr(0, plain.find('\n'));
  ASSERT_EQ(first.rfind(document.substr(0, document.size() - 1) + R"(,"Impact":{"Computed":true,)", 0), 0u) << first;
  for (const char* fact : {R"("Lists":["Invest","Treat"],"Codes":4,"Changed":2,"Regroupings":4,"Limit":2000,)",
                           R"({"Item":"Invest","Index":0,"Position":1,"Code":"14","Changed":true,"Changes":[)"
                           R"({"Record":"episode","Index":0,"Before":{"HRG":"VB02Z","Valid":true},"After":)"
                           R"({"HRG":"VB04Z","Valid":true}}],"NewErrors":[],"Effect":"VB02Z -> VB04Z"})",
                           R"({"Item":"Invest","Index":1,"Position":2,"Code":"01","Changed":false,"Changes":[],)"
                           R"("NewErrors":[],"Effect":"no change"})"}) {
    EXPECT_NE(first.find(fact), std::string::npos) << fact << "\n" << first;
  }

  // Past the limit nothing is regrouped, and the tree says so; the limit needs --impact.
  out = Run("--impact --impact-limit 3", status, em, "EM");
  EXPECT_EQ(WEXITSTATUS(status), 0) << out;
  EXPECT_NE(out.find("impact of each code: not computed: 4 codes, each a regrouping of the whole request: over the "
                     "limit of 3 regroupings\n"),
            std::string::npos)
      << out;
  out = Run("--impact-limit 3", status, em, "EM");
  EXPECT_EQ(WEXITSTATUS(status), 2) << out;
  EXPECT_NE(out.find("--impact-limit goes with --impact"), std::string::npos) << out;
  // A method without lists of codes has nothing to take out.
  out = Run("--impact", status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << out;
  EXPECT_NE(out.find("impact of each code: the method reads no list of codes, so there is none to take out\n"),
            std::string::npos)
      << out;
}

// Each rule tried is shown whole, with what decided it, and the text and the JSON say the
// same: the JSON's "Text" and "Because" of a condition are the tree's line for it.
TEST_F(VelmarExplainTest, RulesAreShownWithTheirEvidenceInTheTreeAsInTheJson) {
  int status = -1;
  const std::string tree = Run("", status);
  ASSERT_EQ(status, 0) << tree;
  const std::string json = Run("--json", status);
  ASSERT_EQ(status, 0) << json;
  // The satellite gate held on the site; the entry on the virus status the processor gathered.
  const std::size_t gate = tree.find("      gate NRD_SAT held\n        ✓ RenalSite in NRD_SITE_SAT: held by \"SAT\"\n");
  EXPECT_NE(gate, std::string::npos) << tree;
  EXPECT_NE(tree.find("✓ RenalBBV 1..3 in NRD_BBV_POS: held by \"POS\" at 1\n", gate), std::string::npos) << tree;
  EXPECT_NE(json.find(R"("Text":"RenalSite in NRD_SITE_SAT","Held":true,"Because":"held by \"SAT\"")"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find(R"("HRGDescriptions":{)"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("LD07A":"Satellite Haemodialysis or Filtration with Access via Haemodialysis Catheter with Blood Borne Virus")"),
            std::string::npos)
      << json;
}

// A record that failed validation opens with its errors, counted as the Errors column
// counts them, before the stages.
TEST_F(VelmarExplainTest, AnInvalidRecordOpensWithItsErrors) {
  std::ofstream(dir_.path() / "bad.jsonl")
      << R"({"Id":"N1","Episodes":[{"Id":"D1","RenalMod":"HD","RenalSite":"NOWHERE","Age":"58"}]})" "\n";
  int status = -1;
  const std::string out = Run("", status, "bad.jsonl");
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find(" (failed)\n  not valid:\n    RenalSite \"NOWHERE\": is invalid\n  ValidateEpisode\n"),
            std::string::npos)
      << out;
}

}  // namespace
