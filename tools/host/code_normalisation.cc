#include "host/code_normalisation.h"

namespace velmar::host {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }

}  // namespace

bool IsCodeItem(std::string_view item) { return item == "Diagnosis" || item == "Procedure"; }

std::string NormaliseCode(std::string_view item, std::string_view value) {
  if (!IsCodeItem(item)) return std::string(value);
  const auto first = value.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  value = value.substr(first, value.find_last_not_of(" \t") - first + 1);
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

}  // namespace velmar::host
