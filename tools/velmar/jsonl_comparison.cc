// The JSON Lines side of chunk_comparison.h.
#include <algorithm>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "chunk_comparison.h"
#include "host/json_text.h"
#include "line_source.h"
#include "record_comparison.h"

namespace velmar::cli {
namespace {

using rapidjson::Value;

std::string Member(const Value& object, const char* name) {
  const auto found = object.FindMember(name);
  if (found == object.MemberEnd() || !found->value.IsString()) return {};
  return std::string(found->value.GetString(), found->value.GetStringLength());
}

GroupingResult ResultOf(const Value& record) {
  GroupingResult result;
  result.answered = true;
  result.hrg = Member(record, "HRG");
  result.flag = Member(record, "GroupingMethodFlag");
  const auto success = record.FindMember("Success");
  result.valid = success != record.MemberEnd() && success->value.IsBool() && success->value.GetBool();
  return result;
}

// One set's output line read back.
struct LineAnswer {
  bool json = false;  // the line is a JSON text (an answer of the library need not be)
  GroupingResult spell;
  std::vector<GroupingResult> episodes;
};

// An error line ({"Error":...,"Line":N}, which velmar writes for a line it could not send or
// whose answer it could not fetch) is no answer. Any other line is the library's answer;
// one that is not JSON (not expected of the library) is an answer without HRG or validity.
LineAnswer ReadAnswer(std::string_view line) {
  LineAnswer answer;
  rapidjson::Document document;
  answer.json = host::ParseJson(line, document);
  if (!answer.json || !document.IsObject()) {
    answer.spell.answered = true;
    return answer;
  }
  if (document.HasMember("Error") && !document.HasMember("Success")) return answer;
  answer.spell = ResultOf(document);
  const auto episodes = document.FindMember("Episodes");
  if (episodes != document.MemberEnd() && episodes->value.IsArray()) {
    for (const Value& episode : episodes->value.GetArray()) {
      if (episode.IsObject()) {
        answer.episodes.push_back(ResultOf(episode));
      } else {
        answer.episodes.push_back(GroupingResult{true, {}, {}, false});
      }
    }
  }
  return answer;
}

CompareSummary::Judgement JudgementOf(const LineAnswer& answer) {
  if (!answer.spell.answered) return CompareSummary::Judgement::kNoAnswer;
  return answer.spell.valid ? CompareSummary::Judgement::kValid : CompareSummary::Judgement::kInvalid;
}

void AppendString(std::string& out, std::string_view text) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
  out.append(buffer.GetString(), buffer.GetSize());
}

// The names of what `change` says differs, each after `prefix`.
void Name(const ResultChange& change, const std::string& prefix, std::vector<std::string>& names) {
  if (change.hrg) names.push_back(prefix + "HRG");
  if (change.flag) names.push_back(prefix + "GroupingMethodFlag");
  if (change.valid) names.push_back(prefix + "Success");
}

// The next line of `text` from `at` on, without its line feed.
std::string_view NextLine(std::string_view text, std::size_t& at) {
  const std::size_t end = std::min(text.find('\n', at), text.size());
  const std::string_view line = text.substr(at, end - at);
  at = end + 1;
  return line;
}

class JsonLinesComparison : public ChunkComparison {
 public:
  JsonLinesComparison(const std::vector<host::MethodSchema>& methods, std::string method, MigrationTable& table,
                      CompareSummary& summary)
      : methods_(methods), method_(std::move(method)), table_(table), summary_(summary) {}

  std::string ChangesHeader() const override { return {}; }

  void Compare(const Chunk& chunk, std::string_view a, std::string_view b, std::string& changes) override {
    MemoryLineSource input(chunk.bytes);
    std::size_t at_a = 0;
    std::size_t at_b = 0;
    auto note = chunk.notes.begin();
    for (std::uint64_t number = chunk.first_line; number <= chunk.last_line; ++number) {
      const std::string_view line_a = NextLine(a, at_a);
      const std::string_view line_b = NextLine(b, at_b);
      if (note != chunk.notes.end() && note->record == number) {
        // A line over the limit: both outputs hold the error line the reader made for it.
        ++note;
        summary_.AddJudgement(0, CompareSummary::Judgement::kNoAnswer);
        summary_.AddJudgement(1, CompareSummary::Judgement::kNoAnswer);
        summary_.AddRecord("", CompareSummary::Outcome::kNeither);
        continue;
      }
      std::string_view raw;
      if (!input.Next(raw)) break;  // cannot happen: the chunk holds a line for each number
      std::string_view line = raw;
      if (line.ends_with('\n')) line.remove_suffix(1);
      if (line.ends_with('\r')) line.remove_suffix(1);
      if (number == 1 && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
      CompareLine(number, line, line_a, line_b, changes);
    }
  }

 private:
  // The method the line was sent with: its own "Group", else --method's; as the schema
  // names it when it is one of the library's.
  std::string MethodOf(std::string_view line) const {
    std::string name = GroupOf(line);
    const host::MethodSchema* method = host::FindMethod(methods_, name);
    return method != nullptr ? method->code : name;
  }

  std::string GroupOf(std::string_view line) const {
    rapidjson::Document document;
    if (host::ParseJson(line, document) && document.IsObject()) {
      const auto group = document.FindMember("Group");
      if (group != document.MemberEnd()) {
        return group->value.IsString() ? std::string(group->value.GetString(), group->value.GetStringLength())
                                       : std::string();
      }
    }
    return method_;
  }

  // A method the library does not have answers with errors only: no spell output.
  bool ShowsSpell(const std::string& method) const {
    const host::MethodSchema* schema = host::FindMethod(methods_, method);
    return schema != nullptr && !schema->hide_spell_output;
  }

  void CompareLine(std::uint64_t number, std::string_view input, std::string_view line_a, std::string_view line_b,
                   std::string& changes) {
    const LineAnswer answer_a = ReadAnswer(line_a);
    // Most lines are answered alike: one reading serves both.
    const LineAnswer answer_b = line_b == line_a ? answer_a : ReadAnswer(line_b);
    summary_.AddJudgement(0, JudgementOf(answer_a));
    summary_.AddJudgement(1, JudgementOf(answer_b));
    if (!answer_a.spell.answered && !answer_b.spell.answered) {
      // Not sent, or not answered, by either: what the line is (its method included) may be
      // unknown, and nothing changed.
      summary_.AddRecord("", CompareSummary::Outcome::kNeither);
      return;
    }
    const std::string method = MethodOf(input);
    std::vector<std::string> names;
    if (answer_a.spell.answered != answer_b.spell.answered) names.push_back("Error");
    using Level = MigrationTable::Level;
    if (ShowsSpell(method)) Name(CountResults(Level::kSpell, answer_a.spell, answer_b.spell, table_, summary_), "", names);
    const std::size_t episodes = std::max(answer_a.episodes.size(), answer_b.episodes.size());
    for (std::size_t i = 0; i < episodes; ++i) {
      // An episode one answer lacks (not expected of the library) counts as not answered.
      const GroupingResult none;
      const GroupingResult& a = i < answer_a.episodes.size() ? answer_a.episodes[i] : none;
      const GroupingResult& b = i < answer_b.episodes.size() ? answer_b.episodes[i] : none;
      const ResultChange change = CountResults(Level::kEpisode, a, b, table_, summary_);
      const std::string prefix = "Episodes[" + std::to_string(i) + "]";
      if (change.answer && answer_a.spell.answered == answer_b.spell.answered) names.push_back(prefix);
      Name(change, prefix + ".", names);
    }
    summary_.AddRecord(method, names.empty() ? CompareSummary::Outcome::kUnchanged : CompareSummary::Outcome::kChanged);
    if (names.empty()) return;

    changes += "{\"Line\":" + std::to_string(number);
    if (!method.empty()) {
      changes += ",\"Group\":";
      AppendString(changes, method);
    }
    changes += ",\"Changes\":[";
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i > 0) changes.push_back(',');
      AppendString(changes, names[i]);
    }
    changes += "],\"A\":";
    AppendAnswer(changes, line_a, answer_a);
    changes += ",\"B\":";
    AppendAnswer(changes, line_b, answer_b);
    changes += "}\n";
  }

  // The line as it stands when it is JSON, else as a JSON string.
  static void AppendAnswer(std::string& out, std::string_view line, const LineAnswer& answer) {
    if (answer.json) {
      out += line;
    } else {
      AppendString(out, line);
    }
  }

  const std::vector<host::MethodSchema>& methods_;  // the schema's, owned by the caller
  std::string method_;
  MigrationTable& table_;
  CompareSummary& summary_;
};

}  // namespace

std::unique_ptr<ChunkComparison> MakeJsonLinesComparison(const std::vector<host::MethodSchema>& methods,
                                                         std::string method, MigrationTable& table,
                                                         CompareSummary& summary) {
  return std::make_unique<JsonLinesComparison>(methods, std::move(method), table, summary);
}

}  // namespace velmar::cli
