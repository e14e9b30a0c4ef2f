// The six reference files as plain text, written enciphered into a scratch folder so that a
// test can load a ReferenceData from them. Start from Minimal() and replace or extend the
// texts a test is about.
#pragma once

#include <string>

#include "support/enciphered_files.h"

namespace velmar::testing {

struct ReferenceFiles {
  // Plain text of each file, records ended by '\n'. The trigger and combination texts
  // start with their header line.
  std::string validation_lists;  // ValidationLists.csv.enc: name,value
  std::string lists;             // Lists.csv.enc: name,code,number
  std::string rule_defs;         // RuleDefs.csv.enc: rule,type,item,first,last,threshold,list
  std::string triggers;          // TriggerAndRulesToHrg.csv.enc: stage,field,value,rule,hrg,,gate,second
  std::string combination;       // Combination.csv.enc: code,rule,replacement
  std::string code;              // Code.csv.enc: type,,code,text

  // A small set that loads without error: the "Approach" and "Site" lists, a rule "Always"
  // (True) and a rule "HasA01" on "Procedure", one "Core1"/"OPCS" trigger, one combination
  // and the text of "UZ01Z".
  static ReferenceFiles Minimal();

  // The plain header lines of the two files that have one.
  static const char kTriggersHeader[];
  static const char kCombinationHeader[];

  // Each text is padded with line feeds to whole cipher blocks (empty records, which end
  // every loader), so it must end with a line feed where its last record matters.

  // Writes all six files, enciphered with the build's key, into `dir`.
  void WriteTo(const TempDir& dir) const;
  // Writes them as `prefix` + file name, enciphered with `key`; `prefix` is the folder text
  // a ReferenceData::Load() is then given.
  void WriteTo(const std::string& prefix,
               std::string_view key = velmar::build::kReferenceKey) const;
};

}  // namespace velmar::testing
