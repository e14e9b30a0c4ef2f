/*
 * Works out the age band and admission type of a spell's output record from items already stored
 * on it. "PSSCLASSPAT" and "PSSAge" must be copied in before DeriveAdmissionItems runs, as both
 * spell paths of the processor do. The age is settled first, so a missing class or method still
 * leaves "AgeType" written.
 */
#include "modes/apc/admission_items.h"

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "record/trace.h"

namespace velmar {
namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The leading decimal integer of `text` (white space and a sign allowed before it); false
// when there are no digits or the number leaves the 32-bit range.
bool ReadLeadingInt(std::string_view text, std::int32_t& out) {
  std::size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::size_t start = i;
  std::int64_t value = 0;
  // One above the 32-bit maximum, so that the digits of -2147483648 can be read before the sign is
  // applied. Stopping as soon as the value passes it also keeps the 64-bit sum from overflowing on
  // a long run of digits.
  const std::int64_t limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > limit) return false;
  }
  if (i == start) return false;
  if (negative) value = -value;
  // Without a minus sign 2147483648 gets through the loop, and is turned down here.
  if (value > std::numeric_limits<std::int32_t>::max()) return false;
  out = static_cast<std::int32_t>(value);
  return true;
}

}  // namespace

void DeriveAdmissionItems(DataRecord& record) {
  TraceStage stage(record, "DeriveAdmissionItems");
  const std::string* age = record.FindItem("PSSAge");
  if (age != nullptr && !age->empty()) {
    std::int32_t years = 0;
    if (!ReadLeadingInt(*age, years)) {
      record.SetItem("AgeType", "");
    } else {
      record.SetItem("AgeType", years >= 19 ? "Adult" : "Child");
    }
  }
  const std::string* found_class = record.FindItem("PSSCLASSPAT");
  const std::string* found_method = record.FindItem("ADMIMETH");
  if (found_class == nullptr || found_class->empty()) return;
  if (found_method == nullptr || found_method->empty()) return;
  const std::string_view patient_class = *found_class;
  const std::string_view method = *found_method;
  if (method.front() == '1') {
    if (patient_class == "1") {
      record.SetItem("AdmiType", "ELE");
    } else if (patient_class == "2") {
      record.SetItem("AdmiType", "DAY");
    } else if (patient_class == "3" || patient_class == "4") {
      record.SetItem("AdmiType", "REG");
    }
  } else {
    record.SetItem("AdmiType", "NON");
  }
  // Tested apart from "AdmiType": class "1" with a method beginning with "2" gives both "NON" and
  // "EMR".
  const bool emergency = patient_class == "1" && method.front() == '2';
  record.SetItem("AdmiTypeNE", emergency ? "EMR" : "");
}

}  // namespace velmar
