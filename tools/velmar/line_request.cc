#include "line_request.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "host/parsed_json.h"
#include "host/library_answer.h"
#include "host/method_schema.h"

namespace velmar::cli {
namespace {

LineRequest Reject(std::string reason, std::string detail = {}) {
  LineRequest result;
  result.reason = std::move(reason);
  result.detail = std::move(detail);
  return result;
}

LineRequest Accept(std::string request, bool well_formed) {
  LineRequest result;
  result.ok = true;
  result.request = std::move(request);
  result.well_formed = well_formed;
  return result;
}

// `text` written as a JSON string, quotes included.
std::string Quoted(std::string_view text) {
  rapidjson::StringBuffer out;
  rapidjson::Writer<rapidjson::StringBuffer> writer(out);
  writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
  return std::string(out.GetString(), out.GetSize());
}

bool HasEpisodesMember(const rapidjson::Value& object) {
  for (const auto& member : object.GetObject()) {
    std::string_view name(member.name.GetString(), member.name.GetStringLength());
    if (name.substr(0, 8) == "Episodes") return true;
  }
  return false;
}

}  // namespace

LineRequest ReadLine(std::string_view line, const std::string& method) {
  if (line.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos) return Reject("blank line");

  // The plug-in reads NUL-terminated text: an escaped NUL is fine, a raw one would cut it.
  if (line.find('\0') != std::string_view::npos) return Reject("not valid JSON", "raw NUL byte");
  // Parsed as the plug-in parses it (iteratively, a byte order mark not skipped): the two
  // must agree on what is JSON, however deep its nesting.
  const host::ParsedJson parsed(line);
  const rapidjson::Document& document = parsed.document();
  if (!parsed.parsed()) {
    return Reject("not valid JSON", std::string(rapidjson::GetParseError_En(document.GetParseError())) +
                                        " (at offset " + std::to_string(document.GetErrorOffset()) + ")");
  }
  if (!document.IsObject()) return Reject("not a request", "expected an object with \"Group\" or \"Spell\"");

  const auto group = document.FindMember("Group");
  if (group != document.MemberEnd()) {
    if (!group->value.IsString()) return Reject("\"Group\" is not a string");
    const std::string_view code(group->value.GetString(), group->value.GetStringLength());
    // A "Group" that names --method's method in another case is the same method, and sent as
    // it stands: the library, not velmar, judges how a request names its method.
    if (!method.empty() && !host::SameMethod(code, method)) {
      return Reject("\"Group\" differs from --method",
                    "\"Group\" is " + Quoted(code) + ", --method is " + Quoted(method));
    }
    return Accept(std::string(line), host::IsRequestShape(document));
  }

  const bool has_spell = document.HasMember("Spell");
  if (!has_spell && !HasEpisodesMember(document)) {
    return Reject("not a request", "expected an object with \"Group\" or \"Spell\"");
  }
  if (method.empty()) return Reject("no method", "the line has no \"Group\" and no --method was given");

  const std::string head = "{\"Group\":" + Quoted(method) + ",";
  if (!has_spell) return Accept(head + "\"Spell\":" + std::string(line) + "}", true);
  // A valid object with members: its text starts, after white space, with the brace.
  const std::size_t brace = line.find('{');
  return Accept(head + std::string(line.substr(brace + 1)), document["Spell"].IsObject());
}

std::string ErrorLine(std::size_t number, const LineRequest& rejected) {
  std::string text = "line " + std::to_string(number) + ": " + rejected.reason;
  if (!rejected.detail.empty()) text += ": " + rejected.detail;
  rapidjson::StringBuffer out;
  rapidjson::Writer<rapidjson::StringBuffer> writer(out);
  writer.StartObject();
  writer.Key("Error");
  writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
  writer.Key("Line");
  writer.Uint64(number);
  writer.EndObject();
  return std::string(out.GetString(), out.GetSize());
}

}  // namespace velmar::cli
