#include "plugin/json_writer.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/writer.h>

#include "plugin/output_sink.h"
#include "refdata/text_hash.h"

namespace velmar {
namespace {

// One document as both writers write it, through the same calls.
struct Calls {
  template <typename Writer>
  static void Document(Writer& w, const std::vector<std::string>& texts) {
    w.StartObject();
    for (const std::string& text : texts) {
      w.Key(text);
      w.String(text);
    }
    w.Key("Success");
    w.Bool(true);
    w.Key("Episodes");
    w.StartArray();
    for (int i = 0; i < 2; ++i) {
      w.StartObject();
      w.Key("Id");
      w.String(std::to_string(i));
      w.Key("Errors");
      w.StartArray();
      w.StartObject();
      w.Key("Field");
      w.Bool(false);
      w.EndObject();
      w.EndArray();
      w.Key("Diagnosis");
      w.StartArray();
      for (const std::string& text : texts) w.String(text);
      w.EndArray();
      w.EndObject();
    }
    w.EndArray();
    w.EndObject();
  }
};

// rapidjson's writer, given the same string_views.
class Reference {
 public:
  explicit Reference(OutputSink& sink) : writer_(sink) {}
  void StartObject() { writer_.StartObject(); }
  void EndObject() { writer_.EndObject(); }
  void StartArray() { writer_.StartArray(); }
  void EndArray() { writer_.EndArray(); }
  void Key(std::string_view s) { writer_.Key(s.data(), static_cast<rapidjson::SizeType>(s.size())); }
  void String(std::string_view s) {
    writer_.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
  }
  void Bool(bool b) { writer_.Bool(b); }

 private:
  rapidjson::Writer<OutputSink> writer_;
};

struct Written {
  std::string bytes;  // the whole buffer, past the capacity too
  std::uint64_t position;
  bool operator==(const Written&) const = default;
};

// The buffer runs on past the capacity the sink is given, so that a byte stored beyond it
// shows.
template <typename Writer>
Written Write(const std::vector<std::string>& texts, std::size_t capacity) {
  std::string buffer(capacity + 64, '\x7f');
  OutputSink sink(buffer.data(), capacity);
  Writer writer(sink);
  Calls::Document(writer, texts);
  return {buffer, sink.position()};
}

std::vector<std::string> Texts() {
  std::vector<std::string> texts;
  for (int c = 0; c < 256; ++c) texts.push_back(std::string(1, static_cast<char>(c)));
  std::string every;
  for (int c = 0; c < 256; ++c) every += static_cast<char>(c);
  texts.push_back(every);
  texts.push_back("");
  // Around the length the plain texts are copied in line up to, with and without an escape.
  for (std::size_t n : {kShortTextCopy - 1, kShortTextCopy, kShortTextCopy + 1, std::size_t{60}}) {
    texts.push_back(std::string(n, 'a'));
    std::string escaped(n, 'b');
    escaped[n / 2] = '"';
    texts.push_back(escaped);
  }
  // Longer than the pieces a long text is escaped in, escapes across their joins.
  std::string long_text;
  for (int i = 0; i < 10000; ++i) long_text += static_cast<char>(i % 7 == 0 ? '\n' : 'a' + i % 26);
  texts.push_back(long_text);
  texts.push_back("CU21C");
  texts.push_back("caf\xc3\xa9 \\ \"quoted\" \n\t/");
  return texts;
}

// Byte for byte what rapidjson's Writer writes, in a buffer that holds the document and in
// buffers that cut it short anywhere (what fits is stored, the rest only counted).
TEST(JsonWriterTest, WritesWhatRapidjsonsWriterWrites) {
  const std::vector<std::string> texts = Texts();
  const Written whole = Write<Reference>(texts, 1 << 18);
  ASSERT_LT(whole.position, std::uint64_t{1} << 18);
  EXPECT_EQ(Write<JsonWriter>(texts, 1 << 18), whole);
  for (std::size_t capacity : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{300},
                               std::size_t{5000},
                               static_cast<std::size_t>(whole.position - 1),
                               static_cast<std::size_t>(whole.position)}) {
    EXPECT_EQ(Write<JsonWriter>(texts, capacity), Write<Reference>(texts, capacity)) << capacity;
  }
}

}  // namespace
}  // namespace velmar
