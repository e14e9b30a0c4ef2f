// One error found in a spell or episode, and the catalogue of message texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmar {

// Message codes: indexes into the message catalogue.
enum MessageCode : std::int32_t {
  kMsgNone = 0,
  kMsgOwnText = 1,            // the error's value carries its own message text
  kMsgBlank = 2,
  kMsgInvalid = 3,
  kMsgUZ01 = 4,
  kMsgUZ02 = 5,
  kMsgNotUnique = 6,
  kMsgTooManyEpisodes = 7,
  kMsgAgeRises = 8,
  kMsgAgeFalls = 9,
  kMsgInconsistent = 10,
  kMsgUZ05 = 11,
  kMsgUZ06 = 12,
  kMsgUZ14 = 13,
  kMsgUZ11 = 14,
  kMsgUZ21 = 15,
  kMsgUZ13 = 16,
  kMsgUZ03 = 17,
  kMsgUZ04 = 18,
  kMsgUZ15 = 19,
};
inline constexpr int kMessageCount = 20;

enum Section : std::int32_t { kSectionEpisode = 0, kSectionSpell = 1 };

// The text of a message code; empty for a code outside the catalogue. The catalogue is
// built by static initialisation and constant afterwards: safe for concurrent use.
std::string_view MessageText(std::int32_t code);
// "episode" or "spell"; empty for any other number.
std::string_view SectionText(std::int32_t section);

struct GroupingError {
  std::string field;   // item name, or "PLUGIN"
  std::string value;   // offending value; for kMsgOwnText the message text itself
  std::string index;   // decimal position within a list item, or empty
  std::int32_t code = kMsgNone;
  std::int32_t section = kSectionEpisode;

  // Index stored as its decimal text.
  static GroupingError AtIndex(std::string_view field, std::string_view value,
                               std::int64_t index, std::int32_t code, std::int32_t section);
  static GroupingError Make(std::string_view field, std::string_view value,
                            std::int32_t code, std::int32_t section);
  // An error carrying its own text: code 1, section "episode", empty index.
  static GroupingError Plugin(std::string_view field, std::string_view text);
};

}  // namespace velmar
