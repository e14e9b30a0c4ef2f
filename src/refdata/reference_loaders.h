// One loader per reference file, used by ReferenceData::Load(). Each empties its table,
// opens its file with the reader options the file needs, and reads records until one has a
// field count the file's layout does not allow (or the data ends). The code tables are
// built from the records read, each sized before it is filled, and keyed by the codes'
// ids in `symbols`, where every code and value text is interned; `symbols` must outlive
// them.
#pragma once

#include <string>
#include <string_view>

#include "refdata/hrg_descriptions.h"
#include "refdata/reference_data.h"

namespace velmar {

enum class LoadOutcome {
  kLoaded,     // the file was read to its end or to a record of another field count
  kNotOpened,  // the file could not be opened; the table stays empty
  kStopped,    // a record named a missing list or rule; `error` says which and why
};

// On kStopped the loaders set error.record, error.line and error.text; the caller sets
// error.file. On kLoaded, when `early_end` is given and the file's loading ended before its
// last record, they fill it (all but its file); otherwise its record stays 0. Telling the
// two apart reads the rest of the file, which only a file that ended early has.

// The sets' values go to `index` (rebuilt), which must outlive `table`.
LoadOutcome LoadValidationLists(const std::string& path, std::string_view key,
                                SymbolTable& symbols, CodeListIndex& index,
                                ValidationListTable& table, LoadError& error,
                                EarlyEnd* early_end = nullptr);

// The lists' codes and numbers go to `index` (rebuilt), which must outlive `table`.
LoadOutcome LoadLists(const std::string& path, std::string_view key, SymbolTable& symbols,
                      CodeListIndex& index, ListTable& table, LoadError& error,
                      EarlyEnd* early_end = nullptr);

// Conditions refer to entries of `lists`, which must outlive `table`.
LoadOutcome LoadRuleDefs(const std::string& path, std::string_view key,
                         const ListTable& lists, RuleTable& table, LoadError& error, EarlyEnd* early_end = nullptr);

// Entries and gates refer to entries of `rules`, which must outlive `table`. The entries'
// HRG and second code texts are views into `symbols`. `descriptions`, when given, is emptied
// and gets the first description (field 6) of each HRG of the records loaded.
LoadOutcome LoadTriggers(const std::string& path, std::string_view key, SymbolTable& symbols,
                         const RuleTable& rules, TriggerTable& table, LoadError& error,
                         EarlyEnd* early_end = nullptr, HrgDescriptions* descriptions = nullptr);

// Entries refer to entries of `rules`, which must outlive `table`. `table` is rebuilt keyed
// by `symbols`.
LoadOutcome LoadCombination(const std::string& path, std::string_view key,
                            SymbolTable& symbols, const RuleTable& rules,
                            CombinationTable& table, LoadError& error,
                            EarlyEnd* early_end = nullptr);

LoadOutcome LoadCodeTexts(const std::string& path, std::string_view key,
                          CodeTextTable& table, LoadError& error, EarlyEnd* early_end = nullptr);

}  // namespace velmar
