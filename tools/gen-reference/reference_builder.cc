/*
 * Appends each record to the text of its file in memory, and enciphers all six texts only when
 * WriteEnciphered is called. Begin is the common entry: it counts the record and hands back the
 * text to extend, so each call must be followed by exactly one complete line. Validation and List
 * drop repeats before reaching it, which keeps the counts equal to the records really written. The
 * random generator's step function is defined here too.
 */
#include "reference_builder.h"

#include "output/output_file.h"
#include "refdata/blowfish.h"

namespace velmar::gen {
namespace {

// Indexed by RefFile, so the order must match that enum.
constexpr const char* kNames[kRefFileCount] = {
    "ValidationLists.csv.enc", "Lists.csv.enc",       "RuleDefs.csv.enc",
    "TriggerAndRulesToHrg.csv.enc", "Combination.csv.enc", "Code.csv.enc"};

// Values are appended without quoting, so a comma or line feed inside one would shift the fields
// of its record.
void Field(std::string& out, std::string_view value) { out.append(value); }

void Comma(std::string& out, std::string_view value) {
  out.push_back(',');
  out.append(value);
}

}  // namespace

const char* EncipheredName(RefFile file) { return kNames[static_cast<int>(file)]; }

std::uint64_t Rng::Next() {
  // The state moves by a fixed odd step and wraps modulo 2^64; the lines below only mix a copy of
  // it.
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Only these two files start with a header line. It bypasses Begin and so is not counted as a
// record.
ReferenceBuilder::ReferenceBuilder() {
  texts_[static_cast<int>(RefFile::kTriggers)] =
      "Stage,TriggerField,TriggerValue,EntryRule,HRG,Description,GateRule,SecondCode\n";
  texts_[static_cast<int>(RefFile::kCombination)] = "ProcedureCode,Rule,ReplacementCode\n";
}

std::string& ReferenceBuilder::Begin(RefFile file) {
  ++records_[static_cast<int>(file)];
  return texts_[static_cast<int>(file)];
}

void ReferenceBuilder::Validation(std::string_view list, std::string_view value) {
  if (!validation_pairs_.emplace(std::string(list), std::string(value)).second) return;
  std::string& out = Begin(RefFile::kValidationLists);
  Field(out, list);
  Comma(out, value);
  out.push_back('\n');
}

void ReferenceBuilder::List(std::string_view list, std::string_view code, std::int32_t number) {
  // The number is not part of the key: adding the same code again with another number changes
  // nothing and is not counted.
  if (!list_pairs_.emplace(std::string(list), std::string(code)).second) return;
  lists_.emplace(list);
  std::string& out = Begin(RefFile::kLists);
  Field(out, list);
  Comma(out, code);
  Comma(out, std::to_string(number));
  out.push_back('\n');
}

void ReferenceBuilder::Condition(std::string_view name, std::string_view type,
                                 std::string_view item, std::int32_t first, std::int32_t last,
                                 std::int32_t threshold, std::string_view list) {
  // A rule with several conditions inserts its name repeatedly; the set keeps one.
  rules_.emplace(name);
  std::string& out = Begin(RefFile::kRuleDefs);
  Field(out, name);
  Comma(out, type);
  Comma(out, item);
  Comma(out, std::to_string(first));
  Comma(out, std::to_string(last));
  Comma(out, std::to_string(threshold));
  Comma(out, list);
  out.push_back('\n');
}

void ReferenceBuilder::Trigger(std::string_view stage, std::string_view field,
                               std::string_view value, std::string_view entry_rule,
                               std::string_view hrg, std::string_view description,
                               std::string_view gate_rule, std::string_view second_code) {
  std::string& out = Begin(RefFile::kTriggers);
  Field(out, stage);
  Comma(out, field);
  Comma(out, value);
  Comma(out, entry_rule);
  Comma(out, hrg);
  Comma(out, description);
  Comma(out, gate_rule);
  Comma(out, second_code);
  out.push_back('\n');
}

void ReferenceBuilder::Combination(std::string_view code, std::string_view rule,
                                   std::string_view replacement) {
  std::string& out = Begin(RefFile::kCombination);
  Field(out, code);
  Comma(out, rule);
  Comma(out, replacement);
  out.push_back('\n');
}

void ReferenceBuilder::CodeText(std::string_view type, std::string_view kind,
                                std::string_view code, std::string_view text) {
  std::string& out = Begin(RefFile::kCode);
  Field(out, type);
  Comma(out, kind);
  Comma(out, code);
  Comma(out, text);
  out.push_back('\n');
}

bool ReferenceBuilder::WriteEnciphered(const std::string& folder, std::string_view key,
                                       std::string& error) const {
  const Blowfish cipher(key);
  for (int i = 0; i < kRefFileCount; ++i) {
    // Works on a copy, so Text still returns plain text afterwards. The padding adds 3 line feeds
    // to 13 bytes and none to 16.
    std::string text = texts_[i];
    // Whole blocks: line feeds read as empty one-field records, at which every loader stops.
    text.append((8 - text.size() % 8) % 8, '\n');
    cipher.EncryptBuffer(reinterpret_cast<std::uint8_t*>(text.data()), text.size());
    // Stops at the first failure; files written before it stay in the folder.
    if (!tools::WriteWholeFile(folder + "/" + kNames[i], text, error)) return false;
  }
  return true;
}

}  // namespace velmar::gen
