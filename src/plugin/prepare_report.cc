/*
 * Turns the outcome of a preparation into text for the host. A failed load is described from the
 * files that would not open and the last error, and a report is built from early ends and from
 * what each registered method says it cannot check. The functions only read the data and registry,
 * so they can run after a partial load.
 */
#include "plugin/prepare_report.h"

#include <algorithm>
#include <vector>

namespace velmar {
namespace {

std::string Counted(std::int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "Lists.csv.enc, record 2, line 3: <text>" or "Lists.csv.enc: cannot be opened (tried ...)".
std::string DescribeLoadError(const LoadError& e) {
  std::string text = e.file;
  // A record or line of 0 means the error has no such position, so that part is left out.
  if (e.record > 0) text += ", record " + std::to_string(e.record);
  if (e.line > 0) text += ", line " + std::to_string(e.line);
  text += ": " + e.text;
  if (!e.path.empty()) text += " (tried " + e.path + ")";
  return text;
}

}  // namespace

std::string DescribeLoadFailure(const ReferenceData& data) {
  std::string text;
  const std::vector<LoadError>& unopened = data.unopened();
  if (!unopened.empty()) {
    text = DescribeLoadError(unopened.front());
    // Only the first file is named in full: with three unopened, the text goes on "; and 2 more
    // files cannot be opened".
    if (unopened.size() > 1) {
      text += "; and " + Counted(static_cast<std::int64_t>(unopened.size() - 1), "more file", "more files") +
              " cannot be opened";
    }
  }
  const LoadError& last = data.last_error();
  // A record number above 0 marks a stop inside a file; without this test, an error about opening
  // a file could be told twice.
  if (last.record > 0) {
    if (!text.empty()) text += "; then ";
    text += DescribeLoadError(last);
  }
  // With neither an unopened file nor a record to name, the last error is still described, so the
  // text is not left empty.
  return text.empty() ? DescribeLoadError(last) : text;
}

std::string DescribeEarlyEnd(const EarlyEnd& end) {
  return end.file + ": loading ended at record " + std::to_string(end.record) + ", line " +
         std::to_string(end.line) + ", which has " + Counted(end.fields, "field", "fields") +
         " (" + end.expected + " expected): " +
         (end.records_left == 1 ? std::string("the record from there on was not loaded")
                                : "the " + std::to_string(end.records_left) +
                                      " records from there on were not loaded");
}

std::string PrepareReport(const ReferenceData& data, const MethodRegistry& registry) {
  std::string report;
  for (const EarlyEnd& end : data.early_ends()) report += DescribeEarlyEnd(end) + "\n";
  for (const auto& [code, method] : registry) {
    // One line per missing list, its items in registration order, each named once.
    std::vector<std::pair<std::string, std::vector<std::string>>> by_list;
    for (UncheckedItem& item : method->UncheckedItems()) {
      auto list = std::find_if(by_list.begin(), by_list.end(),
                               [&](const auto& entry) { return entry.first == item.list; });
      // A linear search over a vector keeps lists in the order first met, which a sorted map would
      // lose.
      if (list == by_list.end()) list = by_list.insert(by_list.end(), {item.list, {}});
      std::vector<std::string>& items = list->second;
      if (std::find(items.begin(), items.end(), item.item) == items.end()) {
        // Moving is fine because UncheckedItems returns a fresh vector by value.
        items.push_back(std::move(item.item));
      }
    }
    for (const auto& [list, items] : by_list) {
      report += "method " + code + ": validation list \"" + list + "\" not found: ";
      // If "RenalBBV" is missing, the renal line ends "HCV, HBV, HIV are never checked".
      for (std::size_t i = 0; i < items.size(); ++i) report += (i == 0 ? "" : ", ") + items[i];
      report += items.size() == 1 ? " is never checked\n" : " are never checked\n";
    }
  }
  return report;
}

}  // namespace velmar
