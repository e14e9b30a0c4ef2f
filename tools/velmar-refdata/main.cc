// velmar-refdata: the maintainer tool for the enciphered reference files. Enciphers and
// deciphers single files, builds a reference folder from the six plain files, and checks a
// folder by loading it exactly as the plug-in's preparation does.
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
#include "refdata/encrypted_csv_reader.h"
#include "refdata/reference_data.h"
#include "velmar/build_settings.h"

namespace {

namespace fs = std::filesystem;
using velmar::refdata_tool::FileResult;

constexpr int kFailed = 1;    // the operation failed (I/O, bad data, bad key source)
constexpr int kUsage = 2;     // the command line was wrong

// The six files in loading order, each with the field count its loader reads on with and
// whether it has a header line. The loaders end a file silently at the first record of
// another count; check reads the files once more with these to tell the maintainer when
// that happens before the data's end.
struct Layout {
  const char* file;
  bool header;
  int fields;
  bool or_more;  // any count from `fields` up is read
  const char* expected;
};
constexpr Layout kLayouts[] = {
    {velmar::kValidationListsFile, false, 2, false, "2"},
    {velmar::kListsFile, false, 3, false, "3"},
    {velmar::kRuleDefsFile, false, 7, false, "7"},
    {velmar::kTriggersFile, true, 8, true, "8 or more"},
    {velmar::kCombinationFile, true, 3, false, "3"},
    {velmar::kCodeFile, false, 4, false, "4"},
};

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

int Encrypt(const std::string& in, const std::string& out, const std::string& key,
            bool encipher = true) {
  if (SameFile(in, out)) {
    Fail(in + " and " + out + " are the same file");
    return kFailed;
  }
  return Report(encipher ? velmar::refdata_tool::EncipherFile(in, out, key)
                         : velmar::refdata_tool::DecipherFile(in, out, key),
                in, out);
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

std::string Amount(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Warns when a file's loading ended at a record of another field count that is more than
// filler (a single empty field), or that real records follow: they were not loaded.
void WarnOnEarlyEnd(const std::string& folder, const Layout& layout, const std::string& key) {
  velmar::EncryptedCsvReader reader;
  velmar::CsvOptions options;
  options.skip_first_line = layout.header;
  if (!reader.Open(folder + layout.file, key, options)) return;
  std::int64_t stop = 0;
  int count = 0;
  do {
    count = reader.NextRecord();
    ++stop;
  } while (layout.or_more ? count >= layout.fields : count == layout.fields);
  const int stop_count = count;
  for (; count != 0; count = reader.NextRecord()) {
    const bool filler = count == 1 && reader.record().front().empty();
    if (filler) continue;
    std::cerr << "velmar-refdata: warning: " << layout.file << ": loading ended at record "
              << stop << ", which has " << Amount(stop_count, "field", "fields") << " ("
              << layout.expected << " expected); the records from there on were not loaded\n";
    return;
  }
}

// "12 lists, 340 values" and the like: the entries of each level of a table.
std::string Counts(const velmar::ReferenceData& data, const std::string& file) {
  std::uint64_t inner = 0;
  if (file == velmar::kValidationListsFile) {
    for (const auto& [name, set] : data.validation_lists()) inner += set.size();
    return Amount(data.validation_lists().size(), "list", "lists") + ", " + Amount(inner, "value", "values");
  }
  if (file == velmar::kListsFile) {
    for (const auto& [name, list] : data.lists()) inner += list.size();
    return Amount(data.lists().size(), "list", "lists") + ", " + Amount(inner, "code", "codes");
  }
  if (file == velmar::kRuleDefsFile) {
    for (const auto& [name, rule] : data.rules()) inner += rule.conditions.size();
    return Amount(data.rules().size(), "rule", "rules") + ", " +
           Amount(inner, "condition", "conditions");
  }
  if (file == velmar::kTriggersFile) {
    std::uint64_t fields = 0, values = 0, groups = 0, entries = 0;
    for (const auto& [stage, triggers] : data.triggers()) {
      fields += triggers.size();
      for (const auto& [field, map] : triggers) {
        values += map.size();
        for (const auto& [value, gate_groups] : map) {
          groups += gate_groups.size();
          for (const auto& group : gate_groups) entries += group.entries.size();
        }
      }
    }
    return Amount(data.triggers().size(), "stage", "stages") + ", " +
           Amount(fields, "trigger field", "trigger fields") + ", " +
           Amount(values, "trigger value", "trigger values") + ", " +
           Amount(groups, "gate group", "gate groups") + ", " +
           Amount(entries, "entry", "entries");
  }
  if (file == velmar::kCombinationFile) {
    for (const auto& [code, entries] : data.combinations()) inner += entries.size();
    return Amount(data.combinations().size(), "procedure code", "procedure codes") + ", " +
           Amount(inner, "entry", "entries");
  }
  return Amount(data.code_texts().size(), "code text", "code texts");
}

int Check(const std::string& dir, const std::string& key) {
  std::error_code error;
  if (!fs::is_directory(dir, error)) {
    Fail(dir + " is not a folder");
    return kFailed;
  }
  // The folder text as the host hands it over: file names are appended to it as they are.
  const std::string folder = dir.back() == '/' ? dir : dir + "/";

  velmar::ReferenceData data;
  const bool loaded = data.Load(folder.c_str(), key);
  const velmar::LoadError& stop = data.last_error();
  const bool stopped = !stop.empty() && stop.record > 0;

  std::cout << "Reference data in " << folder << "\n";
  bool after_stop = false;
  std::vector<std::string> unopened;
  std::vector<const Layout*> loaded_files;
  for (const Layout& layout : kLayouts) {
    const char* file = layout.file;
    const std::string path = folder + file;
    std::cout << "  " << file << std::string(30 - std::string_view(file).size(), ' ');
    if (after_stop) {
      std::cout << "not loaded\n";
      continue;
    }
    if (!std::ifstream(path, std::ios::binary).is_open()) {
      std::cout << "cannot be opened\n";
      unopened.push_back(path);
      continue;
    }
    std::cout << Counts(data, file) << "\n";
    if (stopped && stop.file == file) {
      after_stop = true;
    } else {
      loaded_files.push_back(&layout);
    }
  }
  for (const Layout* layout : loaded_files) WarnOnEarlyEnd(folder, *layout, key);

  if (stopped) {
    Fail("loading stopped in " + stop.file + " at record " + std::to_string(stop.record) +
         ": " + stop.text);
  }
  for (const std::string& path : unopened) Fail("cannot open " + path);
  if (!loaded && !stopped && unopened.empty()) {
    // Load failed for a reason the checks above did not see (a file that vanished).
    Fail(stop.file.empty() ? "loading failed" : stop.file + ": " + stop.text);
  }
  if (!loaded) return kFailed;
  std::cout << "All six files loaded.\n";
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
      "stops, since none of the six files has one-field records.");
  encrypt->add_option("IN", in, "plain file")->required();
  encrypt->add_option("OUT", out, "enciphered file to write (replaced if present)")->required();

  CLI::App* decrypt = app.add_subcommand("decrypt", "Decipher one file");
  decrypt->footer(
      "The output has the input's length, so it ends with whatever filler encrypt added\n"
      "(up to 7 line feeds).");
  decrypt->add_option("IN", in, "enciphered file")->required();
  decrypt->add_option("OUT", out, "plain file to write (replaced if present)")->required();

  std::string plain_dir, out_dir;
  CLI::App* build = app.add_subcommand(
      "build", "Encipher a folder of the six plain files into a reference folder");
  build->footer(
      "Enciphers the six plain files of PLAIN_DIR (ValidationLists.csv, Lists.csv,\n"
      "RuleDefs.csv, TriggerAndRulesToHrg.csv, Combination.csv, Code.csv) into the six\n"
      ".csv.enc files of OUT_DIR, creating it if needed. Nothing is written if an input\n"
      "is missing, and no old file is replaced unless all six were written completely.\n"
      "Each file is completed with line feeds as encrypt does.");
  build->add_option("PLAIN_DIR", plain_dir, "folder of the six plain .csv files")->required();
  build->add_option("OUT_DIR", out_dir, "folder to write the six .csv.enc files to")->required();

  std::string check_dir;
  CLI::App* check = app.add_subcommand(
      "check", "Load a reference folder as the plug-in does and report what it holds");
  check->footer(
      "Loads the six .csv.enc files of DIR exactly as the plug-in's preparation does and\n"
      "prints how many entries each table received. On a loading error, prints the error\n"
      "with the file and record number where loading stopped; prints the path of every\n"
      "file that cannot be opened. Exits non-zero unless the preparation would succeed.");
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
    if (*encrypt) return Encrypt(in, out, *key);
    if (*decrypt) return Encrypt(in, out, *key, /*encipher=*/false);
    if (*build) return Build(plain_dir, out_dir, *key);
    if (*check) return Check(check_dir, *key);
  } catch (const std::exception& e) {
    Fail(e.what());
    return kFailed;
  }
  return kUsage;
}
