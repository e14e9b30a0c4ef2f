// Where the result columns of a grouping go beside the columns of its input. An input that
// already holds every result column of the method (an output grouped again, a frame grouped
// twice) has those columns replaced, not doubled. A result column whose name an input column
// also has, case and surrounding spaces aside (EpiDur beside an input EPIDUR), is written with
// a prefix, so that no two columns of the output read alike.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmar::host {

// The prefix of a result column whose name an input column has.
inline constexpr char kCollisionPrefix[] = "Result_";

struct ResultPlacement {
  // Per input column: false for a column of an earlier grouping that the results replace.
  std::vector<bool> kept;
  // The result columns as they are written, in the order given.
  std::vector<std::string> names;
  // The input columns replaced, as the header names them.
  std::vector<std::string> replaced;
  // Each result column written under another name: (its name, the name written).
  std::vector<std::pair<std::string, std::string>> renamed;

  bool replaces() const { return !replaced.empty(); }
  // "the input already holds the result columns of an earlier grouping (HRG, ..., Errors):
  // they are replaced by this grouping's"; empty when nothing was replaced.
  std::string ReplaceNote() const;
  // ReplaceNote(), then "the result column EpiDur is written as Result_EpiDur: ..." for each
  // renamed column, one line each; empty when nothing was replaced or renamed.
  std::vector<std::string> Notes() const;
};

// Finds in `header` the columns of an earlier grouping: when each of `results` (the method's
// result columns) is in it under its name, kCollisionPrefix + its name or `prefix` + its
// name (exactly), those columns, and with them any column named as one of `also_earlier`
// (columns a grouping may add, such as Sent_Id), are marked not kept and listed as replaced.
// Leaves `names` and `renamed` empty.
ResultPlacement FindEarlierResults(const std::vector<std::string>& header, const std::vector<std::string>& results,
                                   const std::vector<std::string>& also_earlier, std::string_view prefix);

// Names `results` beside the kept columns of `header`: with a `prefix`, every result column
// is written as prefix + name; without, only one whose name a kept input column has (case
// and surrounding spaces aside) is, as kCollisionPrefix + name (the prefix doubled while
// that name too is taken). Fills placement.names and placement.renamed.
void NameResults(const std::vector<std::string>& header, const std::vector<std::string>& results,
                 std::string_view prefix, ResultPlacement& placement);

}  // namespace velmar::host
