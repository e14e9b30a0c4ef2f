#include "record/name_map.h"

#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace velmar {
namespace {

using Reference = std::map<std::string, std::string, NameLess>;

std::vector<std::pair<std::string, std::string>> InOrder(const NameMap<std::string>& map) {
  return {map.begin(), map.end()};
}
std::vector<std::pair<std::string, std::string>> InOrder(const Reference& map) {
  return {map.begin(), map.end()};
}

// A random run of the operations records make, checked step by step against std::map with
// the same order: the elements, their order, the lookups, and that an element keeps its
// address while it stays.
TEST(NameMapTest, BehavesAsAnOrderedMap) {
  std::mt19937 rng(7);
  // Names that share long prefixes, differ in length and in bytes above 0x7f.
  std::vector<std::string> names = {"", "A", "AB", "ABC", "GateTriggerPos", "GateTriggerField",
                                    "Gate", "SpellReportingEpiDur", "Procedure", "ProcedureOld",
                                    "\xe9t\xe9", "z", "Z", "a\0b"};
  names.back() = std::string("a\0b", 3);
  for (int i = 0; i < 60; ++i) names.push_back("Item" + std::to_string(i * 7919 % 1000));

  NameMap<std::string> map;
  Reference reference;
  std::map<std::string, const std::string*> addresses;
  for (int step = 0; step < 20000; ++step) {
    const std::string& name = names[rng() % names.size()];
    switch (rng() % 8) {
      case 0:
      case 1:
        map[name] = std::to_string(step);
        reference[name] = std::to_string(step);
        break;
      case 2: {
        const bool added = map.try_emplace(name, "t").second;
        EXPECT_EQ(added, reference.try_emplace(name, "t").second);
        break;
      }
      case 3:
        EXPECT_EQ(map.erase(name), reference.erase(name));
        addresses.erase(name);
        break;
      case 4: {
        auto it = map.find(name);
        auto expected = reference.find(name);
        ASSERT_EQ(it == map.end(), expected == reference.end()) << name;
        if (it != map.end()) {
          EXPECT_EQ(it->second, expected->second);
          // The element after it, in name order, as std::map has it.
          ++it;
          ++expected;
          ASSERT_EQ(it == map.end(), expected == reference.end());
          if (it != map.end()) {
            EXPECT_EQ(it->first, expected->first);
          }
        }
        break;
      }
      case 5:
        EXPECT_EQ(map.contains(name), reference.count(name) == 1);
        break;
      case 6:
        ASSERT_EQ(InOrder(map), InOrder(reference));
        break;
      default:
        if (map.contains(name)) {
          const std::string* address = &map.at(name);
          auto [known, added] = addresses.emplace(name, address);
          if (!added) {
            EXPECT_EQ(known->second, address) << name;
          }
        }
        break;
    }
    ASSERT_EQ(map.size(), reference.size());
  }
  EXPECT_EQ(InOrder(map), InOrder(reference));
}

TEST(NameMapTest, IterationGoesOnOverElementsAddedOnTheWay) {
  NameMap<std::string> map = {{"b", "1"}, {"d", "2"}};
  std::vector<std::string> seen;
  for (auto it = map.begin(); it != map.end(); ++it) {
    seen.push_back(it->first.str());
    if (it->first == "b") {
      map["a"] = "before";  // before the position reached: not visited
      map["c"] = "after";   // after it: visited, in order
    }
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"b", "c", "d"}));
}

TEST(NameMapTest, CopiesMovesAndComparesByContent) {
  NameMap<std::vector<std::string>> lists = {{"L", {"1", "2"}}, {"K", {}}};
  const NameMap<std::vector<std::string>> copy = lists;
  EXPECT_EQ(copy, lists);
  lists["L"].push_back("3");
  EXPECT_FALSE(copy == lists);
  EXPECT_EQ(copy.at("L"), (std::vector<std::string>{"1", "2"}));

  NameMap<std::vector<std::string>> moved = std::move(lists);
  EXPECT_EQ(moved.at("L").size(), 3u);
  EXPECT_EQ(moved.begin()->first, "K");
  EXPECT_THROW(moved.at("M"), std::out_of_range);

  moved.erase(moved.find("K"));
  moved.clear();
  EXPECT_TRUE(moved.empty());
  EXPECT_EQ(moved.begin(), moved.end());
  moved["new"];
  EXPECT_EQ(moved.size(), 1u);
}

// Maps hand their blocks back to the thread that drops them, which may not be the thread
// that filled them; every value must read back whole wherever the map went.
TEST(NameMapTest, MapsFilledOnOneThreadAndDroppedOnAnother) {
  std::vector<NameMap<std::string>> maps(64);
  std::thread filler([&maps] {
    for (std::size_t m = 0; m < maps.size(); ++m) {
      for (int i = 0; i < 40; ++i) {
        maps[m].try_emplace("Item" + std::to_string(i), std::string(20, static_cast<char>('a' + m % 26)));
      }
    }
  });
  filler.join();
  std::thread dropper([&maps] {
    for (std::size_t m = 0; m < maps.size(); ++m) {
      NameMap<std::string> taken = std::move(maps[m]);
      ASSERT_EQ(taken.size(), 40u);
      EXPECT_EQ(taken.find("Item39")->second, std::string(20, static_cast<char>('a' + m % 26)));
    }
    // Blocks taken again on this thread come from those given back.
    NameMap<std::string> again;
    for (int i = 0; i < 100; ++i) again.try_emplace("Again" + std::to_string(i), std::to_string(i));
    EXPECT_EQ(again.find("Again99")->second, "99");
  });
  dropper.join();
}

}  // namespace
}  // namespace velmar
