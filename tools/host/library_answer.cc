/*
 * Tests JSON on both sides of a library call: a parsed request for its minimum shape, a raw
 * response for being nothing but an empty object.
 */
#include "host/library_answer.h"

namespace velmar::host {

bool IsRequestShape(const rapidjson::Value& document) {
  if (!document.IsObject()) return false;
  const auto group = document.FindMember("Group");
  const auto spell = document.FindMember("Spell");
  return group != document.MemberEnd() && group->value.IsString() && spell != document.MemberEnd() &&
         spell->value.IsObject();
}

bool IsEmptyAnswer(std::string_view response) {
  constexpr std::string_view kSpace = " \t\r\n";
  const auto first = response.find_first_not_of(kSpace);
  if (first == std::string_view::npos || response[first] != '{') return false;
  // A search that starts at or past the end yields npos, so "{" is rejected and "{ }\n" accepted
  // without length checks.
  const auto second = response.find_first_not_of(kSpace, first + 1);
  return second != std::string_view::npos && response[second] == '}' &&
         response.find_first_not_of(kSpace, second + 1) == std::string_view::npos;
}

}  // namespace velmar::host
