#include "plugin/request_parser.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace velmar {
namespace {

std::string Nested(unsigned depth) {
  return std::string(depth, '[') + "\"x\"" + std::string(depth, ']');
}

std::string Written(const rapidjson::Document& doc) {
  rapidjson::StringBuffer out;
  rapidjson::Writer<rapidjson::StringBuffer> writer(out);
  doc.Accept(writer);
  return out.GetString();
}

// What the iterative parser makes of `text`: its value written out, or "error".
std::string Iterative(const std::string& text) {
  std::string copy = text;
  rapidjson::Document doc;
  doc.ParseInsitu<rapidjson::kParseIterativeFlag>(copy.data());
  return doc.HasParseError() ? "error" : Written(doc);
}

// What the shallow reading makes of it, "gave up" when it hands the text back.
std::string Shallow(const std::string& text) {
  std::string copy = text;
  rapidjson::Document doc;
  if (!ParseShallowInSitu(doc, copy.data())) {
    EXPECT_TRUE(doc.IsNull());
    return "gave up";
  }
  EXPECT_FALSE(doc.HasParseError());
  return Written(doc);
}

TEST(RequestParserTest, ShallowTextsReadAsTheIterativeParserReadsThem) {
  const std::vector<std::string> texts = {
      R"({"Group":"APC","Spell":{"Id":"S1","Episodes":[{"Id":"E1","Diagnosis":["A01","B02"]}]}})",
      R"({"a":"\u00e9\"\\\/\b\f\n\r\t","b":"\ud83d\ude00","a":"dup"})",
      R"( [1, -2, 3.5e10, 18446744073709551615, -9223372036854775808, true, false, null, {}, []] )",
      R"("just a string")",
      Nested(kShallowParseDepth),
  };
  for (const std::string& text : texts) {
    const std::string iterative = Iterative(text);
    ASSERT_NE(iterative, "error") << text;
    EXPECT_EQ(Shallow(text), iterative) << text;
  }
}

// Anything the shallow reading does not finish goes back to the caller; the iterative
// parser then decides, for deep texts as for broken ones.
TEST(RequestParserTest, DeepAndBrokenTextsAreHandedBack) {
  const std::vector<std::string> texts = {
      Nested(kShallowParseDepth + 1),
      Nested(100000),
      std::string(100000, '{'),
      R"({"a":"b"} trailing)",
      R"({"a":"unterminated)",
      R"({"a":"\x"})",
      R"({"a":01})",
      "",
      "{\"a\":\"b\"}\x01",
  };
  for (const std::string& text : texts) {
    EXPECT_EQ(Shallow(text), "gave up") << text.substr(0, 40);
  }
}

}  // namespace
}  // namespace velmar
