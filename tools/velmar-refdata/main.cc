// velmar-refdata: the maintainer tool for the enciphered reference files. Enciphers and
// deciphers single files, builds a reference folder from the six plain files, and checks a
// folder by running the plug-in's own preparation on it.
//
// The key is the build's unless a key file or VELMAR_REFERENCE_KEY gives another. A key is
// never taken from the command line (it would show in process lists and shell history) and
// never printed.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <CLI/CLI.hpp>

#include "file_cipher.h"
#include "folder_check.h"
#include "reference_layout.h"
#include "text_scan.h"
#include "velmar/build_settings.h"

namespace {

namespace fs = std::filesystem;
using velmar::refdata_tool::FileResult;
using velmar::refdata_tool::kLayouts;
using velmar::refdata_tool::Layout;

constexpr int kFailed = 1;    // the operation failed (I/O, bad data, bad key source)
constexpr int kUsage = 2;     // the command line was wrong

void Fail(const std::string& message) { std::cerr << "velmar-refdata: " << message << "\n"; }

// The key to use: the first line of --key-file, else VELMAR_REFERENCE_KEY, else the build's.
std::optional<std::string> ResolveKey(const std::string& key_file) {
  if (!key_file.empty()) {
    std::ifstream in(key_file, std::ios::binary);
    if (!in.is_open()) {
      Fail("cannot open key file " + key_file);
      return std::nullopt;
    }
    std::string key;
    std::getline(in, key);
    if (!key.empty() && key.back() == '\r') key.pop_back();  // a key file saved with CR LF
    if (key.empty()) {
      Fail("key file " + key_file + " has an empty first line");
      return std::nullopt;
    }
    return key;
  }
  if (const char* env = std::getenv("VELMAR_REFERENCE_KEY")) {
    if (*env == '\0') {
      Fail("VELMAR_REFERENCE_KEY is set but empty; unset it to use the build's key");
      return std::nullopt;
    }
    return std::string(env);
  }
  return std::string(velmar::build::kReferenceKey);
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  return fs::equivalent(a, b, error);
}

int Report(const FileResult& result, const std::string& in, const std::string& out) {
  if (!result.ok) {
    Fail(result.error);
    return kFailed;
  }
  std::cout << in << " -> " << out << " (" << result.bytes_in << " bytes";
  if (result.filler) std::cout << ", " << result.filler << " line feeds of filler";
  std::cout << ")\n";
  if (result.undefined_tail) {
    std::cerr << "velmar-refdata: warning: " << in << " is " << result.bytes_in
              << " bytes long, not a multiple of 8; its last " << result.undefined_tail
              << " bytes cannot be deciphered reliably\n";
  }
  return 0;
}

int Encrypt(const std::string& in, const std::string& out, const std::string& key, bool encipher,
            velmar::refdata_tool::TextVetting* vetting) {
  if (SameFile(in, out)) {
    Fail(in + " and " + out + " are the same file");
    return kFailed;
  }
  const FileResult result = encipher ? velmar::refdata_tool::EncipherFile(in, out, key, vetting)
                                     : velmar::refdata_tool::DecipherFile(in, out, key, vetting);
  if (!result.ok && result.error.empty()) return kFailed;  // the vetting said why
  return Report(result, in, out);
}

// A plain reference file in which a record of another field count would end the table's
// loading before the file's end: the plug-in would load it without a word and do without
// the rest (a blank line half way through the validation lists switches validation off).
// False, with the finding printed, when `path` has such a record; `force` prints it as a
// warning and lets it pass.
bool PlainFileLoadsWhole(const std::string& path, const Layout& layout, bool force) {
  const velmar::refdata_tool::FileScan scan = velmar::refdata_tool::ScanPlainFile(path, &layout);
  if (!scan.opened || scan.read_failed || scan.text.stop_record() == 0) return true;  // the writing says why
  Fail(std::string(force ? "warning: " : "") + scan.text.DescribeStop(path));
  return force;
}

// encrypt checks a file its name says is one of the six, as build does: OUT's name
// ("Lists.csv.enc") or IN's ("Lists.csv"). Other names are enciphered as they stand, since
// the tool cannot know their layout. The text is looked at as it is enciphered, so that an
// input read from a pipe is read once.
int EncryptChecked(const std::string& in, const std::string& out, const std::string& key, bool force) {
  const Layout* layout = velmar::refdata_tool::FindLayout(fs::path(out).filename().string());
  if (layout == nullptr) layout = velmar::refdata_tool::FindLayout(fs::path(in).filename().string());
  if (layout == nullptr) return Encrypt(in, out, key, true, nullptr);
  velmar::refdata_tool::TextVetting vetting(layout);
  vetting.accept = [&](const velmar::refdata_tool::TextScan& scan) {
    if (scan.stop_record() == 0) return true;
    Fail(std::string(force ? "warning: " : "") + scan.DescribeStop(in));
    if (force) return true;
    Fail("nothing written to " + out + "; give --force to encipher it as it stands");
    return false;
  };
  return Encrypt(in, out, key, true, &vetting);
}

// decrypt refuses a text that no key of a reference file deciphers to: bytes below 0x20
// other than tab, CR and LF, or no line feed in its first 4,096 bytes. `force` writes it.
int DecryptChecked(const std::string& in, const std::string& out, const std::string& key, bool force) {
  velmar::refdata_tool::TextVetting vetting(nullptr);
  vetting.accept = [&](const velmar::refdata_tool::TextScan& scan) {
    const std::string why = scan.Implausibility("the deciphered text");
    if (why.empty()) return true;
    Fail("warning: " + in + ": " + why + ": wrong key?");
    if (force) return true;
    Fail("nothing written to " + out + "; give --force to write it anyway");
    return false;
  };
  return Encrypt(in, out, key, false, &vetting);
}

// "Lists.csv.enc" -> "Lists.csv"
std::string PlainName(const std::string& enciphered) {
  return enciphered.substr(0, enciphered.size() - 4);
}

int Build(const std::string& plain_dir, const std::string& out_dir, const std::string& key) {
  // Check all inputs first, so that a folder is never left half built for a missing file.
  bool complete = true;
  for (const Layout& layout : kLayouts) {
    const fs::path plain = fs::path(plain_dir) / PlainName(layout.file);
    std::error_code error;
    if (!fs::is_regular_file(plain, error)) {
      Fail("missing input file " + plain.string());
      complete = false;
    }
  }
  if (!complete) return kFailed;
  // Nor built with a file the plug-in would load only in part.
  bool whole = true;
  for (const Layout& layout : kLayouts) {
    whole = PlainFileLoadsWhole((fs::path(plain_dir) / PlainName(layout.file)).string(), layout, false) && whole;
  }
  if (!whole) {
    Fail("nothing written to " + out_dir);
    return kFailed;
  }

  std::error_code error;
  fs::create_directories(out_dir, error);
  if (error || !fs::is_directory(out_dir)) {
    Fail("cannot create output folder " + out_dir +
         (error ? ": " + error.message() : std::string()));
    return kFailed;
  }
  std::vector<velmar::refdata_tool::FilePair> files;
  for (const Layout& layout : kLayouts) {
    files.push_back({(fs::path(plain_dir) / PlainName(layout.file)).string(), (fs::path(out_dir) / layout.file).string()});
  }
  // All six or none: a failure leaves every old file in place.
  const velmar::refdata_tool::BatchResult batch = velmar::refdata_tool::EncipherFiles(files, key);
  if (!batch.ok) {
    Fail(batch.error);
    return kFailed;
  }
  for (std::size_t i = 0; i < files.size(); ++i) Report(batch.files[i], files[i].in, files[i].out);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app(
      "Maintains the enciphered reference files of the Velmar plug-in.\n"
      "The key is the one built into the plug-in, unless --key-file FILE or the\n"
      "environment variable VELMAR_REFERENCE_KEY gives another (--key-file wins).\n"
      "A key is never accepted on the command line and never printed.",
      "velmar-refdata");
  app.require_subcommand(1);
  app.fallthrough();
  std::string key_file;
  app.add_option("--key-file", key_file,
                 "read the key from the first line of FILE (its line end is not part of it)")
      ->option_text("FILE");

  std::string in, out;
  CLI::App* encrypt = app.add_subcommand("encrypt", "Encipher one plain file");
  encrypt->footer(
      "A text whose length is not a multiple of 8 bytes is completed with line feeds\n"
      "(at most 7), because the cipher works on whole 8-byte blocks. The filler is\n"
      "harmless: the first line feed ends a last line that has none, and any further ones\n"
      "read as empty lines, records of one field, at which every reference file's loader\n"
      "stops, since none of the six files has one-field records.\n"
      "When OUT or IN is named as one of the six reference files (Lists.csv.enc, Lists.csv,\n"
      "...), the text is checked as build checks it: a record of another field count that\n"
      "would end the plug-in's loading before the file's end is refused, naming the line,\n"
      "unless --force is given. Files of other names are enciphered as they stand.");
  bool force = false;
  encrypt->add_option("IN", in, "plain file")->required();
  encrypt->add_option("OUT", out, "enciphered file to write (replaced if present)")->required();
  encrypt->add_flag("--force", force, "encipher a reference file that would load only in part, with a warning");

  CLI::App* decrypt = app.add_subcommand("decrypt", "Decipher one file");
  decrypt->footer(
      "The output has the input's length, so it ends with whatever filler encrypt added\n"
      "(up to 7 line feeds). A deciphered text that no reference file has (bytes below 0x20\n"
      "other than tab, CR and LF, or no line feed in its first 4096 bytes: the wrong key,\n"
      "or not an enciphered file) is refused with a warning and nothing is written, unless\n"
      "--force is given.");
  decrypt->add_option("IN", in, "enciphered file")->required();
  decrypt->add_option("OUT", out, "plain file to write (replaced if present)")->required();
  decrypt->add_flag("--force", force, "write the deciphered text even when it cannot be a reference file");

  std::string plain_dir, out_dir;
  CLI::App* build = app.add_subcommand(
      "build", "Encipher a folder of the six plain files into a reference folder");
  build->footer(
      "Enciphers the six plain files of PLAIN_DIR (ValidationLists.csv, Lists.csv,\n"
      "RuleDefs.csv, TriggerAndRulesToHrg.csv, Combination.csv, Code.csv) into the six\n"
      ".csv.enc files of OUT_DIR, creating it if needed. Each file is completed with line\n"
      "feeds as encrypt does. Nothing is written if an input is missing, or if one holds a\n"
      "record of another field count before its end (a blank line, a stray comma): the\n"
      "plug-in's loading of that table would end there without a word; every such file is\n"
      "named with the line. No old file is replaced unless all six were written completely.");
  build->add_option("PLAIN_DIR", plain_dir, "folder of the six plain .csv files")->required();
  build->add_option("OUT_DIR", out_dir, "folder to write the six .csv.enc files to")->required();

  std::string check_dir;
  CLI::App* check = app.add_subcommand(
      "check", "Prepare from a reference folder as the plug-in does and report what it holds");
  check->footer(
      "Runs the plug-in's own preparation on the six .csv.enc files of DIR (the trailing\n"
      "separator may be left out): loads them, registers and initialises every method, and\n"
      "prints how many entries each table received. Exits non-zero, saying why, when:\n"
      "  - the preparation fails (a file that cannot be opened, with its path; the file,\n"
      "    record and line where loading stopped; a method that did not initialise);\n"
      "  - a file's loading ended before its last record (the records left are named);\n"
      "  - a table is empty;\n"
      "  - a file's deciphered text cannot be a reference file (bytes below 0x20 other than\n"
      "    tab, CR and LF, or no line feed in its first 4096 bytes): wrong key?\n"
      "  - a file is not a whole number of 8-byte cipher blocks (cut short?).\n"
      "Validation lists that the methods' item checks name and the set lacks are printed\n"
      "as warnings: the set prepares, but those items are never checked.");
  check->add_option("DIR", check_dir, "folder of the six .csv.enc files")->required();

  for (CLI::App* sub : {encrypt, decrypt, build, check}) {
    sub->add_option("--key-file", key_file,
                    "read the key from the first line of FILE (its line end is not part of it)")
        ->option_text("FILE");
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return kUsage;
  }

  const std::optional<std::string> key = ResolveKey(key_file);
  if (!key) return kFailed;
  try {
    if (*encrypt) return EncryptChecked(in, out, *key, force);
    if (*decrypt) return DecryptChecked(in, out, *key, force);
    if (*build) return Build(plain_dir, out_dir, *key);
    if (*check) return velmar::refdata_tool::CheckFolder(check_dir, *key);
  } catch (const std::exception& e) {
    Fail(e.what());
    return kFailed;
  }
  return kUsage;
}
