#include "refdata/code_list_index.h"

#include <map>
#include <random>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace velmar {
namespace {

// Codes given to lists in a random order with repeats, against a map of the last number
// each (list, code) was given: every lookup, and each list's codes in id order. Lists far
// more than 64, so that lists sharing a bit of a code's head are told apart.
TEST(CodeListIndexTest, HoldsTheLastNumberOfEveryListAndCode) {
  constexpr std::uint32_t kLists = 200;
  constexpr SymbolId kCodes = 200;
  std::mt19937 rng(11);
  CodeListIndex::Builder builder;
  std::map<std::pair<std::uint32_t, SymbolId>, std::int32_t> expected;
  for (int i = 0; i < 20000; ++i) {
    // Some lists and codes much more often than others, as in the reference files.
    const std::uint32_t list = rng() % 3 == 0 ? rng() % 3 : rng() % kLists;
    const SymbolId code = 1 + (rng() % 4 == 0 ? rng() % 5 : rng() % kCodes);
    const std::int32_t number = static_cast<std::int32_t>(rng() % 100) - 50;
    builder.Add(list, code, number);
    expected[{list, code}] = number;
  }
  CodeListIndex index;
  std::vector<std::vector<SymbolId>> codes;
  builder.Build(kCodes, kLists, index, codes);

  ASSERT_EQ(codes.size(), kLists);
  std::vector<std::vector<SymbolId>> expected_codes(kLists);
  for (const auto& [key, number] : expected) expected_codes[key.first].push_back(key.second);
  EXPECT_EQ(codes, expected_codes);
  for (std::uint32_t list = 0; list < kLists + 2; ++list) {
    for (SymbolId code = 0; code < kCodes + 3; ++code) {
      const auto it = expected.find({list, code});
      const std::int32_t* number = index.Find(list, code);
      ASSERT_EQ(number != nullptr, it != expected.end()) << list << " " << code;
      if (number != nullptr) {
        EXPECT_EQ(*number, it->second);
      }
    }
  }
}

TEST(CodeListIndexTest, AnEmptyIndexHoldsNothing) {
  const CodeListIndex index;
  EXPECT_EQ(index.Find(0, kAbsentSymbol), nullptr);
  EXPECT_EQ(index.Find(0, 1), nullptr);
  CodeListIndex built;
  std::vector<std::vector<SymbolId>> codes;
  CodeListIndex::Builder().Build(10, 2, built, codes);
  EXPECT_EQ(built.Find(1, 3), nullptr);
  EXPECT_EQ(codes, (std::vector<std::vector<SymbolId>>(2)));
  // Prefetching reads only within the index, whatever the id (the sanitizer build says so).
  for (const SymbolId id : {kAbsentSymbol, SymbolId{9}, SymbolId{10}, SymbolId{11}, ~SymbolId{0}}) {
    index.PrefetchPlace(id);
    index.PrefetchEntries(id);
    built.PrefetchPlace(id);
    built.PrefetchEntries(id);
  }
}

}  // namespace
}  // namespace velmar
