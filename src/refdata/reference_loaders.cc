#include "refdata/reference_loaders.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/unordered_map.hpp>

#include "refdata/encrypted_csv_reader.h"
#include "refdata/item_kind.h"

namespace velmar {
namespace {

using Fields = std::vector<std::string_view>;

// Which field counts a file's records may have; any other count ends the file.
struct FieldCount {
  int min;
  int max;  // 0: no upper bound
  bool Accepts(int n) const { return n >= min && (max == 0 || n <= max); }
  std::string Describe() const {
    return max == 0 ? std::to_string(min) + " or more" : std::to_string(min);
  }
};

// An empty line: what the filler that completes the last cipher block reads as.
bool IsEmptyLine(const Fields& record) {
  return record.size() == 1 && record.front().empty();
}

// The record the reader holds ended loading: counts what is left from it to the end of
// the data, empty lines aside, and fills `end` when anything is.
void NoteEarlyEnd(EncryptedCsvReader& reader, std::int64_t record, FieldCount count,
                  EarlyEnd& end) {
  EarlyEnd found;
  found.record = record;
  found.line = reader.record_line();
  found.fields = static_cast<int>(reader.record().size());
  found.expected = count.Describe();
  for (int n = found.fields; n != 0; n = reader.NextRecord()) {
    if (!IsEmptyLine(reader.record())) ++found.records_left;
  }
  if (found.records_left > 0) end = std::move(found);
}

// Opens `path` and hands every record of an accepted field count to `handle`, which
// returns false to stop loading with `text` set. Record numbers count from 1 after the
// header.
template <typename Handle>
LoadOutcome ReadRecords(const std::string& path, std::string_view key, bool skip_header,
                        FieldCount count, LoadError& error, EarlyEnd* early_end,
                        Handle handle) {
  EncryptedCsvReader reader;
  CsvOptions options;
  options.skip_first_line = skip_header;
  if (!reader.Open(path, key, options)) return LoadOutcome::kNotOpened;
  std::int64_t number = 0;
  int n = reader.NextRecord();
  for (; n != 0 && count.Accepts(n); n = reader.NextRecord()) {
    ++number;
    std::string text;
    if (!handle(reader.record(), text)) {
      error.record = number;
      error.line = reader.record_line();
      error.text = std::move(text);
      return LoadOutcome::kStopped;
    }
  }
  if (n != 0 && early_end != nullptr) NoteEarlyEnd(reader, number + 1, count, *early_end);
  return LoadOutcome::kLoaded;
}

// A decimal integer with optional sign and nothing else (no spaces, no point), within the
// range of int.
bool ParseInteger(std::string_view text, int& out) {
  std::size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative || (!text.empty() && text[0] == '+')) i = 1;
  if (i == text.size()) return false;
  // Up to 2^31 for a negative number, 2^31 - 1 otherwise.
  const std::uint64_t limit = negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1;
  std::uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > limit) return false;
  }
  out = negative ? static_cast<int>(-static_cast<std::int64_t>(value)) : static_cast<int>(value);
  return true;
}

constexpr std::array<std::string_view, kRuleTypeCount> kRuleTypeNames = {
    "DataItemInList",    "NestedDataItemInList", "DGVPInList",
    "NestedDGVPInList",  "True",                 "SumListValues",
    "SumDistinctValues", "RelDataItemInList",    "AllDataItemInList",
    "NextDataItemInList",
};

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

// The rule type a keyword names, or -1.
int MatchRuleType(std::string_view keyword) {
  for (int type = 0; type < kRuleTypeCount; ++type) {
    if (EqualIgnoringCase(keyword, kRuleTypeNames[type])) return type;
  }
  return -1;
}

const Rule* FindRuleIn(const RuleTable& rules, std::string_view name) { return rules.Find(name); }

// The entry of `name` in a table keyed by name, created empty (from `make`) when absent.
template <typename Table, typename Make>
auto& Entry(Table& table, std::string_view name, Make&& make) {
  return table.FindOrAdd(name, make);
}

// Records come in long runs of one name (a list, a stage and field): the entry of the last
// name is kept, so that such a run costs one lookup by name. Entries of the tables these
// are used on never move.
template <typename Value>
class LastNamed {
 public:
  template <typename Find>
  Value& Get(std::string_view name, Find&& find) {
    if (value_ == nullptr || name != name_) {
      value_ = &find(name);
      name_.assign(name);
    }
    return *value_;
  }

 private:
  std::string name_;
  Value* value_ = nullptr;
};

// Numbers the entries of a named table in the order records first name them.
template <typename Value>
class Numbered {
 public:
  std::uint32_t NumberOf(Value& value) {
    if (last_ != &value) {
      last_ = &value;
      auto [it, added] = numbers_.emplace(&value, static_cast<std::uint32_t>(entries_.size()));
      if (added) entries_.push_back(&value);
      last_number_ = it->second;
    }
    return last_number_;
  }
  // The entries by number.
  const std::vector<Value*>& entries() const { return entries_; }

 private:
  std::vector<Value*> entries_;
  boost::unordered_map<const Value*, std::uint32_t> numbers_;
  Value* last_ = nullptr;
  std::uint32_t last_number_ = 0;
};

}  // namespace

LoadOutcome LoadValidationLists(const std::string& path, std::string_view key,
                                SymbolTable& symbols, CodeListIndex& index,
                                ValidationListTable& table, LoadError& error,
                                EarlyEnd* early_end) {
  table.clear();
  LastNamed<CodeSet> last;
  Numbered<CodeSet> sets;
  CodeListIndex::Builder values;
  const LoadOutcome outcome =
      ReadRecords(path, key, false, {2, 2}, error, early_end, [&](const Fields& f, std::string&) {
        CodeSet& set = last.Get(f[0], [&](std::string_view name) -> CodeSet& {
          return Entry(table, name, [] { return CodeSet(); });
        });
        values.Add(sets.NumberOf(set), symbols.Intern(f[1]), 0);
        return true;
      });
  std::vector<std::vector<SymbolId>> by_set;
  values.Build(symbols.size(), sets.entries().size(), index, by_set);
  for (std::size_t i = 0; i < by_set.size(); ++i) {
    *sets.entries()[i] = CodeSet(symbols, index, static_cast<std::uint32_t>(i), std::move(by_set[i]));
  }
  return outcome;
}

LoadOutcome LoadLists(const std::string& path, std::string_view key, SymbolTable& symbols,
                      CodeListIndex& index, ListTable& table, LoadError& error,
                      EarlyEnd* early_end) {
  table.clear();
  LastNamed<CodeList> last;
  Numbered<CodeList> lists;
  CodeListIndex::Builder codes;
  const LoadOutcome outcome =
      ReadRecords(path, key, false, {3, 3}, error, early_end, [&](const Fields& f, std::string&) {
        int number = -1;
        if (!ParseInteger(f[2], number)) number = -1;
        CodeList& list = last.Get(f[0], [&](std::string_view name) -> CodeList& {
          return Entry(table, name, [] { return CodeList(); });
        });
        // In file order, so that a repeated code keeps its last number.
        codes.Add(lists.NumberOf(list), symbols.Intern(f[1]), number);
        return true;
      });
  std::vector<std::vector<SymbolId>> by_list;
  codes.Build(symbols.size(), lists.entries().size(), index, by_list);
  for (std::size_t i = 0; i < by_list.size(); ++i) {
    *lists.entries()[i] =
        CodeList(symbols, index, static_cast<std::uint32_t>(i), std::move(by_list[i]));
  }
  return outcome;
}

LoadOutcome LoadRuleDefs(const std::string& path, std::string_view key,
                         const ListTable& lists, RuleTable& table, LoadError& error, EarlyEnd* early_end) {
  table.clear();
  // Blank positions, thresholds and lists carry over from the record before, so the
  // working condition lives across the whole file.
  RuleCondition working;
  return ReadRecords(path, key, false, {7, 7}, error, early_end, [&](const Fields& f, std::string& text) {
    const std::string_view name = f[0];
    const std::string_view first_text = f[3];
    const std::string_view last_text = f[4];
    const std::string_view threshold_text = f[5];
    const std::string_view list_name = f[6];
    if (name.empty()) return true;
    const int type = MatchRuleType(f[1]);
    if (type < 0) return true;
    working.type = static_cast<std::int8_t>(type);

    int first = working.first;
    int last = working.last;
    int threshold = 0;
    bool numbers_ok = true;
    if (!first_text.empty()) numbers_ok = ParseInteger(first_text, first) && numbers_ok;
    if (!last_text.empty()) numbers_ok = ParseInteger(last_text, last) && numbers_ok;
    if (!threshold_text.empty()) numbers_ok = ParseInteger(threshold_text, threshold) && numbers_ok;
    if (!numbers_ok) {
      first = 1;
      last = 1;
      threshold = 0;
    }
    working.first = first;
    working.last = last;
    working.threshold = static_cast<std::int16_t>(threshold);  // keeps the low 16 bits

    if (!list_name.empty() && list_name != "Default") {
      auto it = lists.find(list_name, NameHash(), NameEqual());
      if (it == lists.end()) {
        text = "InputRules - Rule list missing from list database";
        return false;
      }
      working.list = &it->second;
    }

    RuleCondition condition = working;
    std::string_view item = f[2];
    if (item == "Diagnosis" && list_name.find("_CC") != std::string_view::npos) {
      item = "DiagnosisCC";
    } else if (item == "EpiDur" && last_text == "4") {
      item = "EpiDurArray";
    }
    condition.SetItem(table.KeepItem(item));
    condition.item_kind = static_cast<std::int8_t>(ItemKind(condition.item_name()));
    condition.item_is_procedure = item.starts_with("Procedure");

    table.FindOrAdd(name).conditions.push_back(std::move(condition));
    return true;
  });
}

LoadOutcome LoadTriggers(const std::string& path, std::string_view key, SymbolTable& symbols,
                         const RuleTable& rules, TriggerTable& table, LoadError& error,
                         EarlyEnd* early_end, HrgDescriptions* descriptions) {
  table.clear();
  if (descriptions != nullptr) descriptions->Clear();
  // An HRG's records mostly come together: once it has its description, they cost nothing.
  SymbolId last_described = kAbsentSymbol;
  constexpr std::string_view kCombination = "Combination";
  constexpr std::string_view kOpcs = "OPCS";

  // Every gate group gets its number the first time a record opens it; the records are
  // kept by group while the file is read, and the groups and their entries are sized and
  // filled, in file order, once it has been read.
  struct Group {
    TriggerMap* map;
    std::uint32_t value;  // the trigger value's index in `map`
    std::uint32_t place;  // the group's place among its value's groups
    const Rule* gate;
    std::uint32_t entries = 0;
  };
  struct Record {
    std::uint32_t group;
    SymbolId hrg;
    SymbolId second_code;
    const Rule* rule;
  };
  // The gate groups so far of each trigger value of each map: how many, and the last.
  struct ValueGroups {
    std::uint32_t count = 0;
    std::uint32_t last = 0;
  };
  std::vector<Group> groups;
  std::vector<Record> records;
  boost::unordered_map<TriggerMap*, std::vector<ValueGroups>> value_groups;

  // Records come in long runs of one stage and trigger field, of one trigger value and of
  // one gate rule: what the last record found for each is kept (map entries and rules
  // never move), so that a record in such a run costs no lookup for them.
  std::string last_stage;
  std::string last_field;
  TriggerMap* last_map = nullptr;
  std::vector<ValueGroups>* last_values = nullptr;
  std::string last_value;
  std::size_t value = 0;
  std::string last_gate;
  const Rule* gate = nullptr;
  std::string last_second_code;
  SymbolId second_code = kAbsentSymbol;
  const LoadOutcome outcome =
      ReadRecords(path, key, true, {8, 0}, error, early_end, [&](const Fields& f, std::string& text) {
        const std::string_view stage = f[0];
        const std::string_view hrg = f[4];
        if (hrg.empty()) return true;
        const Rule* entry_rule = FindRuleIn(rules, f[3]);
        if (entry_rule != nullptr && (gate == nullptr || f[6] != last_gate)) {
          gate = FindRuleIn(rules, f[6]);
          last_gate.assign(f[6]);
        }
        if (!entry_rule || !gate) {
          text = "ImportTriggers  - Rule missing from table";
          return false;
        }
        // Core and URad file their combination triggers with the procedure triggers.
        const std::string_view field =
            ((stage == "Core" || stage == "URad") && f[1] == kCombination) ? kOpcs : f[1];
        if (last_map == nullptr || stage != last_stage || field != last_field) {
          StageTriggers& fields = Entry(table, stage, [] { return StageTriggers(); });
          last_map = &Entry(fields, field, [&] { return TriggerMap(symbols); });
          last_values = &value_groups[last_map];
          last_stage.assign(stage);
          last_field.assign(field);
          last_value.clear();
          value = last_map->Add(symbols.Intern(f[2]));
          last_value.assign(f[2]);
        } else if (f[2] != last_value) {
          value = last_map->Add(symbols.Intern(f[2]));
          last_value.assign(f[2]);
        }
        if (value >= last_values->size()) last_values->resize(value + 1);
        ValueGroups& known = (*last_values)[value];
        // Rules are unique by name, so the same rule by name is the same address.
        if (known.count == 0 || groups[known.last].gate != gate) {
          known.last = static_cast<std::uint32_t>(groups.size());
          groups.push_back(Group{last_map, static_cast<std::uint32_t>(value), known.count, gate});
          ++known.count;
        }
        ++groups[known.last].entries;
        if (second_code == kAbsentSymbol || f[7] != last_second_code) {
          second_code = symbols.Intern(f[7]);
          last_second_code.assign(f[7]);
        }
        const SymbolId hrg_id = symbols.Intern(hrg);
        records.push_back(Record{known.last, hrg_id, second_code, entry_rule});
        if (descriptions != nullptr && hrg_id != last_described && !f[5].empty()) {
          descriptions->Offer(hrg_id, f[5]);
          last_described = hrg_id;
        }
        return true;
      });

  // The maps are complete: their values stay put from here on. A search reads a trigger
  // value's gate groups and then their entries, so each value's groups and entries are
  // allocated one after the other, to lie side by side in memory.
  std::vector<std::uint32_t> by_value(groups.size());
  for (std::size_t g = 0; g < groups.size(); ++g) by_value[g] = static_cast<std::uint32_t>(g);
  std::sort(by_value.begin(), by_value.end(), [&groups](std::uint32_t a, std::uint32_t b) {
    if (groups[a].map != groups[b].map) return std::less<>()(groups[a].map, groups[b].map);
    if (groups[a].value != groups[b].value) return groups[a].value < groups[b].value;
    return groups[a].place < groups[b].place;
  });
  std::vector<GateGroup*> placed(groups.size());
  for (std::uint32_t g : by_value) {
    GateGroups& value_groups_of = groups[g].map->At(groups[g].value);
    if (groups[g].place == 0) {
      value_groups_of.resize(value_groups[groups[g].map][groups[g].value].count);
    }
    GateGroup& group = value_groups_of[groups[g].place];
    group.gate = groups[g].gate;
    group.entries.reserve(groups[g].entries);
    placed[g] = &group;
  }
  for (const Record& record : records) {
    placed[record.group]->entries.push_back(
        TriggerEntry{symbols.Text(record.hrg), symbols.Text(record.second_code), record.rule});
  }
  return outcome;
}

LoadOutcome LoadCombination(const std::string& path, std::string_view key,
                            SymbolTable& symbols, const RuleTable& rules,
                            CombinationTable& table, LoadError& error, EarlyEnd* early_end) {
  table = CombinationTable(symbols);
  struct Record {
    std::uint32_t code;  // the code's index in `table`
    SymbolId replacement;
    const Rule* rule;
  };
  std::vector<Record> records;
  std::vector<std::uint32_t> counts;
  const LoadOutcome outcome =
      ReadRecords(path, key, true, {3, 3}, error, early_end, [&](const Fields& f, std::string& text) {
        if (f[0].empty()) return true;
        const Rule* rule = FindRuleIn(rules, f[1]);
        if (!rule) {
          text = "ImportCombination - Rule missing from table";
          return false;
        }
        const std::size_t code = table.Add(symbols.Intern(f[0]));
        if (code >= counts.size()) counts.resize(code + 1);
        ++counts[code];
        records.push_back(Record{static_cast<std::uint32_t>(code), symbols.Intern(f[2]), rule});
        return true;
      });
  for (std::size_t code = 0; code < counts.size(); ++code) table.At(code).reserve(counts[code]);
  for (const Record& record : records) {
    table.At(record.code).push_back(TriggerEntry{symbols.Text(record.replacement), {}, record.rule});
  }
  return outcome;
}

LoadOutcome LoadCodeTexts(const std::string& path, std::string_view key,
                          CodeTextTable& table, LoadError& error, EarlyEnd* early_end) {
  table.clear();
  return ReadRecords(path, key, false, {4, 4}, error, early_end, [&](const Fields& f, std::string&) {
    if (f[0] == "HRG6" && f[2].starts_with("UZ")) {
      Entry(table, f[2], [] { return std::string(); }).assign(f[3]);
    }
    return true;
  });
}

}  // namespace velmar
