// gen-extract: writes a wide CSV extract of generated activity in the data sets' layout (one
// row per episode, numbered DIAG_/OPERTN_ columns, codes written with and without dots, the
// rows of a spell next to each other), for the scale benchmark of `velmar group`. The rows
// are made from a fixed seed, so a given size always gives the same file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "output/output_file.h"

namespace {

// Codes the bundled sample reference set groups.
const char* const kDiagnoses[] = {"I500", "I214", "I209", "I251", "I10X", "I480", "I639", "J181", "J189", "J440",
                                  "J441", "J459", "K358", "K37X", "K590", "K800", "K819", "K922", "N179", "N390",
                                  "E119", "E86X", "E871", "F03X", "S720"};
const char* const kProcedures[] = {"K401", "K402", "A401", "W371", "W381", "W461"};
const char* const kSpecialties[] = {"100", "110", "300", "320"};

// Returns 2 so that main can pass it straight on, apart from the 1 used when opening or committing
// the output fails.
int Usage() {
  std::fprintf(stderr,
               "usage: gen-extract --method APC|NAC|EM --rows N [--out FILE]\n"
               "Writes N generated rows under a header (APC: spells of 1 to 5 episodes).\n");
  return 2;
}

// A code as extracts write it: now and then with a dot after the third character, or in
// lower case.
std::string Written(const char* code, std::mt19937& random) {
  std::string text = code;
  // One draw out of eight picks the form, so no code gets both changes: 0 to 2 ask for a dot, 3
  // for lower case, 4 to 7 leave the code alone. With 1, I500 becomes I50.0, while K37X stays
  // whole because its fourth character is X.
  const unsigned pick = random() % 8;
  if (pick < 3 && text.size() == 4 && text[3] != 'X') text.insert(3, ".");
  if (pick == 3) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  std::string method;
  // Stays -1 when --rows is not given, which the check after the loop rejects; 0 passes and gives
  // a header with no rows.
  long long rows = -1;
  const char* out_path = nullptr;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--method") == 0) {
      method = argv[i + 1];
    } else if (std::strcmp(argv[i], "--rows") == 0) {
      rows = std::atoll(argv[i + 1]);
    } else if (std::strcmp(argv[i], "--out") == 0) {
      out_path = argv[i + 1];
    } else {
      return Usage();
    }
  }
  // The loop takes arguments in pairs and stops before an option without a value. argc counts the
  // program name, so whole pairs make it odd: "--method EM --rows" gives 4 and ends in the usage
  // text.
  if (argc % 2 == 0 || rows < 0 || (method != "APC" && method != "NAC" && method != "EM")) return Usage();
  velmar::tools::OutputFile output;
  std::string error;
  if (!output.Open(out_path == nullptr ? "-" : out_path, error)) {
    std::fprintf(stderr, "gen-extract: %s\n", error.c_str());
    return 1;
  }
  std::FILE* out = output.stream();
  // All draws come from this one engine, so adding, dropping or moving a draw changes the values
  // after it.
  std::mt19937 random(20201);
  std::string line;
  if (method == "APC") {
    // 15 leading columns, 20 diagnoses, 24 procedures and 3 closing ones make 62; the APC rows
    // below must keep the same number and order.
    line = "PROVSPNO,EPIORDER,EPIKEY,PROCODET,STARTAGE,SEX,CLASSPAT,ADMISORC,ADMIMETH,DISDEST,DISMETH,EPIDUR,"
           "MAINSPEF,NEOCARE,TRETSPEF";
    for (int i = 1; i <= 20; ++i) line += (i < 10 ? ",DIAG_0" : ",DIAG_") + std::to_string(i);
    for (int i = 1; i <= 24; ++i) line += (i < 10 ? ",OPERTN_0" : ",OPERTN_") + std::to_string(i);
    line += ",CRITICALCAREDAYS,REHABILITATIONDAYS,SPCDAYS\n";
  } else if (method == "NAC") {
    line = "ATTENDKEY,PROCODET,APPTAGE,SEX,MAINSPEF,TRETSPEF,FIRSTATT,OPERTN_01,OPERTN_02\n";
  } else {
    line = "AEKEY,PROCODET,ARRIVALAGE,AEPATGROUP,INVEST2_01,INVEST2_02,TREAT2_01,TREAT2_02\n";
  }
  std::fputs(line.c_str(), out);
  long long row = 0;
  // Both loops test row, so the last spell is cut short at the limit: with --rows 3, a first spell
  // of five episodes ends after three.
  for (long long spell = 1; row < rows; ++spell) {
    const int episodes = method == "APC" ? 1 + static_cast<int>(random() % 5) : 1;
    // Drawn once per spell, so its episodes share the same age (18 to 97), sex and admimeth.
    const std::string age = std::to_string(18 + random() % 80);
    const std::string sex = std::to_string(1 + random() % 2);
    const char* admimeth = random() % 3 == 0 ? "11" : "21";
    for (int episode = 1; episode <= episodes && row < rows; ++episode, ++row) {
      // Drawn for EM too, whose rows don't use it; skipping it there would shift the later draws.
      const char* specialty = kSpecialties[random() % 4];
      if (method == "APC") {
        line = "S" + std::to_string(spell) + "," + (episode < 10 ? "0" : "") + std::to_string(episode) + ",E" +
               std::to_string(row + 1) + ",RXX," + age + "," + sex + ",1,19," + admimeth + ",19,1," +
               std::to_string(random() % 15) + "," + specialty + ",8," + specialty;
        const int diagnoses = 1 + static_cast<int>(random() % 6);
        // Each of the 20 columns gets its comma but only the first one to six a code, which keeps
        // rows aligned with the header. The 25 must match the length of kDiagnoses.
        for (int i = 0; i < 20; ++i) {
          line += ",";
          if (i < diagnoses) line += Written(kDiagnoses[random() % 25], random);
        }
        const int procedures = random() % 3 == 0 ? 1 + static_cast<int>(random() % 2) : 0;
        for (int i = 0; i < 24; ++i) {
          line += ",";
          if (i < procedures) line += Written(kProcedures[random() % 6], random);
        }
        line += ",0,0,0\n";
      } else if (method == "NAC") {
        line = "O" + std::to_string(row + 1) + ",RXX," + age + "," + sex + "," + specialty + "," + specialty + "," +
               (random() % 2 ? "1" : "2") + "," + (random() % 5 == 0 ? Written(kProcedures[random() % 6], random) : "") +
               ",\n";
      } else {
        // The fourth field runs from 10 to 80 in tens; the sixth and eighth stay empty but keep
        // their commas.
        line = "A" + std::to_string(row + 1) + ",RXX," + age + "," + std::to_string(10 * (1 + random() % 8)) + ",0" +
               std::to_string(1 + random() % 9) + ",,0" + std::to_string(1 + random() % 5) + ",\n";
      }
      std::fputs(line.c_str(), out);
    }
  }
  if (!output.Commit(error)) {
    std::fprintf(stderr, "gen-extract: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
