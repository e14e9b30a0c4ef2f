#include "refdata/text_hash.h"

#include <string>

#include <gtest/gtest.h>

namespace velmar {
namespace {

// Every length across the word boundaries the short-text helpers switch at (4, 8, 16, and 24
// for the copy), each byte set apart so that a byte copied from or compared at the wrong
// place shows.
TEST(TextHashTest, ShortTextsAreCopiedAndComparedWholeAtEveryLength) {
  for (std::size_t n = 0; n <= 40; ++n) {
    std::string text(n, '\0');
    for (std::size_t i = 0; i < n; ++i) text[i] = static_cast<char>('a' + i % 26 + (i / 26) * 0x80);
    // The copy lands between guards that must stay untouched.
    std::string room(n + 2, '#');
    if (n <= kShortTextCopy) {
      CopyShortText(room.data() + 1, text.data(), n);
      EXPECT_EQ(room.substr(1, n), text) << n;
      EXPECT_EQ(room.front(), '#') << n;
      EXPECT_EQ(room.back(), '#') << n;
    } else {
      room.replace(1, n, text);
    }

    EXPECT_TRUE(SameShortText(room.data() + 1, text.data(), n)) << n;
    for (std::size_t i = 0; i < n; ++i) {
      std::string other = text;
      other[i] = static_cast<char>(other[i] ^ 0x01);
      EXPECT_FALSE(SameShortText(other.data(), text.data(), n)) << n << " at " << i;
    }
  }
}

}  // namespace
}  // namespace velmar
