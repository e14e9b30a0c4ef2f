/*
 * Turns message and section numbers into their texts and builds errors that own copies of the
 * strings they are given. The numbers in an error are plain indexes into the two arrays here, so
 * the order of each array must match its enum in the header. The texts returned are views of
 * string literals and stay valid for the whole run.
 */
#include "record/grouping_error.h"

#include <array>

namespace velmar {
namespace {

// Built by static initialisation and constant afterwards; texts as hosts match on them.
const std::array<std::string_view, kMessageCount> kMessages = {
    "",
    "Backwards compatibility",
    "is blank",
    "is invalid",
    "UZ01 - Invalid Primary Diagnosis",
    "UZ02 - Poorly Coded Primary Diagnosis",
    "is not unique in the spell",
    "Spell exceeds 87 episodes",
    "rises by more than expected in the spell",
    "falls in episodes in the spell",
    "is inconsistent in spell",
    "UZ05 - Invalid procedure for Casemix grouping purposes",
    "UZ06 - Poorly coded procedure for Casemix grouping purposes",
    "UZ14 - Renal (NRD) Error",
    "UZ11 - Neonatal Critical Care Error",
    "UZ21 - CCAC Inappropriate for NCC",
    "UZ13 - ACC grouping error",
    "UZ03 - Diagnosis Conflicts with Age",
    "UZ04 - Diagnosis Conflicts with Anatomical Site",
    "UZ15 - Burns primary diagnosis code of unspecified body region or with no subsequent "
    "total body surface area(TBSA) code",
};

// A new section needs its text here and a higher bound in SectionText.
const std::array<std::string_view, 2> kSections = {"episode", "spell"};

}  // namespace

// The code is signed, so both ends are checked before indexing: 19 gives the UZ15 text, -1 and 20
// an empty view.
std::string_view MessageText(std::int32_t code) {
  return code >= 0 && code < kMessageCount ? kMessages[code] : std::string_view();
}

std::string_view SectionText(std::int32_t section) {
  return section >= 0 && section < 2 ? kSections[section] : std::string_view();
}

GroupingError GroupingError::AtIndex(std::string_view field, std::string_view value,
                                     std::int64_t index, std::int32_t code,
                                     std::int32_t section) {
  return {std::string(field), std::string(value), std::to_string(index), code, section};
}

GroupingError GroupingError::Make(std::string_view field, std::string_view value,
                                  std::int32_t code, std::int32_t section) {
  // The empty index tells this error from one at position 0, which AtIndex stores as "0".
  return {std::string(field), std::string(value), std::string(), code, section};
}

GroupingError GroupingError::Plugin(std::string_view field, std::string_view text) {
  // The text travels in the value, since the catalogue's entry for code 1 is a fixed one.
  return {std::string(field), std::string(text), std::string(), kMsgOwnText, kSectionEpisode};
}

}  // namespace velmar
