#include "host/code_normalisation.h"

#include <algorithm>

namespace velmar::host {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }

std::string_view Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::string_view NormaliseCell(std::string_view cell) {
  cell = Trimmed(cell);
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

std::string NormaliseCode(std::string_view item, std::string_view value) {
  if (!IsCodeItem(item)) return std::string(value);
  value = Trimmed(value);
  std::string code;
  code.reserve(value.size());
  for (char c : value) {
    if (c == '.') continue;
    code.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  const bool category = code.size() >= 3 && IsUpper(code[0]) && IsDigit(code[1]) && IsDigit(code[2]);
  if (item == "Diagnosis" && category && (code.size() == 3 || (code.size() == 4 && (code[3] == 'X' || code[3] == '-')))) {
    code.resize(3);
    code.push_back('X');
  }
  return code;
}

std::string NormaliseValue(std::string_view item, std::string_view value) {
  // A code keeps its dots for NormaliseCode to take out: "I10.0" is the code I100, not 10.
  if (IsCodeItem(item)) return NormaliseCode(item, value);
  return std::string(NormaliseCell(value));
}

}  // namespace velmar::host
