// Collects the records of the six reference files as plain text and writes them out
// enciphered. Each record is counted, so that the generator can fill every file up to the
// size a real reference set has.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace velmar::gen {

// The six files, indexed in loading order.
enum class RefFile : int { kValidationLists, kLists, kRuleDefs, kTriggers, kCombination, kCode };
inline constexpr int kRefFileCount = 6;

// The file name of `file` (for example "Lists.csv.enc").
const char* EncipheredName(RefFile file);

// A deterministic generator of pseudo-random numbers (splitmix64): the same seed gives the
// same sequence on every platform and standard library.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next();
  // A number in [0, n). REQUIRES: n > 0.
  std::uint32_t Below(std::uint32_t n) { return static_cast<std::uint32_t>(Next() % n); }
  // A number in [low, high]. REQUIRES: low <= high.
  std::int32_t Between(std::int32_t low, std::int32_t high) {
    return low + static_cast<std::int32_t>(Below(static_cast<std::uint32_t>(high - low + 1)));
  }
  // True with the given chance in percent.
  bool Percent(std::uint32_t chance) { return Below(100) < chance; }

 private:
  std::uint64_t state_;
};

class ReferenceBuilder {
 public:
  ReferenceBuilder();

  // "ValidationLists.csv": a value of a set; a repeated pair is written once.
  void Validation(std::string_view list, std::string_view value);
  // "Lists.csv": a code of a numbered list; a repeated list and code is written once (the
  // first number stays).
  void List(std::string_view list, std::string_view code, std::int32_t number);
  // "RuleDefs.csv": one condition of rule `name`. Every field is written, so no condition
  // inherits a position or list from the record before it.
  void Condition(std::string_view name, std::string_view type, std::string_view item,
                 std::int32_t first, std::int32_t last, std::int32_t threshold,
                 std::string_view list);
  // True once a condition of `name` was written.
  bool HasRule(std::string_view name) const { return rules_.count(std::string(name)) != 0; }
  bool HasList(std::string_view name) const { return lists_.count(std::string(name)) != 0; }
  // "TriggerAndRulesToHrg.csv": one trigger entry.
  // REQUIRES: both rules were written before.
  void Trigger(std::string_view stage, std::string_view field, std::string_view value,
               std::string_view entry_rule, std::string_view hrg, std::string_view description,
               std::string_view gate_rule, std::string_view second_code = {});
  // "Combination.csv": a replacement of a procedure code under a rule.
  // REQUIRES: the rule was written before.
  void Combination(std::string_view code, std::string_view rule, std::string_view replacement);
  // "Code.csv": a code's text.
  void CodeText(std::string_view type, std::string_view kind, std::string_view code,
                std::string_view text);

  std::size_t Records(RefFile file) const { return records_[static_cast<int>(file)]; }
  // The plain text of a file, header line included.
  const std::string& Text(RefFile file) const { return texts_[static_cast<int>(file)]; }

  // Enciphers the six texts with `key` into `folder` (which must exist), each completed with
  // line feeds to whole 8-byte blocks. False, with `error` set, when a file cannot be written.
  bool WriteEnciphered(const std::string& folder, std::string_view key, std::string& error) const;

 private:
  std::string& Begin(RefFile file);

  std::string texts_[kRefFileCount];
  std::size_t records_[kRefFileCount] = {};
  std::set<std::pair<std::string, std::string>> validation_pairs_;
  std::set<std::pair<std::string, std::string>> list_pairs_;
  std::unordered_set<std::string> lists_;
  std::unordered_set<std::string> rules_;
};

}  // namespace velmar::gen
