/*
 * Blanks one code at a time in the parsed request, has each variant grouped through the Regroup
 * callback and records what differs from the request's own answer. FindRequestImpact picks the
 * method by the request's group and hands over to FindImpact, which reads the request, the places
 * of its codes and the own answer before it loops over the places. The small readers at the top
 * turn loosely shaped JSON into plain values, so a missing or mistyped member reads as empty. The
 * loop edits one shared document in place, so each variant must be undone before the next is made.
 */
#include "host/code_impact.h"

#include <algorithm>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "host/json_text.h"

namespace velmar::host {
namespace {

using rapidjson::Value;

constexpr char kFlagItem[] = "GroupingMethodFlag";

// The view points into the document that owns `object` and must not outlive it. A missing member
// and one that is not a string both give an empty view, so callers cannot tell the two apart.
std::string_view Text(const Value& object, const char* name) {
  const auto found = object.FindMember(name);
  if (found == object.MemberEnd() || !found->value.IsString()) return {};
  return {found->value.GetString(), found->value.GetStringLength()};
}

// A value that is no object gives the default result: empty texts and valid false. `Success` has
// to be the JSON boolean true; the string "true" leaves the record invalid. The texts are copied,
// so the result may outlive the answer it was read from.
RecordResult ResultOf(const Value& record) {
  RecordResult result;
  if (!record.IsObject()) return result;
  result.hrg = Text(record, "HRG");
  result.flag = Text(record, kFlagItem);
  const auto success = record.FindMember("Success");
  result.valid = success != record.MemberEnd() && success->value.IsBool() && success->value.GetBool();
  return result;
}

bool Writes(const std::vector<SchemaField>& fields, std::string_view name) {
  return std::any_of(fields.begin(), fields.end(), [&](const SchemaField& field) { return field.name == name; });
}

// The error objects of a record, each as the members that tell one error from another.
struct ErrorKey {
  std::string field, message, value, index;
  bool operator==(const ErrorKey&) const = default;
};

// Entries that are no objects are skipped, and a record without an `Errors` array has no errors. A
// member an error lacks becomes an empty string, so two errors that both lack it can still compare
// equal.
std::vector<ErrorKey> ErrorsOf(const Value& record) {
  std::vector<ErrorKey> errors;
  if (!record.IsObject()) return errors;
  const auto found = record.FindMember("Errors");
  if (found == record.MemberEnd() || !found->value.IsArray()) return errors;
  for (const Value& error : found->value.GetArray()) {
    if (!error.IsObject()) continue;
    errors.push_back({std::string(Text(error, "Field")), std::string(Text(error, "Message")),
                      std::string(Text(error, "Value")), std::string(Text(error, "Index"))});
  }
  return errors;
}

// Reads a plain decimal index: "12" goes 1, then 1 * 10 + 2 = 12, while "", "-1" and "1a" give
// nullopt. Fifteen digits at most keep the value below 10^15, which a 64-bit size_t holds without
// overflow.
std::optional<std::size_t> IndexOf(std::string_view text) {
  if (text.empty() || text.size() > 15) return std::nullopt;
  std::size_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  return value;
}

// Appends to `out` the errors of `after` that `before` does not hold (as many times over as
// they are more often there).
void NewErrors(const Value& before, const Value& after, std::optional<std::size_t> episode,
               std::vector<ImpactError>& out) {
  // Each match uses up one old error, so repeats are counted: with an error once before and three
  // times after, the first is paired off and two are reported as new. Errors that went away are
  // not reported.
  std::vector<ErrorKey> old = ErrorsOf(before);
  for (ErrorKey& error : ErrorsOf(after)) {
    const auto same = std::find(old.begin(), old.end(), error);
    if (same != old.end()) {
      old.erase(same);
      continue;
    }
    out.push_back({episode, std::move(error.field), std::move(error.message), std::move(error.value),
                   IndexOf(error.index)});
  }
}

// The episodes of an answer, when it answers `count` of them.
const Value* AnsweredEpisodes(const Value& answer, std::size_t count) {
  // A different number of episodes gives nullptr, so a caller that gets a pointer may index it
  // with any episode number of the request.
  if (!answer.IsObject()) return nullptr;
  const auto found = answer.FindMember("Episodes");
  if (found == answer.MemberEnd() || !found->value.IsArray() || found->value.Size() != count) return nullptr;
  return &found->value;
}

// Why an answer answers no episodes, in a phrase: the library's own errors when it gave any
// (an unknown method, a spell without episodes).
std::string Unanswered(const Value& answer) {
  std::string errors;
  for (const ErrorKey& error : ErrorsOf(answer)) {
    if (!errors.empty()) errors += "; ";
    errors += error.field + ": " + error.message;
  }
  return errors.empty() ? "the answer does not answer each episode of the request"
                        : "the answer does not answer each episode of the request (" + errors + ")";
}

// A code in the request's document: its list stays at its address while the variants are
// made, since only the list's contents are swapped.
struct CodePlace {
  std::size_t episode;
  // Points into SpellImpact::lists, which must not change while the places are in use.
  const std::string* item;
  Value* list;
  rapidjson::SizeType index;
};

}  // namespace

std::size_t SpellImpact::changed_count() const {
  return static_cast<std::size_t>(std::count_if(codes.begin(), codes.end(), [](const CodeImpact& code) {
    return code.changed();
  }));
}

std::vector<std::string> CodedLists(const MethodSchema& method) {
  std::vector<std::string> lists;
  for (const SchemaField& field : method.input_episode_fields) {
    if (field.is_list) lists.push_back(field.name);
  }
  return lists;
}

SpellImpact FindImpact(const MethodSchema& method, std::string_view request, std::string_view response,
                       std::size_t limit, const Regroup& regroup) {
  SpellImpact impact;
  impact.lists = CodedLists(method);
  impact.limit = limit;
  impact.spell_compared = !method.hide_spell_output;
  impact.has_flag = Writes(method.output_episode_fields, kFlagItem);

  rapidjson::Document document;
  // The shape check has to come before document["Spell"], since RapidJSON's operator[] asserts
  // that the member is there.
  if (!ParseJson(request, document) || !IsRequestShape(document)) {
    impact.reason = "the request is not a request";
    return impact;
  }
  Value& spell = document["Spell"];
  const auto episodes_member = spell.FindMember("Episodes");
  if (episodes_member == spell.MemberEnd() || !episodes_member->value.IsArray() ||
      episodes_member->value.Empty()) {
    impact.reason = "the request has no episodes";
    return impact;
  }
  Value& episodes = episodes_member->value;
  const std::size_t episode_count = episodes.Size();

  // The codes: the non-empty strings of each coded list, in order. A list item sent as a
  // single string is no list; the library does not read it as one either.
  std::vector<CodePlace> places;
  for (std::size_t e = 0; e < episode_count; ++e) {
    Value& episode = episodes[static_cast<rapidjson::SizeType>(e)];
    if (!episode.IsObject()) continue;
    for (const std::string& item : impact.lists) {
      const auto list = episode.FindMember(rapidjson::StringRef(item.data(), item.size()));
      if (list == episode.MemberEnd() || !list->value.IsArray()) continue;
      for (rapidjson::SizeType i = 0; i < list->value.Size(); ++i) {
        const Value& code = list->value[i];
        if (code.IsString() && code.GetStringLength() > 0) places.push_back({e, &item, &list->value, i});
      }
    }
  }
  impact.code_count = places.size();

  // Declared out here because `response` becomes a view of it and is read after the block that
  // fills it.
  std::string own;
  if (response.empty()) {
    std::string why;
    if (regroup(std::string(request), own, why) != Outcome::kAnswer) {
      impact.reason = "the request itself was not grouped: " + why;
      return impact;
    }
    response = own;
  }
  rapidjson::Document answer;
  if (!ParseJson(response, answer) || !answer.IsObject()) {
    impact.reason = "the answer is not a response";
    return impact;
  }
  const Value* answered = AnsweredEpisodes(answer, episode_count);
  if (answered == nullptr) {
    impact.reason = Unanswered(answer);
    return impact;
  }
  // Gives one entry per episode of the request, in order, so the comparisons below can use one
  // index for both answers.
  for (const Value& episode : answered->GetArray()) {
    impact.episodes.push_back(ResultOf(episode));
    impact.episode_ids.emplace_back(episode.IsObject() ? Text(episode, "Id") : std::string_view());
  }
  impact.spell = ResultOf(answer);
  // Checked after the own results are read, so a request over the limit still reports what its
  // episodes and spell came to. A request with exactly `limit` codes is computed.
  if (places.size() > limit) {
    impact.reason = std::to_string(places.size()) + " codes, each a regrouping of the whole request: over the limit of " +
                    std::to_string(limit) + " regroupings";
    return impact;
  }
  impact.computed = true;

  // Each variant is the request with one list swapped for a copy without the code, written
  // out, and the list swapped back.
  rapidjson::StringBuffer buffer;
  std::string variant_text;
  std::string variant_response;
  rapidjson::Document scratch;
  for (const CodePlace& place : places) {
    CodeImpact code;
    code.episode = place.episode;
    code.item = *place.item;
    code.index = place.index;
    Value& list = *place.list;
    code.code.assign(list[place.index].GetString(), list[place.index].GetStringLength());
    // Releases the previous variant's copy. This relies on the list having been swapped back in
    // that turn, so that nothing in `document` points into `scratch` any more.
    scratch.GetAllocator().Clear();
    Value without(list, scratch.GetAllocator());
    // From ["S720", "", "I10"], blanking index 2 leaves two blanks at the end; both are dropped
    // and ["S720"] is sent. Blanking index 0 sends ["", "", "I10"], as the last code stops the
    // loop at once.
    without[place.index].SetString("", 0);
    while (!without.Empty() && without[without.Size() - 1].IsString() &&
           without[without.Size() - 1].GetStringLength() == 0) {
      without.PopBack();
    }
    list.Swap(without);
    buffer.Clear();
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    WriteJson(document, writer);
    // Must come before any `continue` below: the next variant starts from the full list, and
    // `places` holds indexes into that list.
    list.Swap(without);
    variant_text.assign(buffer.GetString(), buffer.GetSize());

    // Counts the variants; fetching the request's own answer is not included.
    ++impact.regroupings;
    std::string why;
    const Outcome outcome = regroup(variant_text, variant_response, why);
    if (outcome != Outcome::kAnswer) {
      // A response that was too large fails this code's comparison too, but is not counted against
      // the library.
      if (outcome == Outcome::kFailed) ++impact.library_failures;
      code.failure = outcome == Outcome::kTooLarge ? std::string(kResponseTooLarge) + ": " + why + " (--max-response-bytes)"
                                                   : std::string(kFailedInTheLibrary) + ": " + why;
      impact.codes.push_back(std::move(code));
      continue;
    }
    rapidjson::Document after;
    const Value* after_episodes = nullptr;
    if (!ParseJson(variant_response, after) || (after_episodes = AnsweredEpisodes(after, episode_count)) == nullptr) {
      code.failure = after.IsObject() ? Unanswered(after) : "the answer is not a response";
      impact.codes.push_back(std::move(code));
      continue;
    }
    // Results and errors are compared separately: an episode can gain an error while its HRG, flag
    // and validity stay the same, and then the code has new errors but changed() stays false.
    auto compare = [&](std::size_t e) {
      const RecordResult now = ResultOf((*after_episodes)[static_cast<rapidjson::SizeType>(e)]);
      if (!(now == impact.episodes[e])) code.changes.push_back({e, impact.episodes[e], now});
      NewErrors((*answered)[static_cast<rapidjson::SizeType>(e)], (*after_episodes)[static_cast<rapidjson::SizeType>(e)],
                e, code.new_errors);
    };
    compare(place.episode);
    for (std::size_t e = 0; e < episode_count; ++e) {
      if (e != place.episode) compare(e);
    }
    // With a hidden spell output, neither a spell change nor a spell error is recorded for the
    // code.
    if (impact.spell_compared) {
      const RecordResult now = ResultOf(after);
      if (!(now == impact.spell)) code.changes.push_back({std::nullopt, impact.spell, now});
      NewErrors(answer, after, std::nullopt, code.new_errors);
    }
    impact.codes.push_back(std::move(code));
  }
  return impact;
}

SpellImpact FindRequestImpact(const std::vector<MethodSchema>& methods, std::string_view request, std::size_t limit,
                              const Regroup& regroup) {
  SpellImpact none;
  none.limit = limit;
  if (methods.empty()) {
    none.reason = "the library gives no schema (CS_GetSchema), which names each method's lists of codes";
    return none;
  }
  // Parsed here for `Group` alone; FindImpact parses the text again into a document of its own,
  // which it edits. `group` is a view into this document and is read until the loop ends.
  rapidjson::Document document;
  ParseJson(request, document);
  const std::string_view group = document.IsObject() ? Text(document, "Group") : std::string_view();
  for (const MethodSchema& method : methods) {
    if (method.code == group) return FindImpact(method, request, {}, limit, regroup);
  }
  none.reason = "the library has no method \"" + std::string(group) + "\"";
  return none;
}

Regroup RegroupThrough(PluginHost& host) {
  return [&host](const std::string& request, std::string& response, std::string& why) {
    // The call must come first: IsEmptyAnswer looks at the text that Process has put into
    // `response`.
    const CallStatus status = host.Process(request.c_str(), response);
    return Judge(host, status, IsEmptyAnswer(response), why);
  };
}

}  // namespace velmar::host
