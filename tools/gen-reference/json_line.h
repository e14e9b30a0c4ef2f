// Writes the JSON of one grouping request: a spell with string items and a list of episodes
// whose items are strings or lists of strings. Values are written as given, escaped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmar::gen {

class JsonObject {
 public:
  JsonObject& Item(std::string_view name, std::string_view value);
  JsonObject& List(std::string_view name, const std::vector<std::string>& values);
  // The object's text, "{...}".
  std::string Text() const { return text_ + "}"; }

 private:
  void Name(std::string_view name);
  std::string text_ = "{";
};

// {"Group":method,"Spell":{"Id":id, spell items...,"Episodes":[...]}}
std::string RequestLine(std::string_view method, std::string_view id,
                        const JsonObject& spell_items, const std::vector<JsonObject>& episodes);

}  // namespace velmar::gen
