// The reference tables, loaded from the six enciphered files and only read afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <boost/unordered_map.hpp>
#include <boost/unordered_set.hpp>

namespace velmar {

// A set of allowed values (ValidationLists.csv.enc).
using CodeSet = boost::unordered_set<std::string>;
// Code to number (Lists.csv.enc). For the sum rules an amount, for the nested rule a tag.
using CodeList = boost::unordered_map<std::string, std::int32_t>;

enum RuleType : std::int32_t {
  kDataItemInList = 0,
  kNestedDataItemInList = 1,
  kDGVPInList = 2,
  kNestedDGVPInList = 3,
  kTrue = 4,
  kSumListValues = 5,
  kSumDistinctValues = 6,
  kRelDataItemInList = 7,
  kAllDataItemInList = 8,
  kNextDataItemInList = 9,
};
inline constexpr int kRuleTypeCount = 10;

// One test of a rule.
struct RuleCondition {
  std::int32_t type = kTrue;
  std::string item;                 // the data item the test reads
  const CodeList* list = nullptr;   // into ReferenceData::lists(); none when no list was named
  std::int32_t first = 1;           // window, 1-based, inclusive
  std::int32_t last = 1;
  std::int16_t threshold = 0;
  // Derived at load so that evaluation never builds strings or looks names up:
  std::int32_t item_kind = 0;       // ItemKind(item)
  std::string item_old;             // item + "Old", read by AllDataItemInList
  bool item_is_procedure = false;   // item begins with "Procedure"
};

// A conjunction of conditions; holds when all hold (also when there are none).
struct Rule {
  std::string name;
  std::vector<RuleCondition> conditions;
};

// An HRG a trigger value can lead to (in Combination: a replacement procedure code).
struct TriggerEntry {
  std::string hrg;
  std::string second_code;     // an error code such as "UZ01", or empty
  const Rule* rule = nullptr;  // into ReferenceData's rules; never null once loaded
};

// A gate rule and the entries it guards, in file order.
struct GateGroup {
  const Rule* gate = nullptr;  // never null once loaded
  std::vector<TriggerEntry> entries;
};

using GateGroups = std::vector<GateGroup>;
// Trigger value (a code, a specialty, a unit function) to its gate groups in file order.
using TriggerMap = boost::unordered_map<std::string, GateGroups>;
// Trigger field ("ICD", "OPCS", ...) to its trigger map.
using StageTriggers = boost::unordered_map<std::string, TriggerMap>;

// Where and why a load stopped; empty when it did not.
struct LoadError {
  std::string file;        // file name, as appended to the folder
  std::int64_t record = 0; // 1-based record number within the file (header not counted)
  std::string text;        // for example "InputRules - Rule list missing from list database"
  bool empty() const { return text.empty(); }
};

// Owns the six tables. Entries keep their addresses for the life of this object or until
// the next Load(), so rules, trigger entries and the stages may hold plain pointers to them.
// Load() invalidates every such pointer taken before it.
class ReferenceData {
 public:
  ReferenceData() = default;
  ReferenceData(const ReferenceData&) = delete;
  ReferenceData& operator=(const ReferenceData&) = delete;

  // Loads the six files, each name appended unchanged to `folder`, in the fixed order. True
  // only when all six could be opened and no record named a missing list or rule. A missing
  // file does not stop the others; a naming error stops all further loading.
  // REQUIRES: `folder` is not null.
  bool Load(const char* folder);

  // Lookups answer nullptr when nothing is found; they never create entries.
  const CodeSet* FindValidationList(std::string_view name) const;
  const CodeList* FindList(std::string_view name) const;
  const Rule* FindRule(std::string_view name) const;
  const TriggerMap* FindTriggerMap(std::string_view stage, std::string_view field) const;
  const std::vector<TriggerEntry>* FindCombination(std::string_view code) const;
  const std::string* FindCodeText(std::string_view code) const;

  // Within a trigger map: the gate groups of a value, or nullptr.
  static const GateGroups* FindGateGroups(const TriggerMap& map, const std::string& value);

  // The tables, for tools that report or walk them.
  const boost::unordered_map<std::string, CodeSet>& validation_lists() const { return validation_lists_; }
  const boost::unordered_map<std::string, CodeList>& lists() const { return lists_; }
  const boost::unordered_map<std::string, Rule>& rules() const { return rules_; }
  const boost::unordered_map<std::string, StageTriggers>& triggers() const { return triggers_; }
  const boost::unordered_map<std::string, std::vector<TriggerEntry>>& combinations() const { return combinations_; }
  const boost::unordered_map<std::string, std::string>& code_texts() const { return code_texts_; }

  // Why the last Load() failed: a naming error, or the first file that could not be opened.
  const LoadError& last_error() const { return last_error_; }

 private:
  boost::unordered_map<std::string, CodeSet> validation_lists_;
  boost::unordered_map<std::string, CodeList> lists_;
  boost::unordered_map<std::string, Rule> rules_;
  boost::unordered_map<std::string, StageTriggers> triggers_;
  boost::unordered_map<std::string, std::vector<TriggerEntry>> combinations_;
  boost::unordered_map<std::string, std::string> code_texts_;
  LoadError last_error_;
};

}  // namespace velmar
