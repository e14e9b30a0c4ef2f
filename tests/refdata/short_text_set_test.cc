#include "refdata/short_text_set.h"

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "refdata/code_list.h"

namespace velmar {
namespace {

std::vector<std::string> Numbered(std::size_t count) {
  std::vector<std::string> values;
  for (std::size_t i = 0; i < count; ++i) values.push_back(std::to_string(i * 7));
  return values;
}

// Each table answers as a std::set of its values does, for the values, their near misses and
// texts on both sides of the length bound; a set too large or with a value too long is not
// held at all.
TEST(ShortTextSetTest, AnswersAsTheSetOfItsValuesOrHoldsNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> values;
    bool held;
  };
  const std::vector<Case> cases = {
      {"a few codes", {"1", "2", "9", "0"}, true},
      {"a blank value and a repeat", {"", "01", "01", "X"}, true},
      {"the longest text", {std::string(ShortTextSet::kMaxText, 'a'), "b"}, true},
      {"bytes above 0x7f and a NUL", {"\xe9", std::string("a\0b", 3)}, true},
      {"the most values", Numbered(ShortTextSet::kMaxValues), true},
      {"a value too long", {"1", std::string(ShortTextSet::kMaxText + 1, 'a')}, false},
      {"too many values", Numbered(ShortTextSet::kMaxValues + 1), false},
      {"no values", {}, false},
  };
  for (const Case& c : cases) {
    const std::vector<std::string_view> views(c.values.begin(), c.values.end());
    const ShortTextSet table(views);
    ASSERT_EQ(table.held(), c.held) << c.name;
    if (!table.held()) continue;
    const std::set<std::string> reference(c.values.begin(), c.values.end());
    std::vector<std::string> probes = c.values;
    for (const std::string& value : c.values) {
      probes.push_back(value + "0");
      if (!value.empty()) probes.push_back(value.substr(1));
    }
    probes.push_back(std::string(ShortTextSet::kMaxText, 'a') + "a");
    probes.push_back("Z");
    for (const std::string& probe : probes) {
      EXPECT_EQ(table.Contains(probe), reference.count(probe) == 1) << c.name << ": " << probe;
    }
  }
}

// A CodeSet answers by text the same whether its values fit a table of their own or not.
TEST(ShortTextSetTest, CodeSetsAnswerAlikeWithAndWithoutTheirOwnTable) {
  const std::string long_value(ShortTextSet::kMaxText + 1, 'L');
  const CodeSet small{"1", "2", ""};
  const CodeSet with_long{"1", "2", "", long_value};
  for (const std::string& probe : {std::string("1"), std::string("2"), std::string(""),
                                   std::string("3"), std::string("12"), long_value}) {
    const bool in_small = probe == "1" || probe == "2" || probe.empty();
    EXPECT_EQ(small.Contains(probe), in_small) << probe;
    EXPECT_EQ(with_long.Contains(probe), in_small || probe == long_value) << probe;
  }
}

}  // namespace
}  // namespace velmar
