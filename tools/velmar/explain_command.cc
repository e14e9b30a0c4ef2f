/*
 * Asks a grouping library to explain how it reached its answer and prints that as an indented tree
 * or as the library's own JSON. RunExplain checks the options, loads the library and opens the
 * input, then sends either one request per line or, for CSV, a single request that ExplainCsv
 * builds from the rows of one spell. Both routes end in PrintExplained, which judges the call,
 * adds the impact when asked and hands the parsed document to TreePrinter. The printer must have
 * its rows and error positions set before it prints. Exit status 2 means bad options or an unknown
 * method, 1 a failure while running.
 */
#include "explain_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "csv_grouping.h"
#include "csv_record_reader.h"
#include "host/code_impact.h"
#include "host/column_mapping.h"
#include "host/impact_report.h"
#include "host/json_text.h"
#include "host/library_answer.h"
#include "host/method_schema.h"
#include "host/plugin_host.h"
#include "host/spell_request.h"
#include "impact_tree.h"
#include "input_file.h"
#include "line_request.h"
#include "line_source.h"

namespace velmar::cli {
namespace {

using rapidjson::Value;

// ANSI styles, empty when the output is not a terminal.
struct Palette {
  // Empty strings instead of null pointers, so the printing code can join styles into its text
  // without asking whether colour is on.
  const char* bold = "";
  const char* dim = "";
  const char* red = "";
  const char* green = "";
  const char* yellow = "";
  const char* cyan = "";
  const char* reset = "";

  static Palette For(bool colour) {
    Palette p;
    if (!colour) return p;
    p.bold = "\x1b[1m";
    p.dim = "\x1b[2m";
    p.red = "\x1b[31m";
    p.green = "\x1b[32m";
    p.yellow = "\x1b[33m";
    p.cyan = "\x1b[36m";
    p.reset = "\x1b[0m";
    return p;
  }
};

// A missing member and one that is not a string both give an empty view. The view points into the
// parsed document and is valid only as long as that is; `object` must be a JSON object.
std::string_view Text(const Value& object, const char* name) {
  auto it = object.FindMember(name);
  if (it == object.MemberEnd() || !it->value.IsString()) return {};
  return std::string_view(it->value.GetString(), it->value.GetStringLength());
}

// True for a member whose value is null as well, so presence alone says nothing about the type.
bool Has(const Value& object, const char* name) { return object.HasMember(name); }

// A value as the tree shows it: a string in quotes, a list in brackets, an absent one as -.
std::string Shown(const Value& value) {
  if (value.IsNull()) return "-";
  if (value.IsString()) return "\"" + std::string(value.GetString(), value.GetStringLength()) + "\"";
  if (value.IsArray()) {
    std::string text = "[";
    // Items go through Shown again, so a list of "A" and null is shown as ["A", -] and lists may
    // be nested.
    for (rapidjson::SizeType i = 0; i < value.Size(); ++i) {
      if (i > 0) text += ", ";
      text += Shown(value[i]);
    }
    return text + "]";
  }
  // Numbers, booleans and objects have no form in the tree.
  return "?";
}

// The position an error of a list item shows, counted from 1 as the user counts the list's
// values (for a CSV extract, as its columns: Diagnosis 3 is DIAG_03): given the episode's
// index, the item and the library's index (from 0).
using ShownPosition = std::function<std::size_t(std::size_t episode, std::string_view field, std::size_t index)>;

// Walks one explain document at a time and writes it as indented lines. Rows and positions, once
// set, stay for the documents printed after; the episode and the descriptions are state of the
// walk, set on the way down and read by the helpers that build the text.
class TreePrinter {
 public:
  TreePrinter(std::FILE* out, const Palette& palette, bool all_writes)
      : out_(out), p_(palette), all_writes_(all_writes) {}

  // Error positions of episodes from `position`; without one, list positions plus 1.
  void set_position(ShownPosition position) { position_ = std::move(position); }
  // The rows of a CSV extract the episodes came from, in episode order, named beside them.
  void set_rows(std::vector<std::uint64_t> rows) { rows_ = std::move(rows); }

  // `document` must have a "Response" and an array "Trace", which PrintExplained checks
  // beforehand. The descriptions are looked up first because Outcome needs them for the records,
  // and are set to null when absent so that none are carried over from the document before.
  void Document(const Value& document) {
    descriptions_ = document.HasMember("HRGDescriptions") && document["HRGDescriptions"].IsObject()
                        ? &document["HRGDescriptions"]
                        : nullptr;
    const Value& response = document["Response"];
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    host::WriteJson(response, writer);
    std::fprintf(out_, "%sResponse%s %s\n", p_.bold, p_.reset, buffer.GetString());
    const Value& trace = document["Trace"];
    for (const Value& record : trace.GetArray()) Record(record, response);
  }

 private:
  void Line(int depth, const std::string& text) {
    // The width applies to an empty string, so it yields just the indent: depth 3 gives six
    // spaces, depth 0 none.
    std::fprintf(out_, "%*s%s\n", depth * 2, "", text.c_str());
  }

  void Record(const Value& record, const Value& response) {
    // Set before anything else is printed: the row number below and ShownIndex further down the
    // tree both depend on it. A record that is not an episode clears it, so its errors are not
    // placed by the columns of the previous episode.
    episode_ = Text(record, "Record") == "episode" && Has(record, "Index") && record["Index"].IsUint()
                   ? std::optional<std::size_t>(record["Index"].GetUint())
                   : std::nullopt;
    std::string head = std::string(p_.bold) + std::string(Text(record, "Record"));
    if (Has(record, "Index")) head += " " + std::to_string(record["Index"].GetUint());
    head += p_.reset;
    if (Has(record, "Id")) head += " Id " + Shown(record["Id"]);
    // The list of rows is empty for line input, and the size check then leaves the row out.
    if (episode_ && *episode_ < rows_.size()) head += " (row " + std::to_string(rows_[*episode_]) + ")";
    head += Outcome(record, response);
    Line(0, head);
    // The errors of an invalid record come between its head line and its events, one level in like
    // the events themselves.
    Invalid(record, response);
    Events(record["Events"], 1);
  }

  // The record's answer in the response, or null.
  static const Value* AnswerOf(const Value& record, const Value& response) {
    // A spell record is answered by the response as a whole, an episode by the item of "Episodes"
    // at its index. The result points into the response; an index past the end or an item that is
    // not an object gives null.
    if (Text(record, "Record") == "spell") return &response;
    if (!Has(record, "Index") || !record["Index"].IsUint() || !response.IsObject() || !response.HasMember("Episodes")) {
      return nullptr;
    }
    const Value& episodes = response["Episodes"];
    const rapidjson::SizeType index = record["Index"].GetUint();
    return episodes.IsArray() && index < episodes.Size() && episodes[index].IsObject() ? &episodes[index] : nullptr;
  }

  // A record that is not valid opens with its errors: they, not a rule, decided its HRG.
  void Invalid(const Value& record, const Value& response) {
    const Value* answer = AnswerOf(record, response);
    // Only an explicit false counts as not valid: an answer without "Success", or with one that is
    // not a boolean, prints nothing here.
    if (answer == nullptr || !answer->HasMember("Success") || !(*answer)["Success"].IsBool() ||
        (*answer)["Success"].GetBool()) {
      return;
    }
    const auto errors = answer->FindMember("Errors");
    // An absent, mistyped or empty list all count as no errors given, and the line then says so
    // instead of ending in a colon with nothing below it.
    const bool listed = errors != answer->MemberEnd() && errors->value.IsArray() && !errors->value.Empty();
    Line(1, std::string(p_.red) + "not valid" + p_.reset + (listed ? ":" : " (the response gives no errors)"));
    if (!listed) return;
    for (const Value& error : errors->value.GetArray()) {
      if (error.IsObject()) Line(2, ErrorText(error));
    }
  }

  // "Field "value" item N: message", N counted as the Errors column counts it.
  std::string ErrorText(const Value& error) const {
    // Value and item are left out when empty. Text reads the index as a string, so a numeric one
    // would not be shown. Without a position function, field F, value "X9" and index "2" give: F
    // "X9" item 3, then the message.
    std::string text(Text(error, "Field"));
    const std::string_view value = Text(error, "Value");
    if (!value.empty()) text += " \"" + std::string(value) + "\"";
    const std::string_view index = Text(error, "Index");
    if (!index.empty()) text += " item " + ShownIndex(Text(error, "Field"), index);
    return text + ": " + std::string(Text(error, "Message"));
  }

  // " (description)" of an HRG the document describes; empty otherwise.
  std::string Described(std::string_view hrg) const {
    if (descriptions_ == nullptr || hrg.empty()) return {};
    // StringRef takes the pointer and length as they are: nothing is copied and the view need not
    // end in a null byte.
    const auto found = descriptions_->FindMember(rapidjson::StringRef(hrg.data(), hrg.size()));
    if (found == descriptions_->MemberEnd() || !found->value.IsString()) return {};
    return std::string(" ") + p_.dim + "(" + found->value.GetString() + ")" + p_.reset;
  }

  // The record's result as the response gives it.
  std::string Outcome(const Value& record, const Value& response) {
    // Unlike AnswerOf, the pointer may be to something that is not an object here; the check after
    // the lookup turns that into an empty text.
    const Value* answer = nullptr;
    if (Text(record, "Record") == "spell") {
      answer = &response;
    } else if (Has(record, "Index") && response.HasMember("Episodes")) {
      const Value& episodes = response["Episodes"];
      const rapidjson::SizeType index = record["Index"].GetUint();
      if (episodes.IsArray() && index < episodes.Size()) answer = &episodes[index];
    }
    if (answer == nullptr || !answer->IsObject()) return {};
    std::string text;
    const std::string_view hrg = Text(*answer, "HRG");
    if (!hrg.empty()) {
      // The first letter alone chooses the colour: red for U, green for the rest.
      const bool error = hrg.front() == 'U';
      text += std::string(": HRG ") + (error ? p_.red : p_.green) + std::string(hrg) + p_.reset;
      const std::string_view flag = Text(*answer, "GroupingMethodFlag");
      if (!flag.empty()) text += " flag " + std::string(flag);
      text += Described(hrg);
    }
    // Independent of the HRG above: a failed answer without an HRG still gets its "(failed)".
    if (answer->HasMember("Success") && answer->operator[]("Success").IsBool()) {
      text += answer->operator[]("Success").GetBool() ? "" : std::string(" ") + p_.red + "(failed)" + p_.reset;
    }
    return text;
  }

  // Brings its own leading space, so callers append it to a line without asking whether the event
  // has a target.
  static std::string Target(const Value& event) {
    return Has(event, "Target") ? " [" + std::string(Text(event, "Target")) + "]" : std::string();
  }

  // Stages hold events of their own, printed one level deeper by the same method. An event of a
  // kind not named here prints nothing.
  void Events(const Value& events, int depth) {
    for (rapidjson::SizeType i = 0; i < events.Size(); ++i) {
      const Value& event = events[i];
      const std::string_view kind = Text(event, "Event");
      if (kind == "Stage") {
        Line(depth, std::string(p_.bold) + std::string(Text(event, "Name")) + p_.reset + Target(event));
        Events(event["Events"], depth + 1);
      } else if (kind == "Lookup") {
        // Lookups may use up several events and returns the index of the last one; the loop's
        // increment then moves past it. If events 4 to 6 are folded into one line, it returns 6
        // and the walk goes on at 7.
        i = Lookups(events, i, depth);
      } else if (kind == "Write") {
        Write(event, depth);
      } else if (kind == "Error" || kind == "ErrorRemoved") {
        Error(event, kind == "ErrorRemoved", depth);
      } else if (kind == "Choice") {
        Choice(event, depth);
      }
    }
  }

  // A run of lookups of one value that found no trigger in any stage is one line; any other
  // lookup is a line with its gates and entries below. Returns the last event used.
  rapidjson::SizeType Lookups(const Value& events, rapidjson::SizeType first, int depth) {
    const Value& lookup = events[first];
    const std::string where = Where(lookup);
    // This branch folds. A value looked up without success in stages S1, S2 and S3 becomes one
    // line naming all three, provided the lookups follow one another directly and agree in field,
    // value and position.
    if (!lookup["Found"].GetBool()) {
      std::string stages(Text(lookup, "Stage"));
      rapidjson::SizeType last = first;
      while (last + 1 < events.Size()) {
        const Value& next = events[last + 1];
        // Any other kind of event, or a lookup that did find a trigger, ends the run even if a
        // matching lookup comes after it, so the tree keeps the order of events.
        if (Text(next, "Event") != "Lookup" || next["Found"].GetBool() ||
            Text(next, "Value") != Text(lookup, "Value") || Text(next, "Field") != Text(lookup, "Field") ||
            Position(next) != Position(lookup)) {
          break;
        }
        stages += ", " + std::string(Text(next, "Stage"));
        ++last;
      }
      // The field, value, position and target shown are those of the first lookup of the run.
      Line(depth, std::string(p_.dim) + "lookup " + stages + " " + std::string(Text(lookup, "Field")) + " " +
                      QuotedValue(lookup) + Position(lookup) + ": not a trigger" + p_.reset + Target(lookup));
      return last;
    }
    // The value was a trigger, yet "Chosen" need not be an object: that is the case where no entry
    // held.
    const rapidjson::Value& chosen = lookup["Chosen"];
    std::string head = "lookup " + where;
    if (chosen.IsObject()) {
      head += std::string(" -> ") + p_.green + std::string(Text(chosen, "HRG")) + p_.reset;
      const std::string_view second = Text(chosen, "SecondCode");
      if (!second.empty()) head += std::string(" second code ") + p_.yellow + std::string(second) + p_.reset;
      const std::string_view rule = DecidingRule(lookup);
      if (!rule.empty()) head += " by rule " + std::string(rule);
    } else {
      head += std::string(" -> ") + p_.dim + "no entry held" + p_.reset;
    }
    Line(depth, head + Target(lookup));
    for (const rapidjson::Value& group : lookup["Groups"].GetArray()) {
      const bool held = group["Held"].GetBool();
      const std::string gate = group["Gate"].IsString() ? std::string(Text(group, "Gate")) : "(none)";
      Line(depth + 1, (held ? std::string("gate ") + gate + " held"
                            : std::string(p_.dim) + "gate " + gate + " failed" + p_.reset));
      // Printed for a failed gate too, since its conditions are what show why it failed.
      Conditions(group, "GateConditions", depth + 2);
      // Entries are shown only under a gate that held, and a group may also lack them.
      if (!held || !group.HasMember("Entries")) continue;
      for (const rapidjson::Value& entry : group["Entries"].GetArray()) {
        const bool entry_held = entry["Held"].GetBool();
        const std::string rule = entry["Rule"].IsString() ? std::string(Text(entry, "Rule")) : "(none)";
        Line(depth + 2, entry_held ? std::string(p_.green) + "✓ " + rule + " -> " + std::string(Text(entry, "HRG")) + p_.reset
                                   : std::string(p_.dim) + "✗ " + rule + " -> " + std::string(Text(entry, "HRG")) + p_.reset);
        Conditions(entry, "Conditions", depth + 3);
      }
    }
    // Just this one event was used, so the caller continues with the next.
    return first;
  }

  // The conditions of a rule tried, one line each: its definition, then what it found. A
  // rule that is only "true" says nothing its name does not.
  void Conditions(const Value& tried, const char* member, int depth) {
    // A rule without this member, or with something other than a list in it, has no conditions to
    // show.
    const auto found = tried.FindMember(member);
    if (found == tried.MemberEnd() || !found->value.IsArray()) return;
    const Value& conditions = found->value;
    if (conditions.Size() == 1 && Text(conditions[0], "Type") == "True") return;
    for (const Value& condition : conditions.GetArray()) {
      const Value& held = condition["Held"];
      const std::string definition(Text(condition, "Text"));
      // "Held" has three states. Null, for a condition never evaluated, must be tested first,
      // because GetBool requires a boolean.
      if (held.IsNull()) {
        Line(depth, std::string(p_.dim) + "· " + definition + ": not tried" + p_.reset);
      } else if (held.GetBool()) {
        Line(depth, "✓ " + definition + ": " + std::string(Text(condition, "Because")));
      } else {
        Line(depth, std::string(p_.dim) + "✗ " + definition + ": " + std::string(Text(condition, "Because")) + p_.reset);
      }
    }
  }

  // A choice among candidate HRGs: what there was, and what decided.
  void Choice(const Value& event, int depth) {
    // Joins the candidates as item and HRG, separated by commas; a candidate without an HRG
    // appears as its item and a dash.
    std::string among;
    for (const Value& candidate : event["Candidates"].GetArray()) {
      if (!among.empty()) among += ", ";
      among += std::string(Text(candidate, "Item")) + " " + Shown(candidate["HRG"]);
    }
    Line(depth, std::string(p_.cyan) + "choose" + p_.reset + " among " + among + Target(event));
    const std::string_view chosen = Text(event, "Chosen");
    // The rule and the reason are printed even when nothing was chosen, as they then explain the
    // lack of a choice.
    Line(depth + 1, (chosen.empty() ? std::string("no choice") : "-> " + std::string(chosen)) + " (" +
                        std::string(Text(event, "Rule")) + "): " + std::string(Text(event, "Reason")));
  }

  // The rule of the entry that held: the last entry tried.
  static std::string_view DecidingRule(const rapidjson::Value& lookup) {
    // Later entries that held overwrite earlier ones, so the last in document order wins. The
    // result stays empty when none held, and the caller then leaves out "by rule".
    std::string_view rule;
    for (const rapidjson::Value& group : lookup["Groups"].GetArray()) {
      if (!group.HasMember("Entries")) continue;
      for (const rapidjson::Value& entry : group["Entries"].GetArray()) {
        if (entry["Held"].GetBool()) rule = Text(entry, "Rule");
      }
    }
    return rule;
  }

  static std::string QuotedValue(const rapidjson::Value& lookup) {
    return "\"" + std::string(Text(lookup, "Value")) + "\"";
  }
  // A lookup of a list's value: its place in the list, counted from 1.
  static std::string Position(const rapidjson::Value& lookup) {
    // The document counts from 0, so position 0 reads " at item 1". Lookups also compares this
    // text to fold its runs; two lookups without a position both give an empty text and so count
    // as equal there.
    return Has(lookup, "Position") && lookup["Position"].IsInt64()
               ? " at item " + std::to_string(lookup["Position"].GetInt64() + 1)
               : std::string();
  }

  // An error's list index as the tree shows it.
  std::string ShownIndex(std::string_view field, std::string_view index) const {
    // Reads the index as decimal digits and returns it unchanged if it holds anything else. The
    // bound is tested before multiplying: a value of at most 2^48 times ten plus nine is far below
    // 2^64, so the sum cannot overflow. Callers must not pass an empty index, which would be read
    // as 0.
    std::size_t value = 0;
    for (char c : index) {
      if (c < '0' || c > '9' || value > (std::size_t{1} << 48)) return std::string(index);
      value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    // The column positions apply only while an episode is being printed. For a spell's errors, and
    // for line input, "12" is simply shown as 13.
    return std::to_string(position_ && episode_ ? position_(*episode_, field, value) : value + 1);
  }
  static std::string Where(const rapidjson::Value& lookup) {
    // Stands in for stage, field and value alike when the lookup does not name its stage.
    if (!Has(lookup, "Stage")) return "(unannounced)";
    return std::string(Text(lookup, "Stage")) + " " + std::string(Text(lookup, "Field")) + " " + QuotedValue(lookup) +
           Position(lookup);
  }

  void Write(const rapidjson::Value& event, int depth) {
    const std::string_view item = Text(event, "Item");
    // These two items are left out unless all writes were asked for.
    if (!all_writes_ && (item == "GateTriggerField" || item == "GateTriggerPos")) return;
    const std::string_view op = Text(event, "Op");
    std::string text = std::string(p_.cyan) + std::string(op) + " " + std::string(item) + p_.reset + " ";
    const rapidjson::Value& old = event["Old"];
    const rapidjson::Value& now = event["New"];
    // An insert that found an old value left it in place, so that value is shown as kept and the
    // new one is not mentioned. Otherwise a null old value shows just the new one, and a change
    // shows both sides of an arrow.
    if (op == "insert" && !old.IsNull()) {
      text += Shown(old) + " kept";
    } else if (old.IsNull()) {
      text += Shown(now);
    } else {
      text += Shown(old) + " -> " + Shown(now);
    }
    Line(depth, text + Target(event));
  }

  // Errors added and errors removed have the same members and differ only in the opening words.
  // The list position goes through ShownIndex, so it agrees with the one shown among the record's
  // errors.
  void Error(const rapidjson::Value& event, bool removed, int depth) {
    std::string text = std::string(p_.red) + (removed ? "error removed " : "error ") + p_.reset +
                       std::string(Text(event, "Field"));
    const std::string_view value = Text(event, "Value");
    if (!value.empty()) text += " \"" + std::string(value) + "\"";
    const std::string_view index = Text(event, "Index");
    if (!index.empty()) text += " item " + ShownIndex(Text(event, "Field"), index);
    text += ": " + std::string(Text(event, "Message"));
    if (Has(event, "List")) text += std::string(" ") + p_.yellow + "(list " + std::string(Text(event, "List")) + ")" + p_.reset;
    Line(depth, text + Target(event));
  }

  std::FILE* out_;
  // A copy: the palette given to the constructor may be a temporary.
  Palette p_;
  bool all_writes_;
  // Empty for line input; ExplainCsv sets it before it prints.
  ShownPosition position_;
  // Indexed by episode: the first element is the row of episode 0.
  std::vector<std::uint64_t> rows_;
  std::optional<std::size_t> episode_;  // of the record being printed, when it is an episode
  const Value* descriptions_ = nullptr;  // the document's "HRGDescriptions", when it has them
};

// NO_COLOR turns colour off by being set at all, even to an empty value.
bool ColourWanted() { return isatty(STDOUT_FILENO) == 1 && std::getenv("NO_COLOR") == nullptr; }

// The explain document of a request the library failed on: the empty answer as its response.
bool IsFailure(const rapidjson::Document& document) {
  // A document without a response, or with one that is not an object, is not a failure in this
  // sense; PrintExplained treats it as unreadable.
  const auto response = document.FindMember("Response");
  return response != document.MemberEnd() && response->value.IsObject() && response->value.ObjectEmpty();
}

// The error line of line `number`, not explained for `reason` (`detail`).
std::string NotExplained(std::size_t number, const char* reason, std::string detail) {
  // Goes through ErrorLine so that these lines have the same form as those for input that could
  // not be read as a request.
  LineRequest rejected;
  rejected.reason = reason;
  rejected.detail = std::move(detail);
  return ErrorLine(number, rejected);
}

// What --impact needs beside the request: the library's methods (empty when it gives no
// schema), how the request's codes and episodes are named, and the most regroupings.
struct ImpactAsked {
  std::vector<host::MethodSchema> methods;
  // Filled by ExplainCsv once the spell's rows are known; for line input they stay as constructed.
  host::ImpactLabels labels;
  std::size_t limit = host::kDefaultImpactLimit;
};

// Prints the explain document of one request (`what` names it in error lines), as the tree
// or, with --json, as it is; with `impact`, the impact of each code after it (the document's
// "Impact" member). False when the library failed on it or on one of its regroupings
// (counted in `failures`) or its document is not usable (`fatal` is then set).
bool PrintExplained(host::PluginHost& host, const ExplainOptions& options, TreePrinter& tree, std::size_t number,
                    const std::string& request, bool well_formed, bool first, std::size_t& failures, bool& fatal,
                    const ImpactAsked* impact = nullptr) {
  std::string document;
  const host::CallStatus status = host.Explain(request.c_str(), document);
  rapidjson::Document parsed;
  // The order matters: the text is parsed only after a successful call, and members are looked up
  // only in an object. What is checked here is what TreePrinter::Document relies on without
  // checking again.
  const bool readable = status == host::CallStatus::kOk && host::ParseJson(document, parsed) && parsed.IsObject() &&
                        parsed.HasMember("Response") && parsed.HasMember("Trace") && parsed["Trace"].IsArray();
  std::string why;
  // The empty answer is passed on as a failure only when the request was well formed; for a
  // malformed request it is an answer like any other and is printed.
  switch (host::Judge(host, status, readable && well_formed && IsFailure(parsed), why)) {
    case host::Outcome::kAnswer:
      break;
    case host::Outcome::kTooLarge:
      std::printf("%s\n", NotExplained(number, host::kResponseTooLarge, why + " (--max-response-bytes)").c_str());
      // An answer over the size limit gets an error line but is not counted as a failure, so it
      // does not change the exit status.
      return true;
    case host::Outcome::kFailed:
      ++failures;
      std::printf("%s\n", NotExplained(number, host::kFailedInTheLibrary, why).c_str());
      return false;
  }
  // Judged as an answer and still not usable: the caller stops here instead of going on with the
  // next line.
  if (!readable) {
    std::cerr << "velmar: line " << number << ": the library's explain document is not valid\n";
    fatal = true;
    return false;
  }
  host::SpellImpact found;
  if (impact != nullptr) {
    // Runs before anything is printed, because with JSON output the result has to become a member
    // of the document. Failures among the regroupings add to the same count as failed requests.
    found = host::FindRequestImpact(impact->methods, request, impact->limit, host::RegroupThrough(host));
    failures += found.library_failures;
  }
  if (options.json) {
    if (impact != nullptr) host::AddMember(document, "Impact", host::ImpactJson(found, impact->labels));
    std::printf("%s\n", document.c_str());
    return found.library_failures == 0;
  }
  // A blank line separates the trees, so the first has none before it.
  if (!first) std::printf("\n");
  tree.Document(parsed);
  if (impact != nullptr) PrintImpact(stdout, found, impact->labels, !options.json && ColourWanted());
  return found.library_failures == 0;
}

// The library's schema and the code of the method `name` names in it (host::ResolveMethod);
// `name` as it stands when the library gives no schema. False with `error` set when it names none.
bool ResolveMethod(host::PluginHost& host, const std::string& name, std::string& code, std::string& schema,
                   std::string& error) {
  schema.clear();
  // Cleared again when the call fails, so that an empty schema reliably means there is none;
  // RunExplain and ExplainCsv both test for that.
  if (!host.has_schema() || !host.Schema(schema)) schema.clear();
  return host::ResolveMethod(schema, name, code, error);
}

// Explains one spell of a CSV extract read from `fd`: the spell of row options.row, or of
// the key options.spell, or the first. Returns the exit status.
int ExplainCsv(host::PluginHost& host, const ExplainOptions& options, const std::string& schema, int fd,
               TreePrinter& tree, ImpactAsked* impact) {
  const std::string name = InputName(options.input);
  // The built-in mapping is used unless a column file is given; a file that cannot be read ends
  // the run instead of falling back to it.
  host::ColumnMapping mapping = host::ColumnMapping::BuiltIn();
  std::string error;
  if (!options.columns.empty() && !host::ColumnMapping::FromTomlFile(options.columns, mapping, error)) {
    std::cerr << "velmar: " << error << "\n";
    return 1;
  }
  std::vector<host::MethodSchema> methods;
  if (schema.empty() || !host::ParseSchema(schema, methods, error)) {
    std::cerr << "velmar: the library does not give its schema (CS_GetSchema), which CSV input needs\n";
    return 1;
  }
  const host::MethodSchema* method = host::FindMethod(methods, options.method);
  // Declared before the reader, which keeps a reference to it and must be destroyed first.
  FdLineSource lines(fd, options.max_line_bytes);
  // Lines and records both count from 1, which makes the header row 1 and the first row of data
  // row 2. Width 0 means no record is too wide until the header's width is known.
  CsvRecordReader reader(lines, 1, 1, 0, options.max_line_bytes);
  CsvRecord header;
  CsvLayout layout;
  if (!ReadCsvHeader(reader, header, error)) {
    std::cerr << "velmar: cannot read the input " << name << ": " << error << "\n";
    return 1;
  }
  if (!layout.Build(header, mapping, *method, !options.raw_codes, false, "", error)) {
    std::cerr << "velmar: " << error << "\n";
    return 1;
  }
  // Goes to standard error to stay out of the document that --json prints on standard output.
  std::cerr << "velmar: columns: " << layout.columns().Describe(layout.header()) << "\n";

  // The rows of the spell being read; once the one asked for is found, up to its end. A
  // malformed record neither ends nor starts a spell, as in velmar group.
  const std::string wanted(layout.builder().KeyText(options.spell));
  std::vector<host::ExtractRow> rows;
  std::vector<std::uint64_t> lines_of;  // each row's first line
  std::string key;
  // Tells "no row read yet" apart from a row whose key is empty; the first row is passed to
  // StartsSpell with no previous key.
  bool have_key = false;
  bool found = false;
  std::uint64_t last_record = 1;
  CsvRecord record;
  while (reader.Next(record)) {
    // Taken before the check for problems, so malformed rows count towards the range of rows named
    // when the wanted one is not found.
    last_record = record.number;
    if (!record.problem.empty()) {
      // The very row asked for is malformed, so its own problem is reported. Other malformed rows
      // are passed over and leave the current key as it was, so the spell goes on after them.
      if (record.number == options.row) {
        std::cerr << "velmar: " << record.Where() << " cannot be sent: " << record.problem << "\n";
        return 1;
      }
      continue;
    }
    const std::string_view this_key = layout.SpellKey(record.cells);
    // Rows are gathered for the current spell before it is known to be the wanted one, and dropped
    // when the next begins. Suppose rows 2 and 3 share a key, 4 and 5 the next, and row 6 starts
    // another: with --row 5, row 4 clears the list, row 5 sets `found` and row 6 ends the loop,
    // leaving rows 4 and 5.
    if (host::StartsSpell(this_key, have_key ? &key : nullptr)) {
      if (found) break;
      rows.clear();
      lines_of.clear();
    }
    // Copied before the cells are moved away below, as the view may point into them.
    key.assign(this_key);
    have_key = true;
    rows.push_back({std::move(record.cells), record.number});
    lines_of.push_back(record.first_line);
    // A moved-from vector has no specified content, so the record gets an empty one before the
    // reader fills it again.
    record.cells = {};
    if (!found) {
      // Row 0 means that no row was asked for. With neither a row nor a key given, the first
      // usable row matches. A wanted key that comes out empty matches nothing, since rows without
      // a key are spells of their own.
      found = options.row != 0 ? record.number == options.row
                               : !options.spell_given || (!wanted.empty() && key == wanted);
    }
  }
  // Checked even when the row was found: a read error before the end of the spell means rows may
  // be lacking, and a partial spell is not explained.
  if (!reader.error().empty()) {
    std::cerr << "velmar: cannot read the input " << name << ": " << reader.error() << "\n";
    return 1;
  }
  if (!found) {
    if (options.row != 0) {
      std::cerr << "velmar: " << name << " has no row " << options.row << ": its rows are 2 to " << last_record
                << " (the header is row 1)\n";
    } else if (options.spell_given) {
      std::cerr << "velmar: no row of " << name << " has the spell key " << options.spell << "\n";
    } else {
      std::cerr << "velmar: " << name << " has no rows to explain\n";
    }
    return 1;
  }
  std::string request;
  layout.builder().Build(std::span<const host::ExtractRow>(rows), request);
  // Episode i of the request comes from rows[i]. The function refers to this call's `rows` and
  // `layout`, so the tree must not print errors with it after ExplainCsv returns; RunExplain
  // returns straight afterwards.
  tree.set_position([&](std::size_t episode, std::string_view field, std::size_t index) {
    return episode < rows.size() ? layout.builder().ColumnPosition(rows[episode], field, index) : index + 1;
  });
  std::vector<std::uint64_t> numbers;
  for (const host::ExtractRow& row : rows) numbers.push_back(row.record);
  tree.set_rows(numbers);
  // This heading is plain text and would spoil the JSON output.
  if (!options.json) {
    const std::string spell_key(layout.builder().SpellKey(rows.front()));
    if (spell_key.empty()) {
      std::printf("row %llu of %s (a spell of its own)\n", static_cast<unsigned long long>(rows.front().record),
                  name.c_str());
    } else {
      // Shows the first and last row, as in "rows 4-5"; malformed rows skipped between them fall
      // inside the range. The temporary string behind c_str lives until the call is over.
      std::printf("spell %s: %s %llu%s of %s\n", spell_key.c_str(), rows.size() == 1 ? "row" : "rows",
                  static_cast<unsigned long long>(rows.front().record),
                  rows.size() == 1 ? "" : ("-" + std::to_string(rows.back().record)).c_str(), name.c_str());
    }
  }
  if (impact != nullptr) impact->labels = layout.ImpactLabelsOf(rows);
  std::size_t failures = 0;
  bool fatal = false;
  // The first row's number stands in for the line number in messages. The returned value is not
  // needed, as `fatal` and `failures` say what happened.
  PrintExplained(host, options, tree, static_cast<std::size_t>(rows.front().record), request, true, true, failures,
                 fatal, impact);
  if (fatal) return 1;
  // With --impact the count may include regroupings of this one request, so it can be more than
  // one.
  if (failures > 0) {
    std::cerr << "velmar: " << (failures == 1 ? "1 request" : std::to_string(failures) + " requests")
              << " failed in the library (see " << (impact != nullptr ? "the error line or the impact" : "its error line")
              << ")\n";
    return 1;
  }
  return 0;
}

}  // namespace

// The option checks come first and return 2 before any library is loaded. The input is opened
// after the library is ready and the method resolved, so the earlier returns have no descriptor to
// close; the later ones close it.
int RunExplain(const ExplainOptions& options) {
  std::string format = options.format;
  if (format.empty()) {
    std::string lower = options.input;
    // tolower is given an unsigned char because a negative value is undefined there. The name must
    // be longer than the ending: "data.CSV" is taken as CSV, a file called just ".csv" as lines.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    format = lower.size() > 4 && lower.ends_with(".csv") ? "csv" : "jsonl";
  }
  const bool csv = format == "csv";
  if (!csv && (options.row != 0 || options.spell_given || !options.columns.empty() || options.raw_codes)) {
    std::cerr << "velmar: --row, --spell, --columns and --raw-codes apply to CSV input only\n";
    return 2;
  }
  if (csv && options.method.empty()) {
    std::cerr << "velmar: CSV input needs --method: the rows do not say which method groups them\n";
    return 2;
  }
  if (options.row != 0 && options.spell_given) {
    std::cerr << "velmar: give --row or --spell, not both\n";
    return 2;
  }
  // Limit 0 stands for not given, in which case the default of ImpactAsked applies.
  if (!options.impact && options.impact_limit != 0) {
    std::cerr << "velmar: --impact-limit goes with --impact\n";
    return 2;
  }
  host::PluginHost host;
  std::string error;
  if (!host.Load(options.library, error)) {
    std::cerr << "velmar: " << error << "\n";
    return 1;
  }
  if (!host.has_explain()) {
    std::cerr << "velmar: the library does not export VelmarExplain\n";
    return 1;
  }
  if (!host.Prepare(options.reference, error)) {
    std::cerr << "velmar: " << error << "\n";
    return 1;
  }
  std::string method;
  std::string schema;
  // Has to wait for the loaded library, whose schema lists the methods; a name it does not know is
  // still a usage error, hence 2.
  if (!ResolveMethod(host, options.method, method, schema, error)) {
    std::cerr << "velmar: " << error << "\n";
    return 2;
  }
  host.set_max_response_bytes(options.max_response_bytes);
  std::uint64_t total_bytes = 0;
  const int fd = OpenInput(options.input, total_bytes, error);
  if (fd < 0) {
    std::cerr << "velmar: " << error << "\n";
    return 1;
  }
  TreePrinter tree(stdout, Palette::For(!options.json && ColourWanted()), options.all_writes);
  std::optional<ImpactAsked> impact;
  if (options.impact) {
    impact.emplace();
    if (options.impact_limit != 0) impact->limit = options.impact_limit;
    // Having no schema is accepted and leaves the methods empty; a schema that is there but cannot
    // be parsed is an error.
    if (!schema.empty() && !host::ParseSchema(schema, impact->methods, error)) {
      std::cerr << "velmar: " << error << "\n";
      // Only descriptors above the three standard ones are closed, so standard input is left open
      // when it is the input.
      if (fd > STDERR_FILENO) close(fd);
      return 1;
    }
  }
  // Null means that no impact was asked for. It is not const because ExplainCsv fills in the
  // labels.
  ImpactAsked* asked = impact ? &*impact : nullptr;
  if (csv) {
    const int status = ExplainCsv(host, options, schema, fd, tree, asked);
    if (fd > STDERR_FILENO) close(fd);
    return status;
  }
  FdLineSource lines(fd, options.max_line_bytes);
  std::string_view raw;
  std::size_t failures = 0;
  // The number goes up for cut and rejected lines too, since `continue` still runs the increment,
  // so it matches the line's place in the input.
  for (std::size_t number = 1; lines.Next(raw); ++number) {
    // Such a line, like one that holds no usable request, gets an error line and is passed over;
    // neither counts as a failure, so the exit status can still be 0.
    if (lines.cut()) {
      std::printf("%s\n", NotExplained(number, kLineTooLong, OverTheLineLimit(options.max_line_bytes)).c_str());
      continue;
    }
    std::string_view line = raw;
    // The line feed goes first and then the carriage return, so "\r\n" is removed whole; a last
    // line without a break is left as it is.
    if (line.ends_with('\n')) line.remove_suffix(1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const LineRequest request = ReadLine(line, method);
    if (!request.ok) {
      std::printf("%s\n", ErrorLine(number, request).c_str());
      continue;
    }
    bool fatal = false;
    // Failures add up over the lines and decide the exit status at the end, while `fatal` ends the
    // run at once.
    PrintExplained(host, options, tree, number, request.request, request.well_formed, number == 1, failures, fatal,
                   asked);
    if (fatal) {
      if (fd > STDERR_FILENO) close(fd);
      return 1;
    }
  }
  // Next returns false at the end of the input and on a read error alike; this tells them apart.
  // What was printed before the error stands.
  if (lines.failed()) {
    std::cerr << "velmar: reading the input failed\n";
    if (fd > STDERR_FILENO) close(fd);
    return 1;
  }
  if (fd > STDERR_FILENO) close(fd);
  if (failures > 0) {
    std::cerr << "velmar: " << failures << (failures == 1 ? " request" : " requests")
              << " failed in the library (see their error lines" << (options.impact ? ", or the impact" : "") << ")\n";
    return 1;
  }
  return 0;
}

}  // namespace velmar::cli
