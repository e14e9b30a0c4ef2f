// A response read back into the cells of its rows, as velmar group and group_frame write
// them: members found by name wherever they stand, the first of a repeated name, and the
// error cells of what cannot be read.
#include "host/spell_response.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using velmar::host::MethodSchema;
using velmar::host::ResponseColumns;

// "HRG" stands twice among the episode fields and once among the spell's, so one member has to
// fill two columns and the spell's column needs a name of its own.
MethodSchema Method() {
  MethodSchema method;
  method.code = "XX";
  method.output_episode_fields = {{"HRG"}, {"Codes", true}, {"HRG"}};
  method.output_spell_fields = {{"HRG"}};
  return method;
}

using Rows = std::vector<std::vector<std::string>>;

TEST(SpellResponse, ReadsEachRowsCellsByName) {
  const ResponseColumns columns(Method());
  // Episode fields keep the schema's order and their repeats, spell fields follow with a prefix,
  // and the validity and error columns close the row; every expected row below is in this order.
  ASSERT_EQ(columns.names(), (std::vector<std::string>{"HRG", "Codes", "HRG", "Spell_HRG", "Valid", "Spell_Valid",
                                                       "Errors"}));
  struct Case {
    const char* what;
    std::string response;
    // The number of rows to fill, given apart from the response: when its array has another
    // length, each of these rows gets the error.
    std::size_t episodes;
    Rows rows;
  };
  const std::string unusable = "no usable response from the library: ";
  // An error's index counts from 0 and is shown from 1, so "1" reads Codes[2]. With a repeated
  // "Errors" the empty first list counts, so "m" never shows.
  const Case cases[] = {
      {"members in any order; a list joined; a missing item empty",
       R"({"HRG":"S1","Success":true,"Episodes":[{"Codes":["A","B"],"Success":true,"HRG":"E1"},)"
       R"({"Success":false,"Errors":[{"Field":"Codes","Index":"1","Message":"is invalid","Value":"Q"}]}]})",
       2,
       {{"E1", "A;B", "E1", "S1", "true", "true", ""},
        {"", "", "", "S1", "false", "true", "Codes[2]: is invalid: Q"}}},
      {"a repeated name: its first member, for every item of that name",
       R"({"Success":false,"Errors":[{"Field":"","Message":"spell fault"}],"Episodes":[)"
       R"({"HRG":"E1","HRG":"E2","Success":true,"Success":false,"Errors":[],"Errors":[{"Message":"m"}]}]})",
       1,
       {{"E1", "", "E1", "", "true", "false", "spell: : spell fault"}}},
      {"an episode that is not an object", R"({"Episodes":[7]})", 1,
       {{"", "", "", "", "false", "false", "no usable response from the library for this episode"}}},
      {"another number of episodes", R"({"Episodes":[{}]})", 2,
       {{"", "", "", "", "false", "false", unusable + R"({"Episodes":[{}]})"},
        {"", "", "", "", "false", "false", unusable + R"({"Episodes":[{}]})"}}},
      {"not JSON", "{", 1, {{"", "", "", "", "false", "false", unusable + "{"}}},
  };
  for (const Case& c : cases) {
    // The stale row shows that Read replaces what the caller's rows held.
    Rows rows = {{"left from before"}};
    columns.Read(c.response, c.episodes, rows);
    EXPECT_EQ(rows, c.rows) << c.what;
  }
}

TEST(SpellResponse, AnAnswerLargerThanThePoolIsReadWhole) {
  MethodSchema method;
  method.output_episode_fields = {{"HRG"}};
  // With the spell hidden, Spell_Valid goes too, leaving the three cells HRG, Valid and Errors.
  method.hide_spell_output = true;
  const ResponseColumns columns(method);
  std::string response = R"({"Episodes":[)";
  const std::size_t episodes = 2000;
  for (std::size_t i = 0; i < episodes; ++i) {
    // The std::string is needed: two plain literals cannot be added.
    response += (i ? "," : "") + std::string(R"({"Success":true,"HRG":"H)") + std::to_string(i) + "\"}";
  }
  response += "]}";
  Rows rows;
  columns.Read(response, episodes, rows);
  ASSERT_EQ(rows.size(), episodes);
  EXPECT_EQ(rows.back(), (std::vector<std::string>{"H1999", "true", ""}));
}

}  // namespace
