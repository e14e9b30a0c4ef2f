// What a host makes of an answer of the library that says nothing. The library answers {} to
// a text without a request's shape, and the same {} when it failed half way (it ran out of
// memory): to a host that checked a request's shape before sending it, {} is a failure of the
// library, not its verdict on the data.
#pragma once

#include <string>
#include <string_view>

#include <rapidjson/document.h>

#include "host/plugin_host.h"

namespace velmar::host {

// Whether `document` has a request's shape: an object with a string "Group" and an object
// "Spell" (what the library needs to answer with more than {}).
bool IsRequestShape(const rapidjson::Value& document);

// Whether `response` is the empty object, white space aside.
bool IsEmptyAnswer(std::string_view response);

// How hosts name what a call came to when it gave no usable text: "response too large: <why>"
// for an answer over the host's limit, "failed in the library: <why>" for the rest.
inline constexpr char kResponseTooLarge[] = "response too large";
inline constexpr char kFailedInTheLibrary[] = "failed in the library";
inline constexpr char kEmptyAnswer[] = "it answered {} to a well-formed request (out of memory, or a fault inside it)";

enum class Outcome {
  kAnswer,    // a text to use
  kTooLarge,  // over the host's limit, not fetched
  kFailed,    // no answer, or the library's {} to a well-formed request
};

// What a call of `host` that ended with `status` came to; `empty` says that its text is the
// library's empty answer to a request the host judged well-formed. `why` is set, unless the
// outcome is kAnswer, to host.Describe(status) or kEmptyAnswer.
inline Outcome Judge(const PluginHost& host, CallStatus status, bool empty, std::string& why) {
  why.clear();
  if (status == CallStatus::kOk && !empty) return Outcome::kAnswer;
  why = status == CallStatus::kOk ? std::string(kEmptyAnswer) : host.Describe(status);
  return status == CallStatus::kTooLarge ? Outcome::kTooLarge : Outcome::kFailed;
}

}  // namespace velmar::host
