/*
 * Turns a computed SpellImpact into text for people and JSON for programs. ImpactLabels supplies
 * the user's names for codes and episodes through optional callbacks, and its methods hold the
 * fallbacks, so the formatters call those methods and not the callbacks. EffectText words one
 * code's changes; both ImpactCell and ImpactJson call it, which keeps the CSV cell and the
 * "Effect" member identical. AddMember works on text alone and splices a finished JSON value into
 * an existing object without parsing it.
 */
#include "host/impact_report.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace velmar::host {
namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// The length is passed explicitly because a string_view need not end in a null character.
void String(Writer& writer, std::string_view text) {
  writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

// One side of a change: the HRG, "(invalid)" where only this side is invalid, else the flag
// where the two sides' flags differ (a record that fails has the flag U: no news then).
std::string Side(const RecordResult& result, const RecordResult& other) {
  std::string text = result.hrg.empty() ? "(no HRG)" : result.hrg;
  // Flags are compared only when both sides have the same validity. If just the other side is
  // invalid, this side shows its bare HRG, as in "HT12A -> UZ01Z (invalid)".
  if (result.valid != other.valid) {
    if (!result.valid) text += " (invalid)";
  } else if (result.flag != other.flag) {
    text += " flag " + (result.flag.empty() ? std::string("none") : result.flag);
  }
  return text;
}

// Writes a complete object, so the caller must have written the key it belongs to, or be where a
// value is expected.
void Result(Writer& writer, const RecordResult& result, bool flag) {
  writer.StartObject();
  writer.Key("HRG");
  String(writer, result.hrg);
  if (flag) {
    writer.Key("Flag");
    String(writer, result.flag);
  }
  writer.Key("Valid");
  writer.Bool(result.valid);
  writer.EndObject();
}

// Writes members, not an object: the caller must already have one open. A spell gets no "Index".
void Record(Writer& writer, std::optional<std::size_t> episode) {
  writer.Key("Record");
  writer.String(episode ? "episode" : "spell");
  if (episode) {
    writer.Key("Index");
    writer.Uint64(*episode);
  }
}

}  // namespace

std::size_t ImpactLabels::Position(std::size_t episode, std::string_view item, std::size_t index) const {
  // Calling an empty std::function throws, so each of these methods tests its callback first.
  return position ? position(episode, item, index) : index + 1;
}

std::string ImpactLabels::Column(std::size_t episode, std::string_view item, std::size_t index) const {
  return column ? column(episode, item, index) : std::string();
}

std::optional<std::uint64_t> ImpactLabels::Row(std::size_t episode) const {
  return row ? row(episode) : std::nullopt;
}

std::string ImpactLabels::EpisodeName(std::size_t episode) const {
  const std::optional<std::uint64_t> number = Row(episode);
  // Without a row the episode number stays zero-based: the first episode is "episode 0".
  return number ? "row " + std::to_string(*number) : "episode " + std::to_string(episode);
}

std::string CodeName(const CodeImpact& code, const ImpactLabels& labels) {
  std::string column = labels.Column(code.episode, code.item, code.index);
  if (column.empty()) {
    column = code.item + "[" + std::to_string(labels.Position(code.episode, code.item, code.index)) + "]";
  }
  return column + " " + code.code;
}

std::string EffectText(const CodeImpact& code, const ImpactLabels& labels, std::size_t episodes) {
  // Failure is tested before the changes, so a code that could not be regrouped never reads as "no
  // change".
  if (!code.failure.empty()) return "not regrouped: " + code.failure;
  if (code.changes.empty()) return "no change";
  std::string text;
  for (const ImpactChange& change : code.changes) {
    // The spell of one episode comes to what its episode comes to: said once.
    if (!change.episode && episodes == 1 && code.changes.front().episode &&
        change.before == code.changes.front().before && change.after == code.changes.front().after) {
      // Skipping leaves no empty text: the first change belongs to an episode, so it was already
      // written when the spell's turn comes.
      continue;
    }
    if (!text.empty()) text += ", ";
    if (!change.episode) {
      text += "spell ";
    } else if (*change.episode != code.episode) {
      // The code's own episode gets no prefix, so an unnamed change in the text is always that of
      // the episode holding the code.
      text += labels.EpisodeName(*change.episode) + " ";
    }
    // Side is called twice with its arguments swapped, since each side is worded by how it differs
    // from the other.
    text += Side(change.before, change.after) + " -> " + Side(change.after, change.before);
  }
  return text;
}

std::string ErrorText(const ImpactError& error, const ImpactLabels& labels) {
  std::string text = error.episode ? std::string() : "spell: ";
  text += error.field;
  if (error.index) {
    // The labels need an episode to look up a position, so a spell error just counts from 1: index
    // 0 shows as "[1]".
    const std::size_t shown = error.episode ? labels.Position(*error.episode, error.field, *error.index) : *error.index + 1;
    text += "[" + std::to_string(shown) + "]";
  }
  text += ": " + error.message;
  if (!error.value.empty()) text += ": " + error.value;
  return text;
}

std::string ImpactCell(const SpellImpact& impact, std::size_t episode, const ImpactLabels& labels) {
  if (!impact.computed) return "not computed: " + impact.reason;
  std::string cell;
  for (const CodeImpact& code : impact.codes) {
    // A failed regrouping is kept even when it counts as unchanged, so the row shows that the
    // code's effect is unknown.
    if (code.episode != episode || (!code.changed() && code.failure.empty())) continue;
    if (!cell.empty()) cell += "; ";
    cell += CodeName(code, labels) + ": " + EffectText(code, labels, impact.episodes.size());
  }
  return cell;
}

std::string ImpactJson(const SpellImpact& impact, const ImpactLabels& labels) {
  rapidjson::StringBuffer buffer;
  Writer writer(buffer);
  writer.StartObject();
  writer.Key("Computed");
  writer.Bool(impact.computed);
  // Only "Reason" is added here; the members below are written in both cases, so a reader finds
  // the same outer keys.
  if (!impact.computed) {
    writer.Key("Reason");
    String(writer, impact.reason);
  }
  writer.Key("Lists");
  writer.StartArray();
  for (const std::string& list : impact.lists) String(writer, list);
  writer.EndArray();
  writer.Key("Codes");
  writer.Uint64(impact.code_count);
  writer.Key("Changed");
  writer.Uint64(impact.changed_count());
  writer.Key("Regroupings");
  writer.Uint64(impact.regroupings);
  writer.Key("Limit");
  writer.Uint64(impact.limit);
  writer.Key("Episodes");
  writer.StartArray();
  for (std::size_t e = 0; e < impact.episodes.size(); ++e) {
    writer.StartObject();
    writer.Key("Index");
    writer.Uint64(e);
    writer.Key("Id");
    // The ids may be fewer than the episodes; those beyond the end get an empty "Id".
    String(writer, e < impact.episode_ids.size() ? impact.episode_ids[e] : std::string());
    if (const std::optional<std::uint64_t> row = labels.Row(e)) {
      writer.Key("Row");
      writer.Uint64(*row);
    }
    writer.Key("HRG");
    String(writer, impact.episodes[e].hrg);
    if (impact.has_flag) {
      writer.Key("Flag");
      String(writer, impact.episodes[e].flag);
    }
    writer.Key("Valid");
    writer.Bool(impact.episodes[e].valid);
    writer.Key("Codes");
    writer.StartArray();
    for (const CodeImpact& code : impact.codes) {
      // The codes are one flat list for the whole spell, scanned again for each episode to nest
      // them while keeping their order.
      if (code.episode != e) continue;
      writer.StartObject();
      writer.Key("Item");
      String(writer, code.item);
      writer.Key("Index");
      // "Index" is the zero-based place in the list, while "Position" is the number the user
      // counts by; the two can differ by more than 1 when labels supply positions.
      writer.Uint64(code.index);
      writer.Key("Position");
      writer.Uint64(labels.Position(code.episode, code.item, code.index));
      if (const std::string column = labels.Column(code.episode, code.item, code.index); !column.empty()) {
        writer.Key("Column");
        String(writer, column);
      }
      writer.Key("Code");
      String(writer, code.code);
      writer.Key("Changed");
      writer.Bool(code.changed());
      if (!code.failure.empty()) {
        writer.Key("Error");
        String(writer, code.failure);
      }
      writer.Key("Changes");
      writer.StartArray();
      for (const ImpactChange& change : code.changes) {
        writer.StartObject();
        Record(writer, change.episode);
        writer.Key("Before");
        Result(writer, change.before, impact.has_flag);
        writer.Key("After");
        Result(writer, change.after, impact.has_flag);
        writer.EndObject();
      }
      writer.EndArray();
      writer.Key("NewErrors");
      writer.StartArray();
      for (const ImpactError& error : code.new_errors) {
        writer.StartObject();
        Record(writer, error.episode);
        writer.Key("Field");
        String(writer, error.field);
        writer.Key("Message");
        String(writer, error.message);
        writer.Key("Value");
        String(writer, error.value);
        if (error.index) {
          writer.Key("Position");
          // Same numbering as in ErrorText, so both name the same position.
          writer.Uint64(error.episode ? labels.Position(*error.episode, error.field, *error.index) : *error.index + 1);
        }
        writer.EndObject();
      }
      writer.EndArray();
      writer.Key("Effect");
      String(writer, EffectText(code, labels, impact.episodes.size()));
      writer.EndObject();
    }
    writer.EndArray();
    writer.EndObject();
  }
  writer.EndArray();
  if (impact.spell_compared && !impact.episodes.empty()) {
    writer.Key("Spell");
    Result(writer, impact.spell, impact.has_flag);
  }
  writer.EndObject();
  // Built from pointer and size, this is a copy that outlives the local buffer.
  return {buffer.GetString(), buffer.GetSize()};
}

// Finds the closing brace from the end and inserts in front of it, so whitespace after the brace
// survives. With name "n" and value 2, {"a":1} has its brace at offset 6 and becomes
// {"a":1,"n":2}.
bool AddMember(std::string& document, std::string_view name, std::string_view value) {
  const std::size_t last = document.find_last_not_of(" \t\r\n");
  if (last == std::string::npos || document[last] != '}') return false;
  // The search for the previous non-blank character starts at last - 1, which would wrap around if
  // last were 0.
  const std::size_t before = document.find_last_not_of(" \t\r\n", last == 0 ? 0 : last - 1);
  // An opening brace just before the closing one means no members yet, so no comma: { } counts as
  // empty, but {"a":{}} does not, as the character found there is the inner closing brace.
  const bool empty = last == 0 || before == std::string::npos || document[before] == '{';
  std::string member = empty ? "\"" : ",\"";
  member += name;
  member += "\":";
  member += value;
  document.insert(last, member);
  return true;
}

}  // namespace velmar::host
