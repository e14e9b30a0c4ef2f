/*
 * Prepares a Processor from the folder, then reads the loaded files a second time for what the
 * preparation does not tell. The first pass gives the table counts, the files that did not open,
 * the record where loading stopped and the early ends; the second finds files cut short and text
 * that looks wrongly deciphered. Findings gather in two lists: problems, which refuse the folder,
 * and warnings, which leave the exit status alone. Counts are printed while the files are walked,
 * findings after that.
 */
#include "folder_check.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string_view>
#include <system_error>
#include <vector>

#include "plugin/prepare_report.h"
#include "plugin/processor.h"
#include "reference_layout.h"
#include "text_scan.h"

namespace velmar::refdata_tool {
namespace {

namespace fs = std::filesystem;

std::string Amount(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "12 lists, 340 values" and the like: the entries of each level of a table. `entries` is
// the number of entries at the top level, 0 for an empty table.
std::string Counts(const ReferenceData& data, const std::string& file, std::uint64_t& entries) {
  // Adds up the level below the top one: two validation lists of 3 and 4 values give entries = 2
  // and inner = 7, printed as "2 lists, 7 values".
  std::uint64_t inner = 0;
  if (file == kValidationListsFile) {
    for (const auto& [name, set] : data.validation_lists()) inner += set.size();
    entries = data.validation_lists().size();
    return Amount(entries, "list", "lists") + ", " + Amount(inner, "value", "values");
  }
  if (file == kListsFile) {
    for (const auto& [name, list] : data.lists()) inner += list.size();
    entries = data.lists().size();
    return Amount(entries, "list", "lists") + ", " + Amount(inner, "code", "codes");
  }
  if (file == kRuleDefsFile) {
    for (const auto& [name, rule] : data.rules()) inner += rule.conditions.size();
    entries = data.rules().size();
    return Amount(entries, "rule", "rules") + ", " + Amount(inner, "condition", "conditions");
  }
  if (file == kTriggersFile) {
    // Sums run over the whole table, so a field found under two stages counts twice. One stage
    // with 2 fields of 3 values each begins "1 stage, 2 trigger fields, 6 trigger values".
    std::uint64_t fields = 0, values = 0, groups = 0, trigger_entries = 0;
    for (const auto& [stage, triggers] : data.triggers()) {
      fields += triggers.size();
      for (const auto& [field, map] : triggers) {
        values += map.size();
        for (const auto& [value, gate_groups] : map) {
          groups += gate_groups.size();
          for (const auto& group : gate_groups) trigger_entries += group.entries.size();
        }
      }
    }
    entries = data.triggers().size();
    return Amount(entries, "stage", "stages") + ", " + Amount(fields, "trigger field", "trigger fields") + ", " +
           Amount(values, "trigger value", "trigger values") + ", " + Amount(groups, "gate group", "gate groups") +
           ", " + Amount(trigger_entries, "entry", "entries");
  }
  if (file == kCombinationFile) {
    for (const auto& [code, list] : data.combinations()) inner += list.size();
    entries = data.combinations().size();
    return Amount(entries, "procedure code", "procedure codes") + ", " + Amount(inner, "entry", "entries");
  }
  // Of the names in kLayouts only kCodeFile gets here. A layout added there needs its own branch
  // above, or it would be shown with the count of code texts.
  entries = data.code_texts().size();
  return Amount(entries, "code text", "code texts");
}

template <typename List, typename Pred>
bool Any(const List& list, Pred pred) {
  return std::any_of(list.begin(), list.end(), pred);
}

}  // namespace

int CheckFolder(const std::string& dir, const std::string& key) {
  std::error_code error;
  // The empty test also protects dir.back() below, which needs a character to return. With the
  // error_code overload, a path that cannot be examined counts as no folder instead of throwing.
  if (dir.empty() || !fs::is_directory(dir, error)) {
    std::cerr << "velmar-refdata: " << dir << " is not a folder\n";
    return 1;
  }
  // The folder text as the hosts hand it over: with its trailing separator.
  const std::string folder = dir.back() == '/' ? dir : dir + "/";

  // The very preparation CS_Prepare runs: load, register, initialise every method.
  auto processor = std::make_unique<Processor>();
  // A failure does not end the check here, so that the walk below can still name its causes.
  // `data` and `stop` refer into the processor, which must therefore outlive their last use.
  const bool prepared = processor->Prepare(folder.c_str(), key);
  const ReferenceData& data = processor->reference_data();
  const LoadError& stop = data.last_error();
  const bool stopped = stop.record > 0;

  std::vector<std::string> problems;
  std::vector<std::string> implausible;  // files whose other findings follow from it
  std::cout << "Reference data in " << folder << "\n";
  bool after_stop = false;
  for (const Layout& layout : kLayouts) {
    const std::string file = layout.file;
    // Pads the name to 30 columns: "Lists.csv.enc" has 13 characters and gets 17 spaces. The
    // subtraction is unsigned, so a name must not be longer than 30.
    std::cout << "  " << file << std::string(30 - file.size(), ' ');
    // Only the table line is printed here; the problem, with the path, is added from the same list
    // after the loop.
    if (Any(data.unopened(), [&](const LoadError& e) { return e.file == file; })) {
      std::cout << "cannot be opened\n";
      continue;
    }
    if (after_stop) {
      std::cout << "not loaded\n";
      continue;
    }
    std::uint64_t entries = 0;
    std::cout << Counts(data, file, entries) << "\n";
    // Set after the stopping file's own line, so its count is still shown and its text still
    // scanned. It cannot fall back to false, since once it is true the loop no longer gets this
    // far.
    after_stop = stopped && stop.file == file;

    // The null layout limits the scan to size and plausibility; where loading ended is already
    // known from the preparation.
    const FileScan scan = ScanEncipheredFile(folder + file, key, nullptr);
    if (scan.partial_block != 0) {
      problems.push_back(file + ": " + std::to_string(scan.size) +
                         " bytes long, not a whole number of 8-byte cipher blocks: cut short?");
    }
    if (const std::string why = scan.text.Implausibility("the deciphered text"); !why.empty()) {
      problems.push_back(file + ": " + why + ": wrong key?");
      implausible.push_back(file);
      // Skips the empty-table finding, which would only be a consequence of the unreadable text.
      continue;
    }
    if (entries == 0) problems.push_back(file + ": no entries were loaded: its table is empty");
  }

  for (const LoadError& unopened : data.unopened()) problems.push_back("cannot open " + unopened.path);
  if (stopped) {
    problems.push_back("loading stopped in " + stop.file + " at record " + std::to_string(stop.record) +
                       ", line " + std::to_string(stop.line) + ": " + stop.text);
  }
  std::vector<std::string> early_ends;
  for (const EarlyEnd& end : data.early_ends()) {
    early_ends.push_back(DescribeEarlyEnd(end));
    // An implausible file's early end is kept in early_ends but not made a problem, because the
    // wrong-key finding already accounts for it.
    if (std::find(implausible.begin(), implausible.end(), end.file) == implausible.end()) {
      problems.push_back(early_ends.back());
    }
  }
  // The general message is used only when neither an unopened file nor a stop has explained the
  // failure.
  if (!prepared && data.unopened().empty() && !stopped) {
    problems.push_back("the preparation fails: " + processor->prepare_error());
  }
  // The rest of the report: validation lists the set lacks. A set may lack one on purpose,
  // so they are warnings; the items they name are never checked.
  std::vector<std::string> warnings;
  std::istringstream report(processor->prepare_report());
  for (std::string line; std::getline(report, line);) {
    // Drops the early ends, including those passed over above. The comparison takes the whole
    // line, so DescribeEarlyEnd must give exactly the report's wording, or an early end would come
    // back as a warning.
    if (std::find(early_ends.begin(), early_ends.end(), line) == early_ends.end()) warnings.push_back(line);
  }

  for (const std::string& problem : problems) std::cerr << "velmar-refdata: " << problem << "\n";
  for (const std::string& warning : warnings) std::cerr << "velmar-refdata: warning: " << warning << "\n";
  if (!problems.empty()) {
    std::cerr << "velmar-refdata: the reference data in " << folder << " is refused ("
              << Amount(problems.size(), "problem", "problems") << ")\n";
    return 1;
  }
  std::cout << "All six files loaded and every method initialised.\n";
  return 0;
}

}  // namespace velmar::refdata_tool
