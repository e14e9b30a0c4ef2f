#include "host/json_text.h"

#include <rapidjson/memorystream.h>

namespace velmar::host {

bool ParseJson(std::string_view text, rapidjson::Document& document) {
  // A bare MemoryStream reads '\0' at its end and at a NUL byte alike, as NUL-terminated text
  // ends there; the sized Parse() would wrap it in a stream that skips a byte order mark.
  rapidjson::MemoryStream stream(text.data(), text.size());
  document.ParseStream<rapidjson::kParseIterativeFlag, rapidjson::UTF8<>>(stream);
  return !document.HasParseError();
}

bool ParseJsonInSitu(char* text, rapidjson::Document& document) {
  document.ParseInsitu<rapidjson::kParseIterativeFlag>(text);
  return !document.HasParseError();
}

}  // namespace velmar::host
