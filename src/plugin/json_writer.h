// The JSON writer of the response: values written straight into an OutputSink, a string's
// characters escaped exactly as rapidjson's Writer escapes them ('"', '\\' and the bytes
// below 0x20, as \b \t \n \f \r where they have one, else \u00XX; every other byte as it
// stands), with the commas and colons it puts between values. A string goes to the sink in
// one piece (a long one needing escapes in pieces of a few kilobytes), not a character at a
// time.
//
// One writer per document, used by one thread; the sink must outlive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "plugin/output_sink.h"

namespace velmar {

class JsonWriter {
 public:
  // The deepest nesting a response has is five (response, episodes, episode, errors or a
  // list, error); the writer holds twice that.
  static constexpr std::size_t kMaxDepth = 10;

  explicit JsonWriter(OutputSink& sink) : sink_(sink) {}
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  // REQUIRES: no more than kMaxDepth levels open at once; each End closes the kind of level
  // its Start opened; a Key before each value of an object.
  void StartObject() { Open('{', false); }
  void EndObject() { Close('}'); }
  void StartArray() { Open('[', true); }
  void EndArray() { Close(']'); }
  void Key(std::string_view name) { String(name); }
  void String(std::string_view text);
  void Bool(bool value);

 private:
  struct Level {
    bool in_array;
    std::uint32_t values;  // in an object, keys and values both
  };

  // String's way for a text with something to escape, or a long one.
  void Escaped(std::string_view text);
  // The ',' or ':' before a value, as its level asks.
  void Prefix() {
    if (depth_ == 0) return;
    Level& level = levels_[depth_ - 1];
    if (level.values > 0) sink_.Put(level.in_array || level.values % 2 == 0 ? ',' : ':');
    ++level.values;
  }
  void Open(char bracket, bool in_array) {
    Prefix();
    sink_.Put(bracket);
    levels_[depth_++] = Level{in_array, 0};
  }
  void Close(char bracket) {
    --depth_;
    sink_.Put(bracket);
  }

  OutputSink& sink_;
  Level levels_[kMaxDepth] = {};
  std::size_t depth_ = 0;
};

}  // namespace velmar
