/*
 * Builds error answers with rapidjson's writer, which escapes quotes and control characters in the
 * text.
 */
#include "serve_answer.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace velmar::cli {

ServeAnswer ErrorAnswer(int status, std::string_view text) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.StartObject();
  writer.Key("Error");
  // The size is passed because a string_view need not end in a zero byte.
  writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
  writer.EndObject();
  ServeAnswer answer;
  answer.status = status;
  answer.body.assign(buffer.GetString(), buffer.GetSize());
  return answer;
}

}  // namespace velmar::cli
