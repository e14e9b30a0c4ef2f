/*
 * Checks that a key gives back the exact bytes it was built from and compares as std::string does.
 * Both tests draw on one list of names with lengths around the inline bound and go through it in
 * pairs, so short and long names meet in assignment and comparison.
 */
#include "record/name_key.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace velmar {
namespace {

// Names on both sides of the inline bound, with bytes above 0x7f and a NUL inside.
std::vector<std::string> Names() {
  std::vector<std::string> names = {"", "A", "SpellReportingEpiDur", "\xe9t\xe9",
                                    std::string(NameKey::kInline, 'x'),
                                    std::string(NameKey::kInline + 1, 'x'),
                                    std::string(NameKey::kInline + 1, 'w'),
                                    "AVeryLongDerivedItemNameOfFortyCharacters"};
  // The explicit length keeps the NUL and what follows; built from the literal alone, the name
  // would end at "a".
  names.push_back(std::string("a\0b", 3));
  names.push_back(std::string(NameKey::kInline - 1, 'y') + std::string("\0z", 2));
  return names;
}

TEST(NameKeyTest, HoldsEveryNameThroughCopiesAndMoves) {
  for (const std::string& name : Names()) {
    const NameKey key(name);
    EXPECT_EQ(key.view(), name);
    EXPECT_EQ(key.size(), name.size());
    NameKey copy(key);
    EXPECT_EQ(copy.view(), name);
    NameKey moved(std::move(copy));
    EXPECT_EQ(moved.view(), name);
    EXPECT_TRUE(copy.empty());  // NOLINT: a moved-from key is left empty
    // Assigned over keys held inline and on the heap alike.
    for (const std::string& other : Names()) {
      NameKey target(other);
      target = key;
      EXPECT_EQ(target.view(), name);
      NameKey source(key);
      NameKey moved_over(other);
      moved_over = std::move(source);
      EXPECT_EQ(moved_over.view(), name);
    }
    NameKey self(name);
    // Self-assignment must leave the name whole, which fails if the target drops its storage
    // before reading the source.
    self = static_cast<const NameKey&>(self);
    EXPECT_EQ(self.view(), name);
  }
}

TEST(NameKeyTest, OrdersAndComparesAsStdString) {
  const std::vector<std::string> names = Names();
  for (const std::string& a : names) {
    for (const std::string& b : names) {
      const NameKey key_a(a);
      const NameKey key_b(b);
      EXPECT_EQ(key_a == key_b, a == b) << a << " " << b;
      // std::string orders bytes as unsigned, so "\xe9t\xe9" comes after "A"; a signed comparison
      // would put it first.
      EXPECT_EQ(key_a < key_b, a < b) << a << " " << b;
      EXPECT_EQ(key_a < b, a < b) << a << " " << b;
      EXPECT_EQ(key_a == b, a == b) << a << " " << b;
    }
  }
}

}  // namespace
}  // namespace velmar
