// The reference tables, loaded from the six enciphered files and only read afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>


#include "refdata/code_list.h"
#include "refdata/hrg_descriptions.h"
#include "refdata/name_hash.h"
#include "refdata/named_table.h"
#include "refdata/rule.h"
#include "refdata/rule_table.h"
#include "refdata/symbol_keyed_table.h"
#include "refdata/symbol_table.h"
#include "refdata/trigger_map.h"
#include "velmar/build_settings.h"

namespace velmar {

// The six files, in the order Load() reads them; each name is appended to the folder as is.
inline constexpr char kValidationListsFile[] = "ValidationLists.csv.enc";
inline constexpr char kListsFile[] = "Lists.csv.enc";
inline constexpr char kRuleDefsFile[] = "RuleDefs.csv.enc";
inline constexpr char kTriggersFile[] = "TriggerAndRulesToHrg.csv.enc";
inline constexpr char kCombinationFile[] = "Combination.csv.enc";
inline constexpr char kCodeFile[] = "Code.csv.enc";

// The tables. Keys are compared exactly (case-sensitive, untrimmed). The named ones are
// looked up by name only while the methods bind; the code-keyed ones are flat tables keyed
// by the codes' SymbolIds.
using ValidationListTable = NamedTable<CodeSet>;                       // list name
using ListTable = NamedTable<CodeList>;                                // list name
using TriggerTable = NamedTable<StageTriggers>;                        // stage name
using CombinationTable = SymbolKeyedTable<std::vector<TriggerEntry>>;  // procedure code
using CodeTextTable = NamedTable<std::string>;                         // "UZ.." code

// Why a load failed; empty when it did not.
struct LoadError {
  std::string file;         // file name, as appended to the folder
  std::int64_t record = 0;  // 1-based record within the file (header not counted); 0 when
                            // the file could not be opened
  std::int64_t line = 0;    // 1-based line of the deciphered text the record begins on
                            // (header counted); 0 when the file could not be opened
  std::string text;         // for example "InputRules - Rule list missing from list database"
  std::string path;         // the path tried, when the file could not be opened
  bool empty() const { return text.empty(); }
};

// A file whose loading ended at a record of another field count while records were left
// after it: they were not loaded, quietly. Filler (empty lines) at the end does not count.
struct EarlyEnd {
  std::string file;               // file name, as appended to the folder
  std::int64_t record = 0;        // 1-based record that ended loading (header not counted)
  std::int64_t line = 0;          // 1-based line it begins on (header counted)
  int fields = 0;                 // its field count
  std::string expected;           // the count the file's records have: "2", "8 or more"
  std::int64_t records_left = 0;  // records not loaded, it included; empty lines not counted
};

// Owns the six tables and the SymbolTable of every code and value text they hold, which the
// code tables are keyed by. Entries keep their addresses for the life of this object or until
// the next Load(), so rules, trigger entries and the stages may hold plain pointers to them.
// Load() invalidates every such pointer taken before it; the preparation therefore loads a
// new ReferenceData each time and never loads one twice. Once loaded, the tables are only
// read: safe for concurrent use by any number of threads. Load() needs external
// synchronization against every reader.
class ReferenceData {
 public:
  ReferenceData() : combinations_(symbols_) {}
  ReferenceData(const ReferenceData&) = delete;
  ReferenceData& operator=(const ReferenceData&) = delete;

  // Empties every table, then loads the six files, each name appended unchanged to
  // `folder`, in the order above, deciphered with `key`. True only when all six could be
  // opened and no record named a missing list or rule. A file that cannot be opened leaves
  // its table empty and does not stop the others; a record naming a missing list or rule
  // stops all further loading (the records before it stay loaded). A record whose field
  // count does not fit its file quietly ends that file.
  // REQUIRES: `folder` is not null.
  bool Load(const char* folder, std::string_view key = build::kReferenceKey);

  // Lookups by exact key. They answer nullptr when nothing is found and never create
  // entries; the pointers stay valid until the next Load().
  const CodeSet* FindValidationList(std::string_view name) const;
  const CodeList* FindList(std::string_view name) const;
  const Rule* FindRule(std::string_view name) const;
  const TriggerMap* FindTriggerMap(std::string_view stage, std::string_view field) const;
  const std::vector<TriggerEntry>* FindCombination(std::string_view code) const;
  const std::string* FindCodeText(std::string_view code) const;
  // The description field 6 of the trigger file gave `hrg` first (NUL-terminated), or
  // nullptr when no record of `hrg` gave one.
  const char* FindHrgDescription(std::string_view hrg) const {
    return hrg_descriptions_.Find(symbols_.Find(hrg));
  }

  // Within a trigger map: the gate groups of a value, or nullptr.
  static const GateGroups* FindGateGroups(const TriggerMap& map, std::string_view value) {
    return velmar::FindGateGroups(map, value);
  }

  // The ids of every code, value, HRG and second code text of the tables. A text no table
  // holds resolves to kAbsentSymbol.
  const SymbolTable& symbols() const { return symbols_; }
  // The lists' codes and the validation sets' values by id, for asking ahead for the lines
  // a record's codes will be looked up in (CodePrefetch).
  const CodeListIndex& list_index() const { return list_index_; }
  const CodeListIndex& set_index() const { return set_index_; }

  // The tables, for tools that report or walk them.
  const ValidationListTable& validation_lists() const { return validation_lists_; }
  const ListTable& lists() const { return lists_; }
  const RuleTable& rules() const { return rules_; }
  const TriggerTable& triggers() const { return triggers_; }
  const CombinationTable& combinations() const { return combinations_; }
  const CodeTextTable& code_texts() const { return code_texts_; }
  const HrgDescriptions& hrg_descriptions() const { return hrg_descriptions_; }

  // Why the last Load() failed: the record that stopped loading, else the first file that
  // could not be opened. Empty after a successful Load().
  const LoadError& last_error() const { return last_error_; }
  // Every file the last Load() could not open, in loading order (none past a stop).
  const std::vector<LoadError>& unopened() const { return unopened_; }
  // The files whose loading the last Load() ended before their last record, in loading
  // order. A load that stopped notes only the files before the stop.
  const std::vector<EarlyEnd>& early_ends() const { return early_ends_; }

 private:
  // Declared first, so destroyed last: the tables are keyed by it and view its texts.
  SymbolTable symbols_;
  CodeListIndex set_index_;   // the values of validation_lists_
  CodeListIndex list_index_;  // the codes and numbers of lists_
  ValidationListTable validation_lists_;
  ListTable lists_;
  RuleTable rules_;
  TriggerTable triggers_;
  CombinationTable combinations_;
  CodeTextTable code_texts_;
  HrgDescriptions hrg_descriptions_;
  LoadError last_error_;
  std::vector<LoadError> unopened_;
  std::vector<EarlyEnd> early_ends_;
};

}  // namespace velmar
