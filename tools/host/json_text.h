// JSON read and written back by the hosts: the texts the library accepts as requests, read
// iteratively, so that no nesting, however deep, takes the call stack (the library itself
// reads only shallow texts recursively). rapidjson's default parse and its Accept() recurse
// once per level; a line of 200,000 '[' would end the process.
#pragma once

#include <string_view>
#include <vector>

#include <rapidjson/document.h>

namespace velmar::host {

// Parses `text` into `document` as the library parses a request (kParseIterativeFlag, from
// text that ends at its first NUL byte; a byte order mark is not skipped). False on a parse
// error: document.GetParseError() and GetErrorOffset() tell which and where.
bool ParseJson(std::string_view text, rapidjson::Document& document);

// ParseJson of the NUL-terminated `text`, read in place: its strings are left in `text`
// (which the parse rewrites and which must outlive `document`) rather than copied.
bool ParseJsonInSitu(char* text, rapidjson::Document& document);

// Hands `value` to `handler` (a rapidjson Writer or PrettyWriter) event by event as
// value.Accept(handler) does, with a stack of its own in place of recursion. False when the
// handler refused an event.
template <typename Handler>
bool WriteJson(const rapidjson::Value& value, Handler& handler) {
  struct Open {
    const rapidjson::Value* container;
    rapidjson::SizeType next;
  };
  std::vector<Open> open;
  const rapidjson::Value* at = &value;
  for (;;) {
    if (at != nullptr) {
      bool ok = true;
      switch (at->GetType()) {
        case rapidjson::kNullType: ok = handler.Null(); break;
        case rapidjson::kFalseType: ok = handler.Bool(false); break;
        case rapidjson::kTrueType: ok = handler.Bool(true); break;
        case rapidjson::kStringType: ok = handler.String(at->GetString(), at->GetStringLength()); break;
        case rapidjson::kNumberType:
          if (at->IsDouble()) ok = handler.Double(at->GetDouble());
          else if (at->IsInt()) ok = handler.Int(at->GetInt());
          else if (at->IsUint()) ok = handler.Uint(at->GetUint());
          else if (at->IsInt64()) ok = handler.Int64(at->GetInt64());
          else ok = handler.Uint64(at->GetUint64());
          break;
        case rapidjson::kObjectType:
          ok = handler.StartObject();
          open.push_back({at, 0});
          break;
        case rapidjson::kArrayType:
          ok = handler.StartArray();
          open.push_back({at, 0});
          break;
      }
      if (!ok) return false;
    }
    if (open.empty()) return true;
    Open& top = open.back();
    if (top.container->IsObject()) {
      if (top.next == top.container->MemberCount()) {
        if (!handler.EndObject(top.next)) return false;
        open.pop_back();
        at = nullptr;
        continue;
      }
      const auto& member = top.container->MemberBegin()[top.next++];
      if (!handler.Key(member.name.GetString(), member.name.GetStringLength())) return false;
      at = &member.value;
    } else {
      if (top.next == top.container->Size()) {
        if (!handler.EndArray(top.next)) return false;
        open.pop_back();
        at = nullptr;
        continue;
      }
      at = &(*top.container)[top.next++];
    }
  }
}

}  // namespace velmar::host
