/*
 * Fills the reference tables in dependency order and answers exact-key lookups over them. Load()
 * empties the tables, then puts each file through the `run` lambda, which files the loader's
 * outcome under errors, unopened files or early ends and decides whether the next file is read.
 * The Find methods hand out pointers into those tables.
 */
#include "refdata/reference_data.h"

#include <string>

#include "refdata/reference_loaders.h"

namespace velmar {
namespace {

// `table.begin()` stands only inside decltype and is never evaluated, so an empty table is fine;
// it gives a pointer to the const value.
template <typename Table>
auto FindIn(const Table& table, std::string_view key) -> decltype(&table.begin()->second) {
  auto it = table.find(key, NameHash(), NameEqual());
  return it == table.end() ? nullptr : &it->second;
}

}  // namespace

bool ReferenceData::Load(const char* folder, std::string_view key) {
  last_error_ = LoadError();
  unopened_.clear();
  early_ends_.clear();
  // Empty everything first, dependants before what they point into: a load that stops
  // early must not leave entries of an earlier load pointing at rules or lists that are gone.
  code_texts_.clear();
  combinations_ = CombinationTable(symbols_);
  triggers_.clear();
  hrg_descriptions_.Clear();
  rules_.clear();
  lists_.clear();
  validation_lists_.clear();
  // Last, because the tables above are keyed by ids that this table gave out.
  symbols_.Clear();

  const std::string prefix(folder);
  bool all_opened = true;
  // Runs one loader; false when loading must stop altogether.
  auto run = [&](const char* file, auto&& loader) {
    LoadError error;
    EarlyEnd end;
    switch (loader(prefix + file, error, &end)) {
      case LoadOutcome::kLoaded:
        // The record number stays 0 unless the loader noted an early end, since records count from
        // 1.
        if (end.record > 0) {
          end.file = file;
          early_ends_.push_back(std::move(end));
        }
        return true;
      case LoadOutcome::kNotOpened:
        unopened_.push_back(LoadError{file, 0, 0, "cannot be opened", prefix + file});
        // Only the first unopened file becomes last_error_; a later stop still replaces it.
        if (all_opened) {
          last_error_ = unopened_.back();
          all_opened = false;
        }
        return true;
      case LoadOutcome::kStopped:
        // Loaders fill in the record, line and text but not the file name.
        error.file = file;
        last_error_ = std::move(error);
        return false;
    }
    return false;
  };

  // The && chain skips the remaining files after a stop. Rules point into lists, and triggers and
  // combinations into rules, so the order matters. If the rule file cannot be opened, loading goes
  // on with no rules, and the first trigger record with an HRG then stops it: last_error_ names
  // the trigger file, while unopened() still lists the rule file.
  const bool completed =
      run(kValidationListsFile,
          [&](const std::string& path, LoadError& error, EarlyEnd* end) {
            return LoadValidationLists(path, key, symbols_, set_index_, validation_lists_, error,
                                       end);
          }) &&
      run(kListsFile,
          [&](const std::string& path, LoadError& error, EarlyEnd* end) {
            return LoadLists(path, key, symbols_, list_index_, lists_, error, end);
          }) &&
      run(kRuleDefsFile,
          [&](const std::string& path, LoadError& error, EarlyEnd* end) {
            return LoadRuleDefs(path, key, lists_, rules_, error, end);
          }) &&
      run(kTriggersFile,
          [&](const std::string& path, LoadError& error, EarlyEnd* end) {
            return LoadTriggers(path, key, symbols_, rules_, triggers_, error, end,
                                &hrg_descriptions_);
          }) &&
      run(kCombinationFile,
          [&](const std::string& path, LoadError& error, EarlyEnd* end) {
            return LoadCombination(path, key, symbols_, rules_, combinations_, error, end);
          }) &&
      run(kCodeFile, [&](const std::string& path, LoadError& error, EarlyEnd* end) {
        return LoadCodeTexts(path, key, code_texts_, error, end);
      });
  return completed && all_opened;
}

const CodeSet* ReferenceData::FindValidationList(std::string_view name) const {
  return FindIn(validation_lists_, name);
}

const CodeList* ReferenceData::FindList(std::string_view name) const {
  return FindIn(lists_, name);
}

const Rule* ReferenceData::FindRule(std::string_view name) const { return rules_.Find(name); }

const TriggerMap* ReferenceData::FindTriggerMap(std::string_view stage,
                                                std::string_view field) const {
  const StageTriggers* fields = FindIn(triggers_, stage);
  return fields ? FindIn(*fields, field) : nullptr;
}

const std::vector<TriggerEntry>* ReferenceData::FindCombination(std::string_view code) const {
  return combinations_.Find(code);
}

// Finds only what LoadCodeTexts keeps: HRG6 records whose code starts with "UZ", the last text
// standing for a repeated code.
const std::string* ReferenceData::FindCodeText(std::string_view code) const {
  return FindIn(code_texts_, code);
}

}  // namespace velmar
