/*
 * Explains, as a JSON array, how a rule fared on a record: one object per condition, with its
 * definition, whether it held and what decided it. DescribeRuleEvaluation takes the verdict from
 * RuleEvaluator, then has Examine repeat the scan for the condition's type to fill an Evidence,
 * which WriteEvidence turns into members. The verdict and the explanation are thus computed
 * separately, so a change to how the evaluator scans a type must be made in the matching function
 * here too. DefineCondition words a condition without looking at any record.
 */
#include "rules/rule_description.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "items/lenient_number.h"
#include "refdata/item_kind.h"
#include "rules/rule_evaluator.h"
#include "rules/rule_window.h"

namespace velmar {
namespace {

using Values = std::vector<std::string>;
using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// Indexed by the condition's type number, so the order must follow the type constants. A name too
// few would still compile and leave an empty last entry.
constexpr std::array<std::string_view, kRuleTypeCount> kTypeNames = {
    "DataItemInList",
    "NestedDataItemInList",
    "DGVPInList",
    "NestedDGVPInList",
    "True",
    "SumListValues",
    "SumDistinctValues",
    "RelDataItemInList",
    "AllDataItemInList",
    "NextDataItemInList",
};

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Windows of up to this many values are named in full when no value was listed.
constexpr std::size_t kNamedValues = 4;

// A value of the item, with its position counted from 1.
struct Hit {
  // A view into the record's own strings, so a Hit must not outlive the record or a change to its
  // lists.
  std::string_view value;
  // 0 stands for a value without a position, that of a single item; WriteHit then leaves "At" out.
  std::size_t at = 0;
  std::optional<std::int32_t> number;  // the list's number, where it counts
};

std::string HitText(const Hit& hit) { return Quoted(hit.value) + " at " + std::to_string(hit.at); }

// What one condition found, in words and as members.
struct Evidence {
  std::string because;
  std::string item;                 // the item read; empty when the record was not read
  std::vector<Hit> values;          // the values that decided
  std::optional<std::int64_t> sum;  // the sum types
  std::optional<Hit> skipped;       // the dominant procedure left out
  std::optional<Hit> trigger;       // the triggering value, for types 7 and 9
  std::string trigger_field;
};

// The bounds as the rule states them, not cut to the values the record has: a rule for 1..99 reads
// so even on a list of two.
std::string Span(const RuleCondition& condition) {
  return std::to_string(condition.first) + ".." + std::to_string(condition.last);
}

// Tells a condition without a list from a list that has no known name; the naming function itself
// may be empty.
std::string ListText(const RuleCondition& condition, const ListNameOf& list_name) {
  if (condition.list == nullptr) return "(no list)";
  const std::string_view name = list_name ? list_name(condition.list) : std::string_view();
  return name.empty() ? std::string("(a list)") : std::string(name);
}

// An item the record lacks and an item that is empty look the same to the caller.
std::string_view ItemOrEmpty(const DataRecord& record, ItemName name) {
  const std::string* value = record.FindItem(name);
  return value == nullptr ? std::string_view() : std::string_view(*value);
}

// The values of the condition's item, noted as the item read; null, with the reason given,
// when the record has no such list.
const Values* ReadValues(const DataRecord& record, const RuleCondition& condition,
                         Evidence& evidence) {
  // Set before the lookup, so that the evidence names the item even when the record turns out not
  // to have it.
  evidence.item = condition.item();
  const Values* values = record.FindList(condition.item());
  if (values == nullptr) evidence.because = "the record has no " + std::string(condition.item());
  return values;
}

// The list test of types 0 and 8 on the values of `item`.
bool ListValues(const DataRecord& record, const RuleCondition& condition, std::string_view item,
                const Values& values, bool dominant_procedure, Evidence& evidence,
                const std::string& list) {
  // Dereferenced unchecked here and in the other scans: Examine turns away a condition without a
  // list before calling them.
  const CodeList& codes = *condition.list;
  const Window window = WindowOf(condition, values.size());
  const bool leave_out = dominant_procedure && condition.item_is_procedure;
  const std::string_view dominant = leave_out ? ItemOrEmpty(record, "DGVP") : std::string_view();
  bool first_listed = true;
  for (std::size_t i = window.begin; i < window.end; ++i) {
    if (!Contains(codes, values[i])) continue;
    // Only the first listed value can be left out; unlisted values before it do not use up the
    // exemption. With "A", "A" in the list and "A" dominant, the one at 1 is skipped and the one
    // at 2 makes the condition hold.
    if (leave_out && first_listed) {
      first_listed = false;
      if (values[i] == dominant) {
        evidence.skipped = Hit{values[i], i + 1, {}};
        continue;
      }
    }
    evidence.values.push_back(Hit{values[i], i + 1, {}});
    evidence.because = "held by " + HitText(evidence.values.back());
    // Only the older item differs from the condition's own, so the words say which list the value
    // came from just when that is in doubt.
    if (item != condition.item()) evidence.because += " of " + std::string(item);
    return true;
  }
  std::string text = "no value of " + std::string(item) + " " + Span(condition) + " is in " + list;
  // A short window is named value by value, so that the reader sees what was not listed.
  if (window.end > window.begin && window.end - window.begin <= kNamedValues) {
    std::string named;
    for (std::size_t i = window.begin; i < window.end; ++i) {
      named += (named.empty() ? "" : ", ") + HitText(Hit{values[i], i + 1, {}});
    }
    text = "no value of " + std::string(item) + " " + Span(condition) + " (" + named + ") is in " +
           list;
  }
  // Replaces the wording chosen above: a listed value was found, so saying that no value is in the
  // list would be untrue.
  if (evidence.skipped) {
    text = HitText(*evidence.skipped) +
           " is the dominant procedure, left out once; no other value of " + std::string(item) +
           " " + Span(condition) + " is in " + list;
  } else if (window.begin >= window.end) {
    // The window can be empty although the list is not: two values and a rule for 3..5 give "has 2
    // values: none at 3..5".
    text = std::string(item) + " has " + std::to_string(values.size()) +
           (values.size() == 1 ? " value" : " values") + ": none at " + Span(condition);
  }
  evidence.because = evidence.because.empty() ? text : evidence.because + "; " + text;
  return false;
}

void DataItemInList(const DataRecord& record, const RuleCondition& condition, bool dominant,
                    const std::string& list, Evidence& evidence) {
  // A single item is tested whole: the condition's positions do not apply, and neither does
  // leaving out the dominant procedure.
  if (condition.item_kind == kKindSingle) {
    evidence.item = condition.item();
    const std::string* value = record.FindItem(condition.item());
    if (value == nullptr) {
      evidence.because = "the record has no " + std::string(condition.item());
    } else if (Contains(*condition.list, *value)) {
      evidence.values.push_back(Hit{*value, 0, {}});
      evidence.because = "held by " + Quoted(*value);
    } else {
      evidence.because = Quoted(*value) + " is not in " + list;
    }
    return;
  }
  if (condition.item_kind != kKindList) {
    evidence.because = std::string(condition.item()) + " is not a data item of the catalogue";
    return;
  }
  const Values* values = ReadValues(record, condition, evidence);
  if (values == nullptr) return;
  ListValues(record, condition, condition.item(), *values, dominant, evidence, list);
}

void AllDataItemInList(const DataRecord& record, const RuleCondition& condition, bool dominant,
                       const std::string& list, Evidence& evidence) {
  // Only lists have an older counterpart to fall back on; other kinds are judged by the plain test
  // alone.
  if (condition.item_kind != kKindList) {
    DataItemInList(record, condition, dominant, list, evidence);
    return;
  }
  const Values* values = ReadValues(record, condition, evidence);
  if (values == nullptr) return;
  // The older item is read only when the current one fails, so a success here already has its full
  // evidence.
  if (ListValues(record, condition, condition.item(), *values, dominant, evidence, list)) return;
  const Values* old_values = record.FindList(condition.item_old());
  if (old_values == nullptr) {
    evidence.because += "; the record has no " + std::string(condition.item_old());
    return;
  }
  // A separate Evidence keeps the first scan's reason intact: if the second scan fails as well,
  // both reasons are joined with "; ", and if it holds, its reason replaces the first. Each scan
  // has its own exemption, so the dominant procedure can be left out once in each list.
  Evidence old;
  const bool held =
      ListValues(record, condition, condition.item_old(), *old_values, dominant, old, list);
  evidence.because = held ? old.because : evidence.because + "; " + old.because;
  if (held) {
    evidence.item = condition.item_old();
    evidence.values = old.values;
  }
  // The value skipped in the current item takes precedence; one skipped in the older item is
  // reported only when there was none.
  if (!evidence.skipped) evidence.skipped = old.skipped;
}

void Sum(const DataRecord& record, const RuleCondition& condition, bool distinct,
         const std::string& list, Evidence& evidence) {
  const Values* values = ReadValues(record, condition, evidence);
  if (values == nullptr) return;
  const Window window = WindowOf(condition, values->size());
  // Wider than the list's 32-bit numbers, so that adding many of them does not overflow.
  std::int64_t sum = 0;
  const auto first = values->begin() + static_cast<std::ptrdiff_t>(window.begin);
  for (std::size_t i = window.begin; i < window.end; ++i) {
    const std::int32_t* number = condition.list->Find((*values)[i]);
    if (number == nullptr) continue;
    const auto here = values->begin() + static_cast<std::ptrdiff_t>(i);
    // A value counts at its first occurrence within the window; an earlier one before the window
    // does not matter. With A giving 3 and B giving 2, the window A, B, A sums to 8, or to 5 when
    // distinct.
    if (distinct && std::find(first, here, (*values)[i]) != here) continue;
    sum += *number;
    evidence.values.push_back(Hit{(*values)[i], i + 1, *number});
  }
  // Set even when nothing was listed, so that a sum of 0 is still written out.
  evidence.sum = sum;
  std::string text = "sum " + std::to_string(sum) + (sum >= condition.threshold ? " >= " : " < ") +
                     std::to_string(condition.threshold);
  // A threshold of 0 or less is met without any listed value, so this wording can follow ">=" as
  // well as "<".
  if (evidence.values.empty()) {
    text += ": no value of " + std::string(condition.item()) + " " + Span(condition) + " is in " +
            list;
  } else {
    text += " (";
    for (std::size_t i = 0; i < evidence.values.size(); ++i) {
      if (i > 0) text += ", ";
      text += HitText(evidence.values[i]) + " gives " + std::to_string(*evidence.values[i].number);
    }
    text += ")";
  }
  evidence.because = std::move(text);
}

// Type 1, the scan of NestedDataItemInList with the values it used kept.
void Nested(const DataRecord& record, const RuleCondition& condition,
            const SupplementaryCodes& supplementary, bool dominant_procedure,
            const std::string& list, Evidence& evidence) {
  const Values* values = ReadValues(record, condition, evidence);
  if (values == nullptr) return;
  const std::int64_t threshold = condition.threshold;
  // Used up only while a main code is being sought. Once a run has begun, the dominant procedure
  // can still count as one of its supplementary codes.
  bool leave_out = dominant_procedure;  // once per evaluation
  const std::string_view dominant = ItemOrEmpty(record, "DGVP");
  const Window window = WindowOf(condition, values->size());
  std::vector<Hit> tags;  // the main code first, then the tags collected after it
  bool collecting = false;
  // Reading the number unchecked is sound because both places that add to tags set it.
  const auto has_tag = [&tags](std::int32_t tag) {
    return std::any_of(tags.begin(), tags.end(),
                       [tag](const Hit& hit) { return *hit.number == tag; });
  };
  // Looks for a main code, a value whose number in the list is 1, then gathers supplementary codes
  // with differing tags until there are as many as the threshold. With threshold 3, values
  // numbered 1, 3, 2 succeed at the third, provided the last two are supplementary; the order of
  // the tags is free.
  for (std::size_t i = window.begin; i < window.end; ++i) {
    const std::string& value = (*values)[i];
    if (collecting) {
      // A code that is not supplementary breaks the run, but it is not consumed: with collecting
      // now false it goes through the search below and may itself be the next main code.
      if (!supplementary.Contains(value)) {
        tags.clear();
        collecting = false;
      } else {
        const std::int32_t* tag = condition.list->Find(value);
        // A supplementary code that is unlisted, or whose tag exceeds the threshold, is passed
        // over without breaking the run. The threshold test can be skipped because tags has not
        // changed.
        if (tag == nullptr || *tag > threshold) continue;
        // A repeated tag ends the run too. If that tag is 1, the same value starts a new run
        // below; otherwise the search resumes with the next value.
        if (has_tag(*tag)) {
          tags.clear();
          collecting = false;
        } else {
          tags.push_back(Hit{value, i + 1, *tag});
        }
      }
    }
    // Not an else of the block above, since that block can end a run and hand its value on to this
    // one.
    if (!collecting) {
      if (leave_out && value == dominant) {
        leave_out = false;
        evidence.skipped = Hit{value, i + 1, {}};
        continue;
      }
      const std::int32_t* tag = condition.list->Find(value);
      if (tag != nullptr && *tag == 1) {
        tags.push_back(Hit{value, i + 1, 1});
        collecting = true;
      }
    }
    // Tested after each value, so with threshold 1 the main code alone is enough.
    if (static_cast<std::int64_t>(tags.size()) >= threshold) {
      evidence.values = tags;
      // Reached when the threshold is 0 or less: the first value not left out meets it with no
      // main code, and tags.front() below would have nothing to read.
      if (tags.empty()) {
        evidence.because = "threshold " + std::to_string(threshold) +
                           ": met at the first value examined, " + HitText(Hit{value, i + 1, {}});
        return;
      }
      std::string text = "main code " + HitText(tags.front());
      for (std::size_t t = 1; t < tags.size(); ++t) {
        text += t == 1 ? " followed by " : ", ";
        text += HitText(tags[t]) + " (tag " + std::to_string(*tags[t].number) + ")";
      }
      evidence.because = "held by " + text;
      return;
    }
  }
  evidence.because = "no main code of " + list + " in " + std::string(condition.item()) + " " +
                     Span(condition) + " followed by supplementary codes carrying " +
                     std::to_string(threshold) + " tags";
  // Mentioned because the omission may be the very reason why no run was found.
  if (evidence.skipped)
    evidence.because += " (" + HitText(*evidence.skipped) + " left out as the dominant procedure)";
}

// Steps shared by types 7 and 9. False, with the reason given, when the trigger does not
// address one of the item's values.
bool Trigger(const DataRecord& record, const RuleCondition& condition, const Values*& values,
             std::size_t& position, Evidence& evidence) {
  if (condition.item_kind != kKindList) {
    evidence.because = std::string(condition.item()) + " is not a list item";
    return false;
  }
  values = ReadValues(record, condition, evidence);
  if (values == nullptr) return false;
  const std::string_view field = ItemOrEmpty(record, "GateTriggerField");
  evidence.trigger_field = field;
  // The trigger must come from the item this condition reads; a position in another list would
  // point at an unrelated value here.
  if (field != condition.item()) {
    evidence.because =
        "the trigger is " +
        (field.empty() ? std::string("not from a list") : "in " + std::string(field)) +
        ", not in " + std::string(condition.item());
    return false;
  }
  const std::string_view pos = ItemOrEmpty(record, "GateTriggerPos");
  std::int32_t p = 0;
  if (!ParseDecimalInt(pos, p)) {
    evidence.because = "GateTriggerPos " + Quoted(pos) + " is not a position";
    return false;
  }
  // GateTriggerPos counts from 0 while the texts count from 1: "2" addresses the third value and
  // is shown as 3. Refusing positions outside the list is what lets the callers index it without a
  // check of their own.
  if (p < 0 || static_cast<std::size_t>(p) >= values->size()) {
    evidence.because = "the trigger position " + std::to_string(p + 1) + " is outside " +
                       std::string(condition.item()) + ", which has " +
                       std::to_string(values->size()) + " values";
    return false;
  }
  position = static_cast<std::size_t>(p);
  evidence.trigger = Hit{(*values)[position], position + 1, {}};
  return true;
}

void Relative(const DataRecord& record, const RuleCondition& condition,
              const SupplementaryCodes& supplementary, const std::string& list,
              Evidence& evidence) {
  const Values* values = nullptr;
  std::size_t position = 0;
  if (!Trigger(record, condition, values, position, evidence)) return;
  const std::string after = " after the trigger " + HitText(*evidence.trigger);
  // Runs from the value after the trigger to the end of the list; the condition's first and last
  // are not consulted.
  for (std::size_t i = position + 1; i < values->size(); ++i) {
    const Hit hit{(*values)[i], i + 1, {}};
    // Comes before the list test, so a listed code that is not supplementary ends the search
    // instead of satisfying it. After the trigger, a supplementary code outside the list is
    // stepped over and a listed one behind it still holds.
    if (!supplementary.Contains((*values)[i])) {
      evidence.because = HitText(hit) + " is not a supplementary code, and no code of " + list +
                         " came before it" + after;
      return;
    }
    if (Contains(*condition.list, (*values)[i])) {
      evidence.values.push_back(hit);
      evidence.because = "held by " + HitText(hit) + after;
      return;
    }
  }
  evidence.because = "no supplementary code of " + list + after;
}

void Next(const DataRecord& record, const RuleCondition& condition, const std::string& list,
          Evidence& evidence) {
  const Values* values = nullptr;
  std::size_t position = 0;
  if (!Trigger(record, condition, values, position, evidence)) return;
  // The trigger may sit on the last value, where reading the next one would run past the end.
  if (position + 1 >= values->size()) {
    evidence.because =
        "the trigger " + HitText(*evidence.trigger) + " is the last value of " +
        std::string(condition.item());
    return;
  }
  // The next value's index is position + 1, so its position counted from 1 is position + 2.
  const Hit hit{(*values)[position + 1], position + 2, {}};
  if (Contains(*condition.list, hit.value)) {
    evidence.values.push_back(hit);
    evidence.because =
        "held by " + HitText(hit) + " right after the trigger " + HitText(*evidence.trigger);
  } else {
    evidence.because = HitText(hit) + " right after the trigger is not in " + list;
  }
}

// Gathers the reasons only and returns no verdict. The caller has the verdict from the evaluator
// already.
Evidence Examine(DataRecord& record, const RuleCondition& condition, const RuleEvaluator& evaluator,
                 bool dominant, const std::string& list) {
  Evidence evidence;
  // The three types exempted here are those whose cases below never touch the list. An unknown
  // type is not exempted, so without a list it is reported as lacking one.
  const bool needs_list = condition.type != kTrue && condition.type != kDGVPInList &&
                          condition.type != kNestedDGVPInList;
  if (needs_list && condition.list == nullptr) {
    evidence.because = "the rule names no list";
    return evidence;
  }
  switch (condition.type) {
    case kDataItemInList:
      DataItemInList(record, condition, dominant, list, evidence);
      break;
    case kAllDataItemInList:
      AllDataItemInList(record, condition, dominant, list, evidence);
      break;
    case kNestedDataItemInList:
      Nested(record, condition, evaluator.supplementary_codes(), dominant, list, evidence);
      break;
    case kSumListValues:
      Sum(record, condition, false, list, evidence);
      break;
    case kSumDistinctValues:
      Sum(record, condition, true, list, evidence);
      break;
    case kRelDataItemInList:
      Relative(record, condition, evaluator.supplementary_codes(), list, evidence);
      break;
    case kNextDataItemInList:
      Next(record, condition, list, evidence);
      break;
    case kTrue:
      evidence.because = "always holds";
      break;
    case kDGVPInList:
    case kNestedDGVPInList:
      evidence.because = "this type has no evaluation: it never holds";
      break;
    default:
      evidence.because = "an unknown type never holds";
      break;
  }
  return evidence;
}

// Passes the length along, because a string_view need not end in a null character.
void Str(Writer& writer, std::string_view text) {
  writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

void WriteHit(Writer& writer, const Hit& hit) {
  writer.StartObject();
  writer.Key("Value");
  Str(writer, hit.value);
  if (hit.at > 0) {
    writer.Key("At");
    writer.Uint64(hit.at);
  }
  if (hit.number) {
    writer.Key("Number");
    writer.Int(*hit.number);
  }
  writer.EndObject();
}

void WriteEvidence(Writer& writer, const Evidence& evidence) {
  writer.StartObject();
  if (!evidence.item.empty()) {
    writer.Key("Item");
    Str(writer, evidence.item);
  }
  // Written even when empty, so readers can count on an array; the other members appear only when
  // they were set.
  writer.Key("Values");
  writer.StartArray();
  for (const Hit& hit : evidence.values) WriteHit(writer, hit);
  writer.EndArray();
  if (evidence.sum) {
    writer.Key("Sum");
    writer.Int64(*evidence.sum);
  }
  if (evidence.skipped) {
    writer.Key("Skipped");
    WriteHit(writer, *evidence.skipped);
  }
  // Present whenever the trigger was located, also for a condition that then failed.
  if (evidence.trigger) {
    writer.Key("Trigger");
    writer.StartObject();
    writer.Key("Field");
    Str(writer, evidence.trigger_field);
    writer.Key("Value");
    Str(writer, evidence.trigger->value);
    writer.Key("At");
    writer.Uint64(evidence.trigger->at);
    writer.EndObject();
  }
  writer.EndObject();
}

}  // namespace

std::string_view RuleTypeName(std::int32_t type) {
  // The range is checked before the cast, which would turn a negative type into a huge index.
  return type >= 0 && type < kRuleTypeCount ? kTypeNames[static_cast<std::size_t>(type)]
                                            : std::string_view("unknown");
}

std::string DefineCondition(const RuleCondition& condition, const ListNameOf& list_name) {
  const std::string list = ListText(condition, list_name);
  const std::string item(condition.item());
  // Positions mean something only for a list, so a single item is named without them.
  const std::string span = condition.item_kind == kKindList ? item + " " + Span(condition) : item;
  switch (condition.type) {
    case kDataItemInList:
      return span + " in " + list;
    case kAllDataItemInList:
      return span + " in " + list +
             (condition.item_kind == kKindList ? ", or else " + std::string(condition.item_old())
                                               : std::string());
    case kNestedDataItemInList:
      return item + " " + Span(condition) + ": a main code of " + list +
             " followed by codes carrying " + std::to_string(condition.threshold) + " tags";
    case kSumListValues:
      return "sum of " + item + " " + Span(condition) + " in " + list +
             " >= " + std::to_string(condition.threshold);
    case kSumDistinctValues:
      return "sum of distinct " + item + " " + Span(condition) + " in " + list +
             " >= " + std::to_string(condition.threshold);
    case kRelDataItemInList:
      return "a supplementary code of " + list + " after the trigger in " + item;
    case kNextDataItemInList:
      return "the value of " + item + " right after the trigger in " + list;
    case kTrue:
      return "true";
    case kDGVPInList:
    case kNestedDGVPInList:
      return std::string(RuleTypeName(condition.type)) + " " + span + " in " + list +
             " (not evaluated)";
    default:
      return "type " + std::to_string(condition.type) + " (unknown)";
  }
}

// Gives "[]" for a null rule. Otherwise every condition gets an object, though conditions are
// evaluated only up to the first that fails.
std::string DescribeRuleEvaluation(DataRecord& record, const Rule* rule,
                                   const RuleEvaluator& evaluator, bool dominant_procedure,
                                   const ListNameOf& list_name) {
  if (rule == nullptr) return "[]";
  // Must stay a named variable: it then lasts until the function returns and spans every
  // evaluation below, whereas an unnamed temporary would end on this line.
  const ResolvedCodes::ReadOnlyScope read_only(record.resolved);
  rapidjson::StringBuffer buffer;
  Writer writer(buffer);
  writer.StartArray();
  bool tried = true;
  for (const RuleCondition& condition : rule->conditions) {
    const std::string list = ListText(condition, list_name);
    writer.StartObject();
    writer.Key("Type");
    Str(writer, RuleTypeName(condition.type));
    writer.Key("Item");
    Str(writer, condition.item());
    writer.Key("First");
    writer.Int(condition.first);
    writer.Key("Last");
    writer.Int(condition.last);
    writer.Key("List");
    // Null means that the condition has no list, and an empty string that the list has no known
    // name; the placeholders of ListText go into the sentences only.
    if (condition.list == nullptr) {
      writer.Null();
    } else {
      Str(writer, list_name ? list_name(condition.list) : std::string_view());
    }
    writer.Key("Threshold");
    writer.Int(condition.threshold);
    writer.Key("Text");
    Str(writer, DefineCondition(condition, list_name));
    writer.Key("Held");
    // Conditions after a failed one are defined but not evaluated, so they carry no "Because" or
    // "Evidence". If the second of three fails, "Held" reads true, false, null. The object has to
    // be closed before continuing, or the JSON would be left unbalanced.
    if (!tried) {
      writer.Null();
      writer.EndObject();
      continue;
    }
    // The evaluator's answer first, so that the record is read exactly as grouping reads it.
    const bool held = evaluator.ConditionHolds(record, condition, dominant_procedure);
    writer.Bool(held);
    const Evidence evidence = Examine(record, condition, evaluator, dominant_procedure, list);
    writer.Key("Because");
    Str(writer, evidence.because);
    writer.Key("Evidence");
    WriteEvidence(writer, evidence);
    writer.EndObject();
    // Once this is false no later condition is evaluated, so it stays false to the end of the
    // rule.
    tried = held;
  }
  writer.EndArray();
  return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace velmar
