#include "refdata/reference_loaders.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <boost/lexical_cast/try_lexical_convert.hpp>

#include "refdata/encrypted_csv_reader.h"
#include "refdata/item_kind.h"

namespace velmar {
namespace {

using Fields = std::vector<std::string>;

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
bool IsEmptyLine(const std::vector<std::string>& record) {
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

// A decimal integer with optional sign and nothing else (no spaces, no point).
bool ParseInteger(const std::string& text, int& out) {
  int value = 0;
  if (!boost::conversion::try_lexical_convert(text, value)) return false;
  out = value;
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

const Rule* FindRuleIn(const RuleTable& rules, const std::string& name) {
  auto it = rules.find(name);
  return it == rules.end() ? nullptr : &it->second;
}

}  // namespace

LoadOutcome LoadValidationLists(const std::string& path, std::string_view key,
                                ValidationListTable& table, LoadError& error, EarlyEnd* early_end) {
  table.clear();
  return ReadRecords(path, key, false, {2, 2}, error, early_end, [&](const Fields& f, std::string&) {
    table[f[0]].insert(f[1]);
    return true;
  });
}

LoadOutcome LoadLists(const std::string& path, std::string_view key, ListTable& table,
                      LoadError& error, EarlyEnd* early_end) {
  table.clear();
  return ReadRecords(path, key, false, {3, 3}, error, early_end, [&](const Fields& f, std::string&) {
    int number = -1;
    if (!ParseInteger(f[2], number)) number = -1;
    table[f[0]][f[1]] = number;
    return true;
  });
}

LoadOutcome LoadRuleDefs(const std::string& path, std::string_view key,
                         const ListTable& lists, RuleTable& table, LoadError& error, EarlyEnd* early_end) {
  table.clear();
  // Blank positions, thresholds and lists carry over from the record before, so the
  // working condition lives across the whole file.
  RuleCondition working;
  return ReadRecords(path, key, false, {7, 7}, error, early_end, [&](const Fields& f, std::string& text) {
    const std::string& name = f[0];
    const std::string& first_text = f[3];
    const std::string& last_text = f[4];
    const std::string& threshold_text = f[5];
    const std::string& list_name = f[6];
    if (name.empty()) return true;
    const int type = MatchRuleType(f[1]);
    if (type < 0) return true;
    working.type = type;
    working.item = f[2];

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
      auto it = lists.find(list_name);
      if (it == lists.end()) {
        text = "InputRules - Rule list missing from list database";
        return false;
      }
      working.list = &it->second;
    }

    RuleCondition condition = working;
    if (condition.item == "Diagnosis" && list_name.find("_CC") != std::string::npos) {
      condition.item = "DiagnosisCC";
    } else if (condition.item == "EpiDur" && last_text == "4") {
      condition.item = "EpiDurArray";
    }
    condition.item_kind = ItemKind(condition.item);
    condition.item_old = condition.item + "Old";
    condition.item_is_procedure = condition.item.starts_with("Procedure");

    Rule& rule = table[name];
    if (rule.name.empty()) rule.name = name;
    rule.conditions.push_back(std::move(condition));
    return true;
  });
}

LoadOutcome LoadTriggers(const std::string& path, std::string_view key,
                         const RuleTable& rules, TriggerTable& table, LoadError& error, EarlyEnd* early_end) {
  table.clear();
  static const std::string kCombination = "Combination";
  static const std::string kOpcs = "OPCS";
  // Records come in long runs of one stage and trigger field; the map of the last pair is
  // kept (map entries never move) so that a record costs one lookup by value, not three.
  std::string last_stage;
  std::string last_field;
  TriggerMap* last_map = nullptr;
  return ReadRecords(path, key, true, {8, 0}, error, early_end, [&](const Fields& f, std::string& text) {
    const std::string& stage = f[0];
    const std::string& hrg = f[4];
    if (hrg.empty()) return true;
    const Rule* entry_rule = FindRuleIn(rules, f[3]);
    const Rule* gate = entry_rule ? FindRuleIn(rules, f[6]) : nullptr;
    if (!entry_rule || !gate) {
      text = "ImportTriggers  - Rule missing from table";
      return false;
    }
    // Core and URad file their combination triggers with the procedure triggers.
    const std::string& field =
        ((stage == "Core" || stage == "URad") && f[1] == kCombination) ? kOpcs : f[1];
    if (last_map == nullptr || stage != last_stage || field != last_field) {
      last_map = &table[stage][field];
      last_stage = stage;
      last_field = field;
    }
    GateGroups& groups = (*last_map)[f[2]];
    // Rules are unique by name, so the same rule by name is the same address.
    if (groups.empty() || groups.back().gate != gate) {
      groups.push_back(GateGroup{gate, {}});
    }
    groups.back().entries.push_back(TriggerEntry{hrg, f[7], entry_rule});
    return true;
  });
}

LoadOutcome LoadCombination(const std::string& path, std::string_view key,
                            const RuleTable& rules, CombinationTable& table,
                            LoadError& error, EarlyEnd* early_end) {
  table.clear();
  return ReadRecords(path, key, true, {3, 3}, error, early_end, [&](const Fields& f, std::string& text) {
    if (f[0].empty()) return true;
    const Rule* rule = FindRuleIn(rules, f[1]);
    if (!rule) {
      text = "ImportCombination - Rule missing from table";
      return false;
    }
    table[f[0]].push_back(TriggerEntry{f[2], std::string(), rule});
    return true;
  });
}

LoadOutcome LoadCodeTexts(const std::string& path, std::string_view key,
                          CodeTextTable& table, LoadError& error, EarlyEnd* early_end) {
  table.clear();
  return ReadRecords(path, key, false, {4, 4}, error, early_end, [&](const Fields& f, std::string&) {
    if (f[0] == "HRG6" && f[2].starts_with("UZ")) table[f[2]] = f[3];
    return true;
  });
}

}  // namespace velmar
