/*
 * Builds JSON text by appending straight to strings, with no document tree in between. JsonObject
 * keeps its text without the closing brace, so Item and List can go on adding members; Text()
 * closes a copy. RequestLine splices the spell's items in after the Id.
 */
#include "json_line.h"

#include <cstdio>

namespace velmar::gen {
namespace {

void Quoted(std::string& out, std::string_view text) {
  out.push_back('"');
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
      out.append(escape);
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
}

}  // namespace

void JsonObject::Name(std::string_view name) {
  // A size of 1 is the opening brace alone, so the first member gets no comma.
  if (text_.size() > 1) text_.push_back(',');
  Quoted(text_, name);
  text_.push_back(':');
}

JsonObject& JsonObject::Item(std::string_view name, std::string_view value) {
  Name(name);
  Quoted(text_, value);
  return *this;
}

JsonObject& JsonObject::List(std::string_view name, const std::vector<std::string>& values) {
  Name(name);
  text_.push_back('[');
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) text_.push_back(',');
    Quoted(text_, values[i]);
  }
  text_.push_back(']');
  return *this;
}

std::string RequestLine(std::string_view method, std::string_view id,
                        const JsonObject& spell_items, const std::vector<JsonObject>& episodes) {
  std::string line = "{";
  line += "\"Group\":";
  Quoted(line, method);
  line += ",\"Spell\":{\"Id\":";
  Quoted(line, id);
  std::string items = spell_items.Text();  // "{...}"
  // An empty object is "{}", two characters, and must add no stray comma.
  if (items.size() > 2) {
    line.push_back(',');
    line.append(items, 1, items.size() - 2);
  }
  line += ",\"Episodes\":[";
  for (std::size_t i = 0; i < episodes.size(); ++i) {
    if (i) line.push_back(',');
    line += episodes[i].Text();
  }
  line += "]}}";
  return line;
}

}  // namespace velmar::gen
