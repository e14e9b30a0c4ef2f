/*
 * Supplies a small consistent set of reference texts and writes them as six enciphered files,
 * padding each one on the way.
 */
#include "support/reference_fixture.h"

#include <string_view>

#include "refdata/reference_data.h"

namespace velmar::testing {
namespace {

// Whole cipher blocks only, so the last record deciphers exactly. The added line feeds are
// empty records, which end every loader like the end of the file does.
void WritePadded(const std::string& path, std::string plain, std::string_view key) {
  // After this the length is a multiple of 8, so WriteEncipheredFile adds nothing more.
  plain.resize((plain.size() + 7) / 8 * 8, '\n');
  WriteEncipheredFile(path, plain, key);
}

}  // namespace

const char ReferenceFiles::kTriggersHeader[] =
    "Stage,TriggerField,TriggerValue,Rule,HRG,Description,GateRule,SecondCode\n";
const char ReferenceFiles::kCombinationHeader[] = "Code,Rule,Replacement\n";

// The texts refer to each other by name: the trigger uses the rules "HasA01" and "Always", and
// "HasA01" uses "A01List". A test that replaces one text should keep the names the others still
// use.
ReferenceFiles ReferenceFiles::Minimal() {
  ReferenceFiles files;
  files.validation_lists = "SEX,1\nSEX,2\n";
  files.lists =
      "Approach,Y50,2\n"
      "Site,Z94,3\n"
      "A01List,A01,1\n";
  files.rule_defs =
      "Always,True,,1,1,,Default\n"
      "HasA01,DataItemInList,Procedure,1,24,,A01List\n";
  files.triggers = std::string(kTriggersHeader) + "Core1,OPCS,A01,HasA01,AA01A,,Always,\n";
  files.combination = std::string(kCombinationHeader) + "A01,Always,A02\n";
  files.code = "HRG6,,UZ01Z,Invalid data\n";
  return files;
}

void ReferenceFiles::WriteTo(const TempDir& dir) const { WriteTo(dir.Prefix()); }

void ReferenceFiles::WriteTo(const std::string& prefix, std::string_view key) const {
  // The prefix is joined to the file name as it stands, so a folder must be given with its
  // trailing '/'.
  WritePadded(prefix + kValidationListsFile, validation_lists, key);
  WritePadded(prefix + kListsFile, lists, key);
  WritePadded(prefix + kRuleDefsFile, rule_defs, key);
  WritePadded(prefix + kTriggersFile, triggers, key);
  WritePadded(prefix + kCombinationFile, combination, key);
  WritePadded(prefix + kCodeFile, code, key);
}

}  // namespace velmar::testing
