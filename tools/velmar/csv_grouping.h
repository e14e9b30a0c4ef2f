// Wide CSV input of `velmar group`: one row per episode, the rows of a spell next to each
// other under a spell key column. Each output row is the input row as it was, followed by
// the method's output items, the valid flags and the errors of that row. A spell is all the
// rows of its key; read as a stream, the rows of a key that comes back after other spells
// cannot join their spell and get error rows instead.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "chunk.h"
#include "csv_record_reader.h"
#include "host/column_mapping.h"
#include "host/impact_report.h"
#include "host/method_schema.h"
#include "host/plugin_host.h"
#include "host/result_columns.h"
#include "host/spell_request.h"
#include "host/spell_response.h"
#include "line_source.h"

namespace velmar::cli {

// What every part of a CSV run agrees on: the header, how its columns map for the method,
// and the output columns.
class CsvLayout {
 public:
  // False with `error` set when the mapping does not fit the header, or no column of it
  // feeds an item the method reads. With `show_sent`, the output ends with the columns of
  // SpellRequestBuilder::SentNames(). The result columns are placed by host::PlaceResults
  // rules: an earlier grouping's replaced, a name the input has prefixed, `result_prefix`
  // (may be empty) before each.
  bool Build(const CsvRecord& header, const host::ColumnMapping& mapping, const host::MethodSchema& method,
             bool normalise, bool show_sent, const std::string& result_prefix, std::string& error);
  // Asks for an Impact column after the result columns (before the Sent_ ones): for each row,
  // the codes of its episode whose removal changes the spell's answer (host/code_impact.h),
  // with at most `limit` regroupings a spell. REQUIRES: called before Build.
  void set_impact(std::size_t limit) {
    impact_ = true;
    impact_limit_ = limit;
  }
  bool impact() const { return impact_; }
  // Asks for an HRG_Description column after HRG, filled by `describe`, which is called
  // from the grouping threads. REQUIRES: called before Build.
  void set_describer(host::HrgDescriber describe) { describer_ = std::move(describe); }
  const host::HrgDescriber& describer() const { return describer_; }
  std::size_t impact_limit() const { return impact_limit_; }
  // The method the layout was built for.
  const host::MethodSchema& method() const { return method_; }
  // How the codes and episodes of the spell of `rows` (which must outlive the labels) are
  // named: the columns the codes were read from, counted as the Errors column counts them,
  // and the rows.
  host::ImpactLabels ImpactLabelsOf(const std::vector<host::ExtractRow>& rows) const;

  std::size_t width() const { return width_; }
  const host::BoundColumns& columns() const { return columns_; }
  const host::ResponseColumns& outputs() const { return *outputs_; }
  const host::SpellRequestBuilder& builder() const { return *builder_; }
  // The line break the output uses: the header's own ("\r\n" or "\n").
  const std::string& line_break() const { return line_break_; }
  // The header row of the output, with its line break.
  const std::string& output_header() const { return output_header_; }
  const std::vector<std::string>& header() const { return header_; }
  bool show_sent() const { return show_sent_; }
  std::size_t sent_width() const { return show_sent_ ? builder_->SentNames().size() : 0; }
  // Where the result columns went: replaced earlier results, renamed columns.
  const host::ResultPlacement& placement() const { return placement_; }
  // The spell key of a record with `cells`, as the requests send it.
  std::string_view SpellKey(const std::vector<std::string>& cells) const { return builder_->SpellKey(cells); }

  // Appends one output row: the input row (its own text `input`, holding `cells`, and
  // commas completing it to the header's width; or, when earlier results are replaced, its
  // kept cells written afresh), the cells of `outputs`, then `impact` (with impact()), those
  // of `sent` (with show_sent()), and the line break.
  void AppendRow(std::string& out, std::string_view input, const std::vector<std::string>& cells,
                 const std::vector<std::string>& outputs, const std::vector<std::string>& sent,
                 std::string_view impact = {}) const;
  // The output row of a record that is not sent: its text as it was when it was read whole
  // and well-formed, else the cells read of it written afresh; then empty outputs, false
  // valid flags, `message` in the errors cell and empty Sent_ cells.
  std::string ErrorRow(const CsvRecord& record, const std::string& message) const;

 private:
  std::vector<std::string> header_;
  std::size_t width_ = 0;
  host::BoundColumns columns_;
  std::unique_ptr<host::ResponseColumns> outputs_;
  std::unique_ptr<host::SpellRequestBuilder> builder_;
  std::string line_break_ = "\n";
  std::string output_header_;
  bool show_sent_ = false;
  bool impact_ = false;
  host::HrgDescriber describer_;
  std::size_t impact_limit_ = 0;
  host::MethodSchema method_;
  host::ResultPlacement placement_;
};

// Reads the header record from `reader`. False with `error` set when there is none or it
// is malformed.
bool ReadCsvHeader(CsvRecordReader& reader, CsvRecord& header, std::string& error);

// Cuts the records after the header into chunks of whole spells of at least `chunk_rows`
// rows (the last may be shorter). Malformed records, and the rows of a spell key that comes
// back after other spells (which it alone can tell, having read every row before), it
// answers itself in the chunk's notes. `reader` and `layout` must outlive the source, which
// has `reader` keep no cell after the spell key (CsvRecordReader::set_cells_kept).
std::unique_ptr<ChunkSource> MakeCsvSource(CsvRecordReader& reader, LineSource& lines, const CsvLayout& layout,
                                           std::size_t chunk_rows);

// Groups a chunk's spells through `host`; both must outlive the grouper.
std::unique_ptr<ChunkGrouper> MakeCsvGrouper(host::PluginHost& host, const CsvLayout& layout);

}  // namespace velmar::cli
