/*
 * Fills the reference files with random but consistent records up to the volumes in the context.
 * AddBaseTables has to run before any trigger is added, since it defines the rule TRUE.
 * FillSharedTables counts what the files already hold and adds only the remainder, so records
 * added after it come on top of the volume. It works in a chain: lists give names to rules, and
 * rules give names to triggers and combinations, so the steps cannot be reordered.
 */
#include "shared_tables.h"

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <vector>

namespace velmar::gen {
namespace {

// These words end up in comma-separated records without quoting, so none may contain a comma.
// HrgText takes its indexes modulo the table sizes, so adding a word changes the texts of many
// HRGs.
constexpr const char* kBodyWords[] = {
    "Hip",     "Knee",      "Spinal",    "Cardiac", "Vascular", "Hepatobiliary", "Renal",
    "Thoracic", "Ear",      "Eye",       "Skin",    "Breast",   "Urinary",       "Bowel",
    "Oral",    "Shoulder",  "Hand",      "Foot",    "Pelvic",   "Neurological"};
constexpr const char* kKindWords[] = {
    "Very Major Procedures", "Major Procedures", "Intermediate Procedures",
    "Minor Procedures",      "Disorders",        "Infections",
    "Injuries",              "Malignant Disorders", "Investigations"};
// The empty entry stands for a text without a split; HrgText then leaves out the space as well.
constexpr const char* kSplitWords[] = {
    "with CC Score 0-2", "with CC Score 3-5", "with CC Score 6+", "19 years and over",
    "18 years and under", "with Interventions", "without Interventions", ""};

struct ErrorText {
  const char* code;
  const char* text;
};
constexpr ErrorText kErrorTexts[] = {
    {"UZ01Z", "Data Invalid for Grouping"},
    {"UZ02Z", "Invalid Primary Diagnosis"},
    {"UZ03Z", "Diagnosis Inappropriate for Patient Age"},
    {"UZ04Z", "Diagnosis Inappropriate for Patient Sex"},
    {"UZ05Z", "Procedure Inappropriate for Patient Sex"},
    {"UZ06Z", "Procedure Inappropriate for Patient Age"},
    {"UZ11Z", "Neonatal Critical Care Error"},
    {"UZ13Z", "Adult Critical Care Error"},
    {"UZ14Z", "Renal Dialysis Error"},
    {"UZ15Z", "Burns Error"},
    {"UZ21Z", "CCAC Inappropriate for Neonatal Critical Care"},
};

// The code-keyed lists the rules test, by kind.
struct SharedLists {
  std::vector<std::string> diagnosis_groups;  // ICD codes, 1 each
  std::vector<std::string> procedure_groups;  // OPCS codes, 1 each
  std::vector<std::string> complication_lists;  // ICD codes with a CC level; "_CC" names
  std::vector<std::string> age_bands;
};

// Pads to at least five digits: ("CCL_", 3, "_CC") gives "CCL_00003_CC".
std::string Numbered(const char* prefix, std::size_t number, const char* suffix = "") {
  char text[48];
  std::snprintf(text, sizeof text, "%s%05zu%s", prefix, number, suffix);
  return text;
}

// The check comes before the subtraction because the types are unsigned: 10 - 12 would wrap to a
// huge number instead of giving 0.
std::size_t Remaining(std::size_t volume, std::size_t used) {
  return used >= volume ? 0 : volume - used;
}

SharedLists AddSharedLists(GeneratorContext& context) {
  ReferenceBuilder& ref = context.reference;
  const CodeUniverse& codes = context.codes;
  Rng& rng = context.rng;
  SharedLists lists;

  // Ranks of every code, for the dominant-code choices.
  for (const std::string& code : codes.opcs) ref.List("ProcHier", code, rng.Between(1, 9999));
  // Ranks are drawn independently, so two codes can share one. Both loops cover the whole code
  // vectors, including codes that FillSharedTables does not validate.
  for (const std::string& code : codes.icd) ref.List("DiagHier", code, rng.Between(1, 9999));
  struct Band {
    const char* name;
    int low;
    int high;
  };
  // AGE_0_18 with AGE_19_PLUS, and AGE_0_64 with AGE_65_PLUS, each split the ages 0 to 120 without
  // gap or overlap.
  for (const Band& band : {Band{"AGE_0_1", 0, 1}, Band{"AGE_0_18", 0, 18},
                           Band{"AGE_19_PLUS", 19, 120}, Band{"AGE_65_PLUS", 65, 120},
                           Band{"AGE_0_64", 0, 64}}) {
    for (int age = band.low; age <= band.high; ++age) ref.List(band.name, std::to_string(age), 1);
    lists.age_bands.emplace_back(band.name);
  }

  // Groups of codes until the file holds its volume; at least a few of each kind, so that
  // the rules always have something to name.
  const std::size_t volume = context.volumes.lists;
  // The first six rounds give two groups of each kind even if the volume is already reached. After
  // that the loop is sure to end: each round uses a new name, so its first code is always a new
  // record.
  for (std::size_t n = 0; n < 6 || ref.Records(RefFile::kLists) < volume; ++n) {
    // Limits the last groups to what is left, but never below 8 so that no group is empty. With a
    // volume of 1000 and 970 records, a drawn size of 200 becomes 30.
    const std::size_t room = std::max<std::size_t>(Remaining(volume, ref.Records(RefFile::kLists)), 8);
    switch (n % 3) {
      case 0: {
        const std::string name = Numbered("DG_", n / 3 + 1);
        const std::size_t size = std::min<std::size_t>(rng.Between(20, 300), room);
        // Codes may be drawn twice and the builder drops the repeat, so a group can end up smaller
        // than `size`.
        for (std::size_t i = 0; i < size; ++i) ref.List(name, codes.AnyValidIcd(rng), 1);
        lists.diagnosis_groups.push_back(name);
        break;
      }
      case 1: {
        const std::string name = Numbered("PG_", n / 3 + 1);
        const std::size_t size = std::min<std::size_t>(rng.Between(10, 150), room);
        for (std::size_t i = 0; i < size; ++i) ref.List(name, codes.AnyValidOpcs(rng), 1);
        lists.procedure_groups.push_back(name);
        break;
      }
      default: {
        const std::string name = Numbered("CCL_", n / 3 + 1, "_CC");
        const std::size_t size = std::min<std::size_t>(rng.Between(30, 400), room);
        for (std::size_t i = 0; i < size; ++i) {
          // The number is the CC level, 1 to 3, rather than the constant 1 of the other groups.
          ref.List(name, codes.AnyValidIcd(rng), rng.Between(1, 3));
        }
        lists.complication_lists.push_back(name);
        break;
      }
    }
  }
  return lists;
}

// `from` must not be empty, as Below would divide by zero. The minimum counts in AddSharedLists
// and AddSharedRules guarantee this for their callers.
const std::string& Pick(const std::vector<std::string>& from, Rng& rng) {
  return from[rng.Below(static_cast<std::uint32_t>(from.size()))];
}

// One condition of the kinds the diagnosis and procedure rules are made of.
void AddCondition(GeneratorContext& context, const SharedLists& lists, const std::string& rule) {
  ReferenceBuilder& ref = context.reference;
  Rng& rng = context.rng;
  // About 35% test later diagnoses, 15% any of 24 procedures, 10% the first procedure alone, 20% a
  // sum of CC levels and 20% the age. Diagnosis positions start at 2, which leaves out the first
  // one. Since a level is at most 3, a sum threshold of 5 is beyond a single diagnosis.
  const std::uint32_t kind = rng.Below(100);
  if (kind < 35) {
    ref.Condition(rule, "DataItemInList", "Diagnosis", 2, 99, 0, Pick(lists.diagnosis_groups, rng));
  } else if (kind < 50) {
    ref.Condition(rule, "DataItemInList", "Procedure", 1, 24, 0, Pick(lists.procedure_groups, rng));
  } else if (kind < 60) {
    ref.Condition(rule, "DataItemInList", "Procedure", 1, 1, 0, Pick(lists.procedure_groups, rng));
  } else if (kind < 80) {
    // The loader tests such a condition on "DiagnosisCC".
    ref.Condition(rule, "SumListValues", "Diagnosis", 2, 99, rng.Between(1, 6),
                  Pick(lists.complication_lists, rng));
  } else {
    ref.Condition(rule, "DataItemInList", "Age", 1, 1, 0, Pick(lists.age_bands, rng));
  }
}

struct SharedRules {
  std::vector<std::string> entry_rules;
  std::vector<std::string> gate_rules;
};

SharedRules AddSharedRules(GeneratorContext& context, const SharedLists& lists) {
  ReferenceBuilder& ref = context.reference;
  Rng& rng = context.rng;
  SharedRules rules;
  const std::size_t volume = context.volumes.rules;
  // Gates test the patient's age band or one procedure group; one gate in fifty rules.
  const std::size_t gates = std::max<std::size_t>(Remaining(volume, ref.Records(RefFile::kRuleDefs)) / 50, 4);
  for (std::size_t n = 1; n <= gates; ++n) {
    const std::string name = Numbered("G", n);
    if (n % 2) {
      ref.Condition(name, "DataItemInList", "Age", 1, 1, 0, Pick(lists.age_bands, rng));
    } else {
      ref.Condition(name, "DataItemInList", "Procedure", 1, 24, 0, Pick(lists.procedure_groups, rng));
    }
    rules.gate_rules.push_back(name);
  }
  // Gates already count towards the volume. At least eight rules are made in any case, and the
  // last one may pass the volume by up to two records, because its one to three conditions are
  // written whole.
  for (std::size_t n = 1; n <= 8 || ref.Records(RefFile::kRuleDefs) < volume; ++n) {
    const std::string name = Numbered("R", n);
    const int conditions = rng.Between(1, 3);
    for (int i = 0; i < conditions; ++i) AddCondition(context, lists, name);
    rules.entry_rules.push_back(name);
  }
  return rules;
}

// The entries of one code: one to three gate groups, each a few entries with the code's
// HRGs, the last entry of the last group holding always.
void AddCodeTriggers(GeneratorContext& context, const SharedRules& rules, const char* field,
                     const std::string& code, std::size_t entries) {
  ReferenceBuilder& ref = context.reference;
  Rng& rng = context.rng;
  // The comparisons add 0 or 1 each: 4 entries make one group, 5 make two, 10 make three.
  const std::size_t groups = 1 + (entries > 4) + (entries > 9);
  std::size_t written = 0;
  for (std::size_t g = 0; g < groups; ++g) {
    const bool last_group = g + 1 == groups;
    const std::string gate = last_group ? std::string("TRUE") : Pick(rules.gate_rules, rng);
    // The last group takes the remainder of the division, so the total is exact: 11 entries in
    // three groups become 3, 3 and 5.
    const std::size_t in_group = last_group ? entries - written : entries / groups;
    for (std::size_t e = 0; e < in_group; ++e, ++written) {
      // This entry has TRUE as both rule and gate, so each code ends with one that does not depend
      // on the patient. It requires `entries` to be at least 1.
      const bool fallback = last_group && e + 1 == in_group;
      // The conditional yields a temporary string in both cases, and binding it to a const
      // reference keeps it alive to the end of the loop body.
      const std::string& rule = fallback ? std::string("TRUE") : Pick(rules.entry_rules, rng);
      const std::string& hrg = context.codes.AnyHrg(rng);
      ref.Trigger("Core1", field, code, rule, hrg, HrgText(hrg), gate);
    }
  }
}

void AddSharedTriggers(GeneratorContext& context, const SharedRules& rules) {
  ReferenceBuilder& ref = context.reference;
  const CodeUniverse& codes = context.codes;
  Rng& rng = context.rng;
  // Entries the methods have already added reduce the room left for Core1.
  const std::size_t room = Remaining(context.volumes.triggers, ref.Records(RefFile::kTriggers));
  const std::size_t code_count = codes.icd.size() + codes.opcs.size();
  // Entries per code average room / codes, spread from 1 to twice that.
  const std::size_t average = std::max<std::size_t>(room / code_count, 1);
  const std::size_t start = ref.Records(RefFile::kTriggers);
  auto fill = [&](const char* field, const std::vector<std::string>& of, std::size_t valid) {
    for (std::size_t i = 0; i < of.size(); ++i) {
      const std::size_t used = ref.Records(RefFile::kTriggers) - start;
      // The first code of each field is handled even without room, so both fields get at least one
      // entry.
      if (used >= room && i >= 1) break;
      // Relies on the valid codes standing first in the vector. The string_view makes this a
      // comparison of text, not of pointers.
      if (std::string_view(field) == "ICD" && i >= valid) {
        // A code outside the grouping set is an invalid primary diagnosis.
        ref.Trigger("Core1", field, of[i], "TRUE", "UZ01Z", "Invalid Primary Diagnosis", "TRUE",
                    "UZ02");
        continue;
      }
      // Cuts the draw to the room left: with room 100 and 98 used, 5 becomes 2. The inner min
      // prevents an unsigned wrap when `used` exceeds `room`, and the outer max still grants one
      // entry.
      const std::size_t entries = std::min<std::size_t>(
          rng.Between(1, static_cast<std::int32_t>(2 * average - 1)), std::max<std::size_t>(room - std::min(room, used), 1));
      AddCodeTriggers(context, rules, field, of[i], entries);
    }
  };
  fill("ICD", codes.icd, codes.valid_icd);
  // Passing the full size as `valid` means no procedure is treated as invalid.
  fill("OPCS", codes.opcs, codes.opcs.size());
  // Whatever room is left goes to further groups of the procedures, in code order.
  for (std::size_t i = 0; ref.Records(RefFile::kTriggers) - start < room; ++i) {
    AddCodeTriggers(context, rules, "OPCS", codes.opcs[i % codes.opcs.size()], 1);
  }
}

void AddSharedCombinations(GeneratorContext& context, const SharedRules& rules) {
  ReferenceBuilder& ref = context.reference;
  Rng& rng = context.rng;
  const std::size_t room =
      Remaining(context.volumes.combinations, ref.Records(RefFile::kCombination));
  for (std::size_t i = 0; i < room; ++i) {
    // Picking from the entry rules meets the builder's demand that the rule was written before.
    ref.Combination(context.codes.AnyValidOpcs(rng), Pick(rules.entry_rules, rng),
                    context.codes.AnyValidOpcs(rng));
  }
}

}  // namespace

// Derives the text from the code alone, so the description in a trigger equals the text stored for
// that HRG by AddBaseTables. Different HRGs may share a text, since there are only 20 * 9 * 8 =
// 1440 combinations.
std::string HrgText(std::string_view hrg) {
  // FNV-1a, so that the text does not depend on the standard library's hash.
  std::uint64_t h = 1469598103934665603ull;
  for (char c : hrg) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  std::string text = kBodyWords[h % std::size(kBodyWords)];
  text += ' ';
  // Dividing before the modulo makes this choice and the next use other parts of the hash, so they
  // do not simply follow the first word.
  text += kKindWords[(h / 31) % std::size(kKindWords)];
  const char* split = kSplitWords[(h / 997) % std::size(kSplitWords)];
  if (*split) {
    text += ' ';
    text += split;
  }
  return text;
}

void AddBaseTables(GeneratorContext& context) {
  ReferenceBuilder& ref = context.reference;
  const CodeUniverse& codes = context.codes;
  Rng& rng = context.rng;
  // Every trigger written in these tables names this rule as entry rule or gate, or as both,
  // except those with picked rules on each side.
  ref.Condition("TRUE", "True", "", 1, 1, 0, "");
  for (const std::string& code : codes.approach) ref.List("Approach", code, rng.Between(1, 3));
  for (const std::string& code : codes.site) ref.List("Site", code, rng.Between(1, 9));
  for (int age = 0; age <= 120; ++age) ref.Validation("Age", std::to_string(age));
  for (const ErrorText& error : kErrorTexts) ref.CodeText("HRG6", "Error", error.code, error.text);
  for (const std::string& hrg : codes.hrgs) ref.CodeText("HRG6", "HRG", hrg, HrgText(hrg));
}

void FillSharedTables(GeneratorContext& context) {
  ReferenceBuilder& ref = context.reference;
  const CodeUniverse& codes = context.codes;
  // Only the leading, valid part of each vector is accepted by validation; the ICD codes after it
  // get the error trigger in AddSharedTriggers.
  for (std::size_t i = 0; i < codes.valid_icd; ++i) ref.Validation("ICD", codes.icd[i]);
  for (std::size_t i = 0; i < codes.valid_opcs; ++i) ref.Validation("OPCS", codes.opcs[i]);
  const SharedLists lists = AddSharedLists(context);
  const SharedRules rules = AddSharedRules(context, lists);
  AddSharedTriggers(context, rules);
  AddSharedCombinations(context, rules);
}

}  // namespace velmar::gen
