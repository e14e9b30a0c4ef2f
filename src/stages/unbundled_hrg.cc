/*
 * Appends entries to the record's list of unbundled HRGs, either plain or joined to a day count.
 */
#include "stages/unbundled_hrg.h"

#include <string>
#include <utility>
#include <vector>

#include "stages/stage_support.h"

namespace velmar {

void AppendUnbundledHrg(DataRecord& record, std::string_view hrg) {
  StageList(record, "UnbundledHRG").emplace_back(hrg);
}

void AppendUnbundledHrgWithDays(DataRecord& record, std::string_view hrg,
                                std::string_view days_item) {
  std::string_view days = "1";
  // The comparison is textual: "12" gives the HRG followed by *12, "0" gives *1, and "00" is kept
  // as it stands.
  if (const std::string* value = record.FindItem(days_item);
      value != nullptr && !value->empty() && *value != "0") {
    days = *value;
  }
  std::string text;
  text.reserve(hrg.size() + 1 + days.size());
  text.append(hrg).append(1, '*').append(days);
  StageList(record, "UnbundledHRG").push_back(std::move(text));
}

}  // namespace velmar
