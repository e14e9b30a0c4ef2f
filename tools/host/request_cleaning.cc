/*
 * Parses a hand-typed grouping request, rewrites its strings inside the parsed document through
 * NormaliseValue, and writes the document back out as JSON. CleanRequest turns away text that
 * fails to parse or lacks the request's shape, then hands the spell and each episode object to
 * CleanRecord, which works on one level and does not descend into nested objects. New strings and
 * arrays are taken from the document's own allocator, so they last until the document is written
 * at the end.
 */
#include "host/request_cleaning.h"

#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "host/code_normalisation.h"
#include "host/json_text.h"
#include "host/library_answer.h"

namespace velmar::host {
namespace {

using rapidjson::Value;

// This overload of SetString copies the bytes, so the value does not depend on `text`, which is a
// local of the caller's loop.
void SetText(Value& value, const std::string& text, rapidjson::Document::AllocatorType& allocator) {
  value.SetString(text.data(), static_cast<rapidjson::SizeType>(text.size()), allocator);
}

// Cleans the items of one record; `skip` names a member that is not an item ("Episodes").
void CleanRecord(Value& record, const char* skip, rapidjson::Document::AllocatorType& allocator) {
  // Names are gathered here and erased after the loop, because erasing a member shifts the later
  // ones under the iteration.
  std::vector<std::string> emptied;
  for (auto& member : record.GetObject()) {
    const std::string_view name(member.name.GetString(), member.name.GetStringLength());
    if (skip != nullptr && name == skip) continue;
    Value& value = member.value;
    if (value.IsString()) {
      const std::string text = NormaliseValue(name, std::string_view(value.GetString(), value.GetStringLength()));
      if (text.empty()) emptied.emplace_back(name);
      else SetText(value, text, allocator);
    } else if (value.IsArray()) {
      Value kept(rapidjson::kArrayType);
      for (Value& element : value.GetArray()) {
        if (!element.IsString()) {
          // PushBack moves the element and leaves null in the old array, which is replaced as a
          // whole after the loop.
          kept.PushBack(element, allocator);
          continue;
        }
        const std::string text =
            NormaliseValue(name, std::string_view(element.GetString(), element.GetStringLength()));
        if (text.empty()) continue;
        Value cleaned;
        SetText(cleaned, text, allocator);
        kept.PushBack(cleaned, allocator);
      }
      value = kept;
    }
  }
  // EraseMember keeps the order of the members after it (RemoveMember would not).
  for (const std::string& name : emptied) {
    record.EraseMember(rapidjson::StringRef(name.data(), name.size()));
  }
}

}  // namespace

bool CleanRequest(std::string_view request, std::string& cleaned, std::string& error) {
  rapidjson::Document document;
  if (!ParseJson(request, document)) {
    error = std::string("not valid JSON: ") + rapidjson::GetParseError_En(document.GetParseError()) + " (at offset " +
            std::to_string(document.GetErrorOffset()) + ")";
    return false;
  }
  if (!IsRequestShape(document)) {
    error = "not a request: expected an object with a string \"Group\" and an object \"Spell\"";
    return false;
  }
  auto& allocator = document.GetAllocator();
  Value& spell = document["Spell"];
  CleanRecord(spell, "Episodes", allocator);
  // Looked up only after CleanRecord has run: erasing emptied members shifts the ones behind them,
  // so an iterator taken earlier could point at another member.
  const auto episodes = spell.FindMember("Episodes");
  if (episodes != spell.MemberEnd() && episodes->value.IsArray()) {
    for (Value& episode : episodes->value.GetArray()) {
      if (episode.IsObject()) CleanRecord(episode, nullptr, allocator);
    }
  }
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  WriteJson(document, writer);
  cleaned.assign(buffer.GetString(), buffer.GetSize());
  return true;
}

}  // namespace velmar::host
