/*
 * Cleans cells with plain byte tests that do not depend on the locale. NormaliseValueIn is the
 * central path: a code item goes to WriteCode, which rewrites it into the caller's buffer, and any
 * other item goes to NormaliseCell, which just narrows the view. NormaliseValue wraps it for
 * callers that want a string of their own.
 */
#include "host/code_normalisation.h"

#include <algorithm>

namespace velmar::host {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Most cells have nothing to trim: two tests, not a search of the set " \t".
std::string_view Trimmed(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

}  // namespace

std::string_view NormaliseCell(std::string_view cell) {
  cell = Trimmed(cell);
  // "82.0.0" is split at its first dot; the rest, "0.0", is not all zeros, so the cell stays as it
  // is. ".0" stays too, having no digits before the dot.
  const auto dot = cell.find('.');
  if (dot == std::string_view::npos || dot + 1 == cell.size()) return cell;
  const std::string_view whole = cell.substr(0, dot);
  const std::string_view digits = whole.substr(!whole.empty() && (whole[0] == '+' || whole[0] == '-') ? 1 : 0);
  const std::string_view fraction = cell.substr(dot + 1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), IsDigit)) return cell;
  if (!std::all_of(fraction.begin(), fraction.end(), [](char c) { return c == '0'; })) return cell;
  return whole;
}

bool IsCodeItem(std::string_view item) { return item == "Diagnosis" || item == "Procedure"; }

namespace {

// NormaliseCode of a code item into `code`, replacing what it held.
void WriteCode(std::string_view item, std::string_view value, std::string& code) {
  // `value` must not point into `code`, which is cleared before `value` is read.
  value = Trimmed(value);
  code.clear();
  for (char c : value) {
    if (c == '.') continue;
    code.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  // Tested once dots are gone and letters raised: "i10.-" is "I10-" by now and becomes "I10X",
  // while "S72.0" is "S720" and keeps its fourth character.
  const bool category = code.size() >= 3 && IsUpper(code[0]) && IsDigit(code[1]) && IsDigit(code[2]);
  if (item == "Diagnosis" && category && (code.size() == 3 || (code.size() == 4 && (code[3] == 'X' || code[3] == '-')))) {
    code.resize(3);
    code.push_back('X');
  }
}

}  // namespace

std::string NormaliseCode(std::string_view item, std::string_view value) {
  if (!IsCodeItem(item)) return std::string(value);
  std::string code;
  WriteCode(item, value, code);
  return code;
}

std::string NormaliseValue(std::string_view item, std::string_view value) {
  std::string scratch;
  // Copied before `scratch` is destroyed, since the view may point into it.
  return std::string(NormaliseValueIn(item, value, scratch));
}

std::string_view NormaliseValueIn(std::string_view item, std::string_view value, std::string& scratch) {
  // A code keeps its dots for WriteCode to take out: "I10.0" is the code I100, not 10.
  if (!IsCodeItem(item)) return NormaliseCell(value);
  WriteCode(item, value, scratch);
  return scratch;
}

}  // namespace velmar::host
