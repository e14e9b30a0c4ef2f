/*
 * Builds a JSON account of how a request's records change, in one pass over a single output
 * buffer. Attaching copies what each record holds; later calls append events as they happen, and
 * checkpoints compare the records with those copies to add writes and errors that were not
 * reported directly. Events nest in an entry per handled record, and in the stages running within
 * it. A lookup stays open across several calls while its gates and entries are added, until a
 * choice or another event ends it. Finishing reports the last differences, closes what is open,
 * collects the HRG descriptions and detaches the records; events reported after that are ignored.
 */
#include "record/trace.h"

#include <deque>
#include <map>
#include <unordered_map>
#include <vector>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "refdata/reference_data.h"
#include "refdata/rule.h"
#include "refdata/trigger_map.h"

namespace velmar {
namespace {

// What the trace last saw of one record, to find the changes nobody reported.
struct RecordState {
  DataRecord* record = nullptr;  // not owned; valid until Finish()
  std::string label;             // "spell", "episode 3"; the "Target" of foreign events
  bool spell = false;
  std::size_t index = 0;         // episodes only
  // These three copies are the baseline for Checkpoint. Write and Error update them too, so that a
  // change reported directly is not found a second time.
  DataItemMap items;
  DataListMap lists;
  std::vector<GroupingError> errors;
};

// Position in the error list takes no part, so an error that merely moved counts as unchanged.
bool SameError(const GroupingError& a, const GroupingError& b) {
  return a.code == b.code && a.section == b.section && a.field == b.field &&
         a.value == b.value && a.index == b.index;
}

}  // namespace

// The open flags and `stages` mirror the JSON containers the writer has open, from the outside in:
// array, entry, stages, lookup, gate group. Code that closes one must close those inside it first,
// or the brackets would pair wrongly.
struct Trace::State {
  const ReferenceData* data = nullptr;  // not owned; may be null
  std::unordered_map<const CodeList*, std::string_view> list_names;  // built on first use
  bool list_names_built = false;
  // Holds pointers to the texts, not copies, so the reference data's descriptions must stay valid
  // until Finish writes them out.
  std::map<std::string, const char*, std::less<>> descriptions;  // HRG to its text
  std::string descriptions_text = "{}";

  rapidjson::StringBuffer buffer;
  // Initialized from `buffer`, which therefore has to be declared before it.
  rapidjson::Writer<rapidjson::StringBuffer> writer{buffer};
  std::deque<RecordState> records;  // a deque: `current` survives additions
  RecordState* current = nullptr;   // the record of the open entry
  bool array_open = false;
  bool finished = false;
  bool entry_open = false;
  bool lookup_open = false;
  bool group_open = false;            // a gate group's "Entries" array is open
  std::vector<std::string> stages;    // names of the open stages, innermost last

  // The length is passed along, so the view need not end in a null character; the writer escapes
  // the text into the buffer at once and keeps no pointer to it.
  void Str(std::string_view text) {
    writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
  }
  void Key(std::string_view name) {
    writer.Key(name.data(), static_cast<rapidjson::SizeType>(name.size()));
  }
  void Member(std::string_view name, std::string_view value) {
    Key(name);
    Str(value);
  }
  void Strings(const std::vector<std::string>& values) {
    writer.StartArray();
    for (const std::string& value : values) Str(value);
    writer.EndArray();
  }

  // Remembers the description of `value` when it is a described HRG.
  void Describe(std::string_view value) {
    // Only values with a description are remembered; a value without one is looked up again each
    // time it is seen.
    if (data == nullptr || value.empty() || descriptions.find(value) != descriptions.end()) return;
    if (const char* text = data->FindHrgDescription(value)) descriptions.emplace(value, text);
  }

  // Returns the state by reference, and the deque keeps that reference good when more records are
  // added. A new state starts from the record as it is now, so changes made before this call are
  // not reported.
  RecordState& Find(const DataRecord& record) {
    for (RecordState& state : records) {
      if (state.record == &record) return state;
    }
    // A record the request did not bring: seen from now on.
    RecordState& state = records.emplace_back();
    // The trace reads through this pointer, but Finish also resets the record's `trace` member,
    // which needs a non-const record.
    state.record = const_cast<DataRecord*>(&record);
    state.label = "record";
    state.items = record.items;
    state.lists = record.lists;
    state.errors = record.errors;
    return state;
  }

  void EnsureArray() {
    if (array_open || finished) return;
    writer.StartArray();
    array_open = true;
  }

  void CloseGroup() {
    if (!group_open) return;
    writer.EndArray();
    writer.EndObject();
    group_open = false;
  }

  // Ends the lookup with its result: first the gate group, then the "Groups" array, then "Chosen"
  // and the object. Does nothing when no lookup is open, so callers need not check.
  void CloseLookup(const TriggerEntry* chosen) {
    if (!lookup_open) return;
    CloseGroup();
    writer.EndArray();
    Key("Chosen");
    if (chosen == nullptr) {
      writer.Null();
    } else {
      writer.StartObject();
      Member("HRG", chosen->hrg);
      Member("SecondCode", chosen->second_code);
      writer.EndObject();
      Describe(chosen->hrg);
    }
    writer.EndObject();
    lookup_open = false;
  }

  void CloseEntry() {
    // A lookup is the innermost container and has to end before the stages around it.
    CloseLookup(nullptr);
    if (!entry_open) return;
    // Each open stage is an object holding an "Events" array, so it takes two closings, innermost
    // stage first. Emptying `stages` lets a later EndStage see that its stage is gone.
    for (; !stages.empty(); stages.pop_back()) {
      writer.EndArray();
      writer.EndObject();
    }
    writer.EndArray();
    writer.EndObject();
    entry_open = false;
    current = nullptr;
  }

  void OpenEntry(RecordState& state) {
    EnsureArray();
    CloseEntry();
    writer.StartObject();
    // The label tells apart a record added by Find, which has no index. Episode 3 gives "episode"
    // with "Index" 3; an added record gives "record" and no index.
    Member("Record", state.spell ? "spell" : state.label == "record" ? "record" : "episode");
    if (!state.spell && state.label != "record") {
      Key("Index");
      writer.Uint64(state.index);
    }
    if (const std::string* id = state.record->FindItem("Id")) Member("Id", *id);
    Key("Events");
    writer.StartArray();
    entry_open = true;
    // Set after CloseEntry, which clears it.
    current = &state;
  }

  // Readies the writer for one event about `state`'s record and starts its object.
  void StartEvent(RecordState& state, std::string_view kind) {
    // An event cannot sit inside a lookup's "Groups" array, so a lookup still open ends here with
    // a null "Chosen".
    CloseLookup(nullptr);
    // With no entry open, the event's own record gets one; "Target" is then left out, as the event
    // is about the entry's record.
    if (!entry_open) OpenEntry(state);
    writer.StartObject();
    Member("Event", kind);
    if (&state != current) Member("Target", state.label);
  }

  void WriteError(RecordState& state, std::string_view kind, const GroupingError& error,
                  std::string_view list) {
    StartEvent(state, kind);
    Member("Field", error.field);
    // For kMsgOwnText the value is the message itself, so it goes to "Message" and "Value" is left
    // empty.
    Member("Value", error.code == kMsgOwnText ? std::string_view() : error.value);
    Member("Index", error.index);
    Member("Message", error.code == kMsgOwnText ? std::string_view(error.value)
                                                : MessageText(error.code));
    Member("Section", SectionText(error.section));
    if (!stages.empty()) Member("Step", stages.back());
    if (!list.empty()) Member("List", list);
    writer.EndObject();
  }

  // Reports what changed in `state`'s record since it was last seen, as writes and errors
  // of the innermost stage running, and remembers the record as it is now.
  void Checkpoint(RecordState& state) {
    if (finished || state.record == nullptr) return;
    const DataRecord& record = *state.record;
    bool changed = false;

    // Old and current items are walked side by side, which relies on both maps iterating in
    // ascending name order.
    auto old_item = state.items.begin();
    // A single-valued item the record no longer holds.
    const auto Erased = [&](const DataItemMap::value_type& item) {
      StartEvent(state, "Write");
      Member("Item", item.first);
      Member("Op", "erase");
      Member("Old", item.second);
      Key("New");
      writer.Null();
      writer.EndObject();
      changed = true;
    };
    // With old items A, B, D and current items A (changed) and C: A is set with its old value, B
    // is erased on reaching C, C is set with a null "Old", and D is erased after the loop.
    for (const auto& [name, value] : record.items) {
      for (; old_item != state.items.end() && old_item->first < name; ++old_item) {
        Erased(*old_item);
      }
      const bool known = old_item != state.items.end() && old_item->first == name;
      if (known && old_item->second == value) {
        ++old_item;
        continue;
      }
      // Marked before the test below, so that an item created empty still enters the copy; a later
      // value for it then shows an empty "Old" instead of null.
      changed = true;
      // An item created empty by reading it is not a write.
      if (!known && value.empty()) continue;
      StartEvent(state, "Write");
      Member("Item", name);
      Member("Op", "set");
      Key("Old");
      if (known) {
        Str(old_item->second);
        ++old_item;
      } else {
        writer.Null();
      }
      Member("New", value);
      writer.EndObject();
    }
    for (; old_item != state.items.end(); ++old_item) Erased(*old_item);
    // Copied only after the walk, since `old_item` points into the old map, and only on a
    // difference, which spares unchanged records the copy.
    if (changed) state.items = record.items;

    changed = false;
    auto old_list = state.lists.begin();
    for (const auto& [name, values] : record.lists) {
      // A list that is gone leaves the copy without an event, unlike a single-valued item.
      for (; old_list != state.lists.end() && old_list->first < name; ++old_list) {
        changed = true;
      }
      const bool known = old_list != state.lists.end() && old_list->first == name;
      if (known && old_list->second == values) {
        ++old_list;
        continue;
      }
      changed = true;
      if (!known && values.empty()) continue;
      StartEvent(state, "Write");
      Member("Item", name);
      Member("Op", "set");
      Key("Old");
      if (known) {
        Strings(old_list->second);
        ++old_list;
      } else {
        writer.Null();
      }
      Key("New");
      Strings(values);
      writer.EndObject();
    }
    if (old_list != state.lists.end()) changed = true;
    if (changed) state.lists = record.lists;

    // Errors are matched as multisets: those not seen before are new, those gone were
    // removed.
    std::vector<bool> matched(state.errors.size(), false);
    std::vector<const GroupingError*> added;
    for (const GroupingError& error : record.errors) {
      bool found = false;
      for (std::size_t i = 0; i < state.errors.size(); ++i) {
        if (!matched[i] && SameError(state.errors[i], error)) {
          matched[i] = true;
          found = true;
          break;
        }
      }
      if (!found) added.push_back(&error);
    }
    bool errors_changed = !added.empty();
    for (std::size_t i = 0; i < state.errors.size(); ++i) {
      if (matched[i]) continue;
      WriteError(state, "ErrorRemoved", state.errors[i], {});
      errors_changed = true;
    }
    for (const GroupingError* error : added) WriteError(state, "Error", *error, {});
    if (errors_changed) state.errors = record.errors;
  }

  void CheckpointAll() {
    // The current record goes first. With no entry open, the first record found changed opens an
    // entry for itself.
    if (current != nullptr) Checkpoint(*current);
    for (RecordState& state : records) {
      if (&state != current) Checkpoint(state);
    }
  }

  // The record being handled and `state`'s, once each.
  void CheckpointAround(RecordState& state) {
    // May open an entry for `state` when none is open, which makes it current; the test below then
    // skips a second pass. Other records wait for CheckpointAll.
    Checkpoint(state);
    if (current != nullptr && current != &state) Checkpoint(*current);
  }
};

Trace::Trace(const ReferenceData* data) : state_(std::make_unique<State>()) { state_->data = data; }
// Defined here, where State is complete, as destroying the unique_ptr requires.
Trace::~Trace() = default;

// Keeps the addresses of the spell and its episodes, so they must stay in place until Finish.
// Values already present become the baseline and are not reported as writes.
void Trace::Attach(SpellData& spell) {
  State& s = *state_;
  auto add = [&s, this](DataRecord& record, bool is_spell, std::size_t index) {
    record.trace = this;
    RecordState& state = s.records.emplace_back();
    state.record = &record;
    state.spell = is_spell;
    state.index = index;
    state.label = is_spell ? std::string("spell") : "episode " + std::to_string(index);
    state.items = record.items;
    state.lists = record.lists;
    state.errors = record.errors;
  };
  add(spell.spell, true, 0);
  for (std::size_t i = 0; i < spell.episodes.size(); ++i) add(spell.episodes[i], false, i);
  s.EnsureArray();
}

void Trace::Finish() {
  State& s = *state_;
  if (s.finished) return;
  s.EnsureArray();
  // Must come before CloseEntry, so that the last changes land in the entry and stages still open.
  // A trace without events or changes ends as an empty array.
  s.CheckpointAll();
  s.CloseEntry();
  s.writer.EndArray();
  for (RecordState& state : s.records) {
    if (state.record == nullptr) continue;
    // What the records hold at the end is what the response gives: every HRG of it.
    for (const auto& item : state.record->items) s.Describe(item.second);
    for (const auto& list : state.record->lists) {
      for (const std::string& value : list.second) s.Describe(value);
    }
    // From here on the record no longer points at this trace, and the trace no longer reads the
    // record.
    state.record->trace = nullptr;
    state.record = nullptr;
  }
  rapidjson::StringBuffer text;
  rapidjson::Writer<rapidjson::StringBuffer> writer(text);
  writer.StartObject();
  for (const auto& [hrg, description] : s.descriptions) {
    writer.Key(hrg.data(), static_cast<rapidjson::SizeType>(hrg.size()));
    writer.String(description);
  }
  writer.EndObject();
  s.descriptions_text.assign(text.GetString(), text.GetSize());
  s.finished = true;
}

// An empty object until Finish, which replaces the string; take the view after that.
std::string_view Trace::Descriptions() const { return state_->descriptions_text; }

std::string_view Trace::ListName(const CodeList* list) {
  State& s = *state_;
  if (s.data == nullptr || list == nullptr) return {};
  if (!s.list_names_built) {
    // Lists are known by address, so a list with equal contents that is not one of the reference
    // data's own gets an empty name. The names are views into that data.
    for (const auto& [name, entry] : s.data->lists()) s.list_names.emplace(&entry, name);
    s.list_names_built = true;
  }
  const auto found = s.list_names.find(list);
  return found == s.list_names.end() ? std::string_view() : found->second;
}

void Trace::Choice(const DataRecord& record, std::span<const Candidate> candidates,
                   std::string_view chosen, std::string_view rule, std::string_view reason) {
  State& s = *state_;
  if (s.finished) return;
  RecordState& state = s.Find(record);
  s.StartEvent(state, "Choice");
  s.Key("Candidates");
  s.writer.StartArray();
  for (const Candidate& candidate : candidates) {
    s.writer.StartObject();
    s.Member("Item", candidate.item);
    s.Key("HRG");
    if (candidate.hrg != nullptr) {
      s.Str(*candidate.hrg);
      s.Describe(*candidate.hrg);
    } else {
      s.writer.Null();
    }
    s.Member("Flag", candidate.flag);
    s.writer.EndObject();
  }
  s.writer.EndArray();
  s.Key("Chosen");
  if (chosen.empty()) {
    s.writer.Null();
  } else {
    s.Str(chosen);
  }
  s.Member("Rule", rule);
  s.Member("Reason", reason);
  s.writer.EndObject();
}

// Well-formed JSON only after Finish; before that, containers are still open and further events
// may move the buffer.
std::string_view Trace::Text() const {
  return std::string_view(state_->buffer.GetString(), state_->buffer.GetSize());
}

void Trace::BeginRecord(DataRecord& record) {
  State& s = *state_;
  if (s.finished) return;
  RecordState& state = s.Find(record);
  // Runs before the new entry opens, so that pending changes are written ahead of it and not as
  // part of it.
  s.CheckpointAll();
  s.OpenEntry(state);
}

void Trace::BeginStage(DataRecord& record, std::string_view name) {
  State& s = *state_;
  if (s.finished) return;
  RecordState& state = s.Find(record);
  // Changes made before the stage began are written outside it, under the enclosing stage if there
  // is one.
  s.CheckpointAround(state);
  s.StartEvent(state, "Stage");
  s.Member("Name", name);
  s.Key("Events");
  s.writer.StartArray();
  s.stages.emplace_back(name);
}

void Trace::EndStage(DataRecord& record) {
  State& s = *state_;
  if (s.finished) return;
  RecordState& state = s.Find(record);
  s.CloseLookup(nullptr);
  // Runs while the stage is still open, so that what it changed is written among its events with
  // its name as "Step".
  s.CheckpointAround(state);
  // A stage that outlived its entry was closed with it.
  if (s.stages.empty()) return;
  s.CloseLookup(nullptr);
  s.writer.EndArray();
  s.writer.EndObject();
  s.stages.pop_back();
}

void Trace::Lookup(const DataRecord& record, std::string_view stage, std::string_view field,
                   std::string_view value, std::int64_t position, bool found) {
  State& s = *state_;
  if (s.finished) return;
  RecordState& state = s.Find(record);
  s.StartEvent(state, "Lookup");
  s.Member("Stage", stage);
  s.Member("Field", field);
  s.Member("Value", value);
  // A negative position means there is none, and the member is left out.
  if (position >= 0) {
    s.Key("Position");
    s.writer.Int64(position);
  }
  s.Key("Found");
  s.writer.Bool(found);
  s.Key("Groups");
  s.writer.StartArray();
  // The object and its "Groups" array stay open for Gate and Entry, until Chosen or the next event
  // closes them.
  s.lookup_open = true;
}

void Trace::BeginMatch(const DataRecord& record) {
  State& s = *state_;
  // After a Lookup call this does nothing, and the groups go into the lookup already open.
  if (s.finished || s.lookup_open) return;
  // A search nobody announced: shown without its trigger.
  RecordState& state = s.Find(record);
  s.StartEvent(state, "Lookup");
  s.Key("Found");
  s.writer.Bool(true);
  s.Key("Groups");
  s.writer.StartArray();
  s.lookup_open = true;
}

void Trace::Gate(const Rule* gate, bool held, std::string_view conditions) {
  State& s = *state_;
  // No test of `finished` is needed: Finish closes the lookup and nothing opens one afterwards.
  if (!s.lookup_open) return;
  s.CloseGroup();
  s.writer.StartObject();
  s.Key("Gate");
  if (gate != nullptr) {
    s.Str(gate->name);
  } else {
    s.writer.Null();
  }
  s.Key("Held");
  s.writer.Bool(held);
  if (!conditions.empty()) {
    s.Key("GateConditions");
    // RawValue copies the text unchecked and unescaped, so `conditions` must already be a
    // well-formed JSON array.
    s.writer.RawValue(conditions.data(), conditions.size(), rapidjson::kArrayType);
  }
  // A gate that did not hold has no "Entries", and its object is complete here; `group_open` stays
  // false.
  if (!held) {
    s.writer.EndObject();
    return;
  }
  s.Key("Entries");
  s.writer.StartArray();
  s.group_open = true;
}

void Trace::Entry(const TriggerEntry& entry, bool held, std::string_view conditions) {
  State& s = *state_;
  if (!s.lookup_open) return;
  // The group opened here stays open, so the entries that follow share it until a Gate call or the
  // end of the lookup.
  if (!s.group_open) {
    // Entries without a gate (the combination table).
    s.writer.StartObject();
    s.Key("Gate");
    s.writer.Null();
    s.Key("Held");
    s.writer.Bool(true);
    s.Key("Entries");
    s.writer.StartArray();
    s.group_open = true;
  }
  s.writer.StartObject();
  s.Key("Rule");
  if (entry.rule != nullptr) {
    s.Str(entry.rule->name);
  } else {
    s.writer.Null();
  }
  s.Member("HRG", entry.hrg);
  s.Key("Held");
  s.writer.Bool(held);
  if (!conditions.empty()) {
    s.Key("Conditions");
    s.writer.RawValue(conditions.data(), conditions.size(), rapidjson::kArrayType);
  }
  s.writer.EndObject();
  s.Describe(entry.hrg);
}

void Trace::Chosen(const TriggerEntry* entry) { state_->CloseLookup(entry); }

void Trace::Write(const DataRecord& record, std::string_view item, WriteOp op,
                  const std::string* old, std::string_view value) {
  State& s = *state_;
  if (s.finished) return;
  RecordState& state = s.Find(record);
  s.StartEvent(state, "Write");
  s.Member("Item", item);
  s.Member("Op", op == WriteOp::kSet ? "set" : "insert");
  s.Key("Old");
  if (old != nullptr) {
    s.Str(*old);
  } else {
    s.writer.Null();
  }
  s.Member("New", value);
  s.writer.EndObject();
  // Brings the copy in line with the reported value. If the record holds something else at the
  // next checkpoint, that difference is reported as a further write.
  auto it = state.items.find(item);
  if (it == state.items.end()) {
    state.items.emplace(std::string(item), std::string(value));
  } else {
    it->second.assign(value);
  }
}

void Trace::Error(const DataRecord& record, const GroupingError& error, std::string_view list) {
  State& s = *state_;
  if (s.finished) return;
  RecordState& state = s.Find(record);
  s.WriteError(state, "Error", error, list);
  // Pairs with the record's own copy of the error at the next checkpoint; its place in the list
  // does not matter.
  state.errors.push_back(error);
}

}  // namespace velmar
