#include "refdata/symbol_keyed_table.h"

#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velmar {
namespace {

// Codes added in a random order with repeats, each add appending to the code's value, so
// that values are carried through every growth of the table: each code keeps the index it
// was first given and every number appended to it; iteration follows first additions.
TEST(SymbolKeyedTableTest, KeepsEachCodesIndexAndValueThroughGrowth) {
  SymbolTable symbols;
  std::vector<SymbolId> ids;
  for (int i = 0; i < 3000; ++i) ids.push_back(symbols.Intern("C" + std::to_string(i)));
  SymbolKeyedTable<std::vector<int>> table(symbols);
  std::mt19937 rng(5);
  std::map<SymbolId, std::size_t> index_of;
  std::map<SymbolId, std::vector<int>> expected;
  std::vector<SymbolId> order;
  for (int n = 0; n < 20000; ++n) {
    const SymbolId id = ids[rng() % 4 == 0 ? rng() % 10 : rng() % ids.size()];
    const std::size_t index = table.Add(id);
    const auto [it, added] = index_of.try_emplace(id, index);
    if (added) order.push_back(id);
    ASSERT_EQ(index, it->second);
    table.At(index).push_back(n);
    expected[id].push_back(n);
  }
  ASSERT_EQ(table.size(), order.size());
  for (const auto& [id, values] : expected) {
    const std::vector<int>* found = table.Find(id);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(*found, values);
    EXPECT_EQ(table.Find(symbols.Text(id)), found);
  }
  std::size_t i = 0;
  for (const auto& [text, values] : table) {
    ASSERT_LT(i, order.size());
    EXPECT_EQ(text, symbols.Text(order[i]));
    EXPECT_EQ(&values, table.Find(order[i]));
    ++i;
  }
  EXPECT_EQ(i, order.size());
}

TEST(SymbolKeyedTableTest, FindsNothingItWasNotGiven) {
  SymbolTable symbols;
  const SymbolId held = symbols.Intern("A01");
  const SymbolId other = symbols.Intern("B02");
  SymbolKeyedTable<std::vector<int>> table(symbols);
  EXPECT_EQ(table.Find(held), nullptr);
  EXPECT_TRUE(table.empty());
  table.At(table.Add(held)).push_back(1);
  EXPECT_EQ(table.Find(other), nullptr);
  EXPECT_EQ(table.Find(kAbsentSymbol), nullptr);
  EXPECT_EQ(table.Find("B02"), nullptr);
  EXPECT_EQ(table.Find("not interned"), nullptr);
  EXPECT_EQ(SymbolKeyedTable<int>().Find("A01"), nullptr);
}

}  // namespace
}  // namespace velmar
