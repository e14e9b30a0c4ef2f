// The six reference files as velmar-refdata knows them: their names in loading order, and
// the record layout each table's loader reads on with (the plug-in's loaders end a file,
// silently, at the first record of another field count).
#pragma once

#include <string_view>

#include "refdata/reference_data.h"

namespace velmar::refdata_tool {

struct Layout {
  const char* file;     // the enciphered name, "Lists.csv.enc"
  bool header;          // its first line is skipped
  int fields;           // the field count of its records
  bool or_more;         // any count from `fields` up is read
  const char* expected; // `fields` in words: "3", "8 or more"
  bool Accepts(int n) const { return or_more ? n >= fields : n == fields; }
};

inline constexpr Layout kLayouts[] = {
    {velmar::kValidationListsFile, false, 2, false, "2"},
    {velmar::kListsFile, false, 3, false, "3"},
    {velmar::kRuleDefsFile, false, 7, false, "7"},
    {velmar::kTriggersFile, true, 8, true, "8 or more"},
    {velmar::kCombinationFile, true, 3, false, "3"},
    {velmar::kCodeFile, false, 4, false, "4"},
};

// The layout of the file named `name`, enciphered ("Lists.csv.enc") or plain ("Lists.csv");
// nullptr for any other name.
inline const Layout* FindLayout(std::string_view name) {
  for (const Layout& layout : kLayouts) {
    const std::string_view file = layout.file;
    if (name == file || name == file.substr(0, file.size() - 4)) return &layout;
  }
  return nullptr;
}

}  // namespace velmar::refdata_tool
