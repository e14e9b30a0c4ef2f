// How `velmar compare` compares the two outputs of a chunk, set A's and set B's, record by
// record: the same answer texts that `velmar group` writes, read back. What it compares is,
// for every episode, and for the spell where the method shows its spell output, the HRG,
// the GroupingMethodFlag (where the method has one) and the validity ("Success", "Valid"),
// and whether the set answered at all. Other output items (DGVP, UnbundledHRG, the errors'
// texts, ...) are written side by side with the changes but do not make a change.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "chunk.h"
#include "compare_summary.h"
#include "csv_grouping.h"
#include "host/method_schema.h"
#include "migration_table.h"

namespace velmar::cli {

class ChunkComparison {
 public:
  virtual ~ChunkComparison() = default;
  // What the output of the changed records starts with: CSV's header row; nothing for
  // JSON Lines.
  virtual std::string ChangesHeader() const = 0;
  // Compares `a` and `b`, the outputs of `chunk` under set A and under set B, counting every
  // record in the summary and every episode and spell in the table, and appends each
  // changed record to `changes` in the input's format.
  virtual void Compare(const Chunk& chunk, std::string_view a, std::string_view b, std::string& changes) = 0;
};

// JSON Lines: one line per record; each changed line gives
//   {"Line":N,"Group":M,"Changes":[...],"A":<A's line>,"B":<B's line>}
// "Group" is the line's method ("Group", else `method`), left out when neither set could
// send the line. "Changes" names what differs: "HRG", "GroupingMethodFlag", "Success" of
// the spell, "Episodes[i].HRG" and the like of episode i, "Error" when one set answered
// with an error line. `methods` (the schema's) tell which methods show their spell output;
// they, `table` and `summary` must outlive the comparison.
std::unique_ptr<ChunkComparison> MakeJsonLinesComparison(const std::vector<host::MethodSchema>& methods,
                                                         std::string method, MigrationTable& table,
                                                         CompareSummary& summary);

// CSV: one row per record (episode); each changed row gives the input row as it was, then
// "Record" (its record number, the header being 1), "Changes" (the output columns that
// differ, joined by ";") and the output columns of A and of B, named "A_HRG", ..., "B_HRG",
// .... A spell is all the rows `velmar group` groups as one. The records count under
// `method`. `layout`, `table` and `summary` must outlive the comparison.
std::unique_ptr<ChunkComparison> MakeCsvComparison(const CsvLayout& layout, std::string method,
                                                   MigrationTable& table, CompareSummary& summary);

}  // namespace velmar::cli
