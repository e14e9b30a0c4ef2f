#include "serve_library.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include "host/code_impact.h"
#include "host/impact_report.h"
#include "host/library_answer.h"

namespace velmar::cli {
namespace {

// Checks that `body` is a request the library can be asked about: a JSON object with a
// "Group" string. Parsed as the library parses it, iteratively, so that no nesting depth
// can exhaust the stack. False with `error` set otherwise.
bool CheckRequest(const std::string& body, std::string& error) {
  // The library takes the request as a NUL-terminated text: it would read up to the NUL.
  if (const auto nul = body.find('\0'); nul != std::string::npos) {
    error = "malformed JSON: a NUL byte (at byte " + std::to_string(nul) + ")";
    return false;
  }
  rapidjson::Document document;
  document.Parse<rapidjson::kParseIterativeFlag>(body.data(), body.size());
  if (document.HasParseError()) {
    error = std::string("malformed JSON: ") + rapidjson::GetParseError_En(document.GetParseError()) +
            " (at byte " + std::to_string(document.GetErrorOffset()) + ")";
    return false;
  }
  if (!document.IsObject()) {
    error = "the request is not a JSON object";
    return false;
  }
  const auto group = document.FindMember("Group");
  if (group == document.MemberEnd() || !group->value.IsString()) {
    error = "the request has no \"Group\" string naming the method";
    return false;
  }
  return true;
}

}  // namespace

bool ServeLibrary::Open(const std::string& library, const std::string& reference, std::size_t max_response_bytes,
                        std::string& error) {
  if (!host_.Load(library, error)) return false;
  if (!host_.has_schema()) {
    error = "the library does not export CS_GetSchema, which the page is built from";
    return false;
  }
  if (!host_.Prepare(reference, error)) return false;
  if (!host_.Schema(schema_)) {
    error = "the library gave no schema";
    return false;
  }
  if (!host::ParseSchema(schema_, methods_, error)) return false;
  host_.set_max_response_bytes(max_response_bytes);
  return true;
}

ServeAnswer ServeLibrary::Ask(Call call, const std::string& request) {
  std::string error;
  if (!CheckRequest(request, error)) return ErrorAnswer(400, error);
  if (call != Call::kGroup && !host_.has_explain()) {
    return ErrorAnswer(503, "explain is not available: the library does not export VelmarExplain");
  }
  ServeAnswer answer;
  // Called from every thread of the pool at once: the library is prepared and the host's
  // fetch buffer and the figure Describe() gives are the calling thread's.
  const host::CallStatus status =
      call == Call::kGroup ? host_.Process(request.c_str(), answer.body) : host_.Explain(request.c_str(), answer.body);
  switch (status) {
    case host::CallStatus::kOk:
      break;
    case host::CallStatus::kTooLarge:
      return ErrorAnswer(413, host_.Describe(status));
    case host::CallStatus::kNoAnswer:
      return ErrorAnswer(500, host_.Describe(status));
  }
  if (call == Call::kExplainImpact) {
    const host::Regroup regroup = [this](const std::string& text, std::string& response, std::string& why) {
      const host::CallStatus regrouped = host_.Process(text.c_str(), response);
      return host::Judge(host_, regrouped, host::IsEmptyAnswer(response), why);
    };
    const host::SpellImpact impact = host::FindRequestImpact(methods_, request, host::kDefaultImpactLimit, regroup);
    host::AddMember(answer.body, "Impact", host::ImpactJson(impact, {}));
  }
  return answer;
}

}  // namespace velmar::cli
