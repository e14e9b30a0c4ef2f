// Upper-casing a code in place: the 26 ASCII letters only, every other byte as it is. Not
// std::toupper, whose answer follows the host's C locale and costs a call per character.
#pragma once

#include <string>

namespace velmar {

inline void UpperCaseAscii(std::string& text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
}

}  // namespace velmar
