/*
 * Decides which input columns survive a grouping and under what names the result columns are
 * written. FindEarlierResults comes first and marks the columns to be replaced; NameResults then
 * takes that placement and picks names that do not clash with the kept columns. Both work on one
 * ResultPlacement, whose `kept` flags carry the first step's outcome into the second, and whose
 * notes put the outcome into words. Earlier results are matched exactly, clashes loosely.
 */
#include "host/result_columns.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

namespace velmar::host {
namespace {

// The key under which names clash: outer spaces and tabs are cut and ASCII letters lowered, so "
// EpiDur" and "EPIDUR" both give "epidur". A blank name gives an empty key.
std::string Loose(std::string_view name) {
  const auto first = name.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  std::string key(name.substr(first, name.find_last_not_of(" \t") - first + 1));
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

std::optional<std::size_t> Position(const std::vector<std::string>& header, std::string_view name) {
  const auto at = std::find(header.begin(), header.end(), name);
  if (at == header.end()) return std::nullopt;
  return static_cast<std::size_t>(at - header.begin());
}

}  // namespace

std::string ResultPlacement::ReplaceNote() const {
  if (replaced.empty()) return {};
  std::string names;
  for (const std::string& name : replaced) names += (names.empty() ? "" : ", ") + name;
  return "the input already holds the result columns of an earlier grouping (" + names +
         "): they are replaced by this grouping's";
}

std::vector<std::string> ResultPlacement::Notes() const {
  std::vector<std::string> notes;
  if (!replaced.empty()) notes.push_back(ReplaceNote());
  for (const auto& [from, to] : renamed) {
    notes.push_back("the result column " + from + " is written as " + to +
                    ": the input has a column of that name (case aside)");
  }
  return notes;
}

ResultPlacement FindEarlierResults(const std::vector<std::string>& header, const std::vector<std::string>& results,
                                   const std::vector<std::string>& also_earlier, std::string_view prefix) {
  ResultPlacement placement;
  placement.kept.assign(header.size(), true);
  std::vector<std::size_t> earlier;
  for (const std::string& name : results) {
    std::optional<std::size_t> at = Position(header, name);
    if (!at) at = Position(header, kCollisionPrefix + name);
    if (!at && !prefix.empty()) at = Position(header, std::string(prefix) + name);
    // All or nothing: with one result column missing, the placement goes back with every input
    // column still kept, since nothing is marked until the loop has ended.
    if (!at) return placement;
    earlier.push_back(*at);
  }
  // An empty `results` passes the loop without a miss; returning here keeps the `also_earlier`
  // columns from being dropped on their own.
  if (earlier.empty()) return placement;
  for (const std::string& name : also_earlier) {
    if (const auto at = Position(header, name)) earlier.push_back(*at);
  }
  // A column can be found through both lists, so repeats are removed; sorting also makes
  // `replaced` follow the header's order.
  std::sort(earlier.begin(), earlier.end());
  earlier.erase(std::unique(earlier.begin(), earlier.end()), earlier.end());
  for (std::size_t at : earlier) {
    placement.kept[at] = false;
    placement.replaced.push_back(header[at]);
  }
  return placement;
}

void NameResults(const std::vector<std::string>& header, const std::vector<std::string>& results,
                 std::string_view prefix, ResultPlacement& placement) {
  placement.names.clear();
  placement.renamed.clear();
  std::unordered_set<std::string> taken;
  for (std::size_t i = 0; i < header.size(); ++i) {
    // Columns beyond the end of `kept` count as kept, so a placement that has not been through
    // FindEarlierResults also works.
    if (i >= placement.kept.size() || placement.kept[i]) taken.insert(Loose(header[i]));
  }
  for (const std::string& name : results) {
    const std::string asked = std::string(prefix) + name;
    std::string written = asked;
    while (taken.count(Loose(written)) > 0) written.insert(0, kCollisionPrefix);
    // Written names are taken too, so two results that read alike get different names.
    taken.insert(Loose(written));
    // A prefix asked for is no news: only names that had to change are told.
    if (written != asked) placement.renamed.emplace_back(name, written);
    placement.names.push_back(std::move(written));
  }
}

}  // namespace velmar::host
