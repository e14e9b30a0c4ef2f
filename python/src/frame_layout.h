// A wide frame (one row per episode, one column per data item, the layout of a CSV extract)
// bound for one grouping method: which of its columns feed the requests, how its rows are
// cut into spells and sent, and the output columns read back from the responses. The same
// column mapping, request building and response reading as the velmar command's CSV input.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/column_mapping.h"
#include "host/method_schema.h"
#include "host/plugin_host.h"
#include "host/result_columns.h"
#include "host/spell_request.h"
#include "host/spell_response.h"

namespace velmar::python {

// The cells of one column, all in one buffer: cell i is bytes[ends[i-1], ends[i]).
class TextColumn {
 public:
  void Reserve(std::size_t cells, std::size_t bytes) {
    ends_.reserve(cells);
    bytes_.reserve(bytes);
  }
  void Append(std::string_view cell) {
    if (!cell.empty()) bytes_.append(cell);
    ends_.push_back(bytes_.size());
  }
  std::size_t size() const { return ends_.size(); }
  std::string_view operator[](std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(bytes_).substr(begin, ends_[i] - begin);
  }

 private:
  std::string bytes_;
  std::vector<std::size_t> ends_;
};

class FrameLayout {
 public:
  FrameLayout() = default;
  FrameLayout(const FrameLayout&) = delete;
  FrameLayout& operator=(const FrameLayout&) = delete;

  // Binds `mapping` to `header` for `method` (any case; RENAL is NRD), found in the schema
  // document `schema`, and places the result columns beside the header's as the velmar
  // command does (an earlier grouping's replaced; a name the frame has prefixed, and every
  // one with `result_prefix`). False with `error` set when the schema cannot be read, the
  // method is unknown, the mapping does not fit the header or no column of it feeds an item
  // the method reads. With `hrg_description`, an HRG_Description column follows HRG, as
  // velmar group --hrg-description writes it.
  bool Build(const std::string& schema, const std::string& method, std::vector<std::string> header,
             const host::ColumnMapping& mapping, bool normalise, const std::string& result_prefix,
             bool hrg_description, std::string& error);

  // The header positions the requests read (spell key, episode key, mapped items), in
  // ascending order: Group() needs the cells of these columns only.
  const std::vector<std::size_t>& used_columns() const { return used_; }
  // The header position of the spell key, if the mapping found one.
  std::optional<std::size_t> spell_key() const { return columns_.spell_key; }
  // The result columns as they are added to the frame, and the same under their own names
  // ("Valid", where the first may say "Result_Valid").
  const std::vector<std::string>& output_names() const { return placement_.names; }
  const std::vector<std::string>& result_names() const { return outputs_->names(); }
  // The header positions kept in the output: all but an earlier grouping's result columns.
  std::vector<std::size_t> kept_columns() const;
  // What the placement of the result columns did, one line each (host::ResultPlacement),
  // and of that the replacement of an earlier grouping's ("" when none).
  std::vector<std::string> notes() const { return placement_.Notes(); }
  std::string replace_note() const { return placement_.ReplaceNote(); }
  const std::vector<std::string>& unmapped() const { return columns_.unmapped; }
  // The required items no column feeds ("SEX, CLASSPAT"), and columns that look like them.
  std::string missing_required() const { return columns_.MissingRequired(); }
  std::string near_misses() const { return columns_.NearMisses(); }
  // "spell key PROVSPNO; episode Id EPIORDER; Age <- STARTAGE; ...".
  std::string Describe() const { return columns_.Describe(header_); }

  // Groups `rows` rows: `cells[i]` holds the cells of column used_columns()[i], one per row.
  // The rows that share a spell key are one spell wherever they stand, sent as one request
  // with its rows in row order; a row with an empty key, and every row when there is no
  // spell key column, is a spell of its own. Fills `outputs` with one column per
  // output_names() entry, one cell per row, in row order. A spell whose answer is over the
  // host's limit, or that the library failed on (no answer, or {}), gets error cells saying so.
  // REQUIRES: Build() succeeded; `host` is prepared (the caller holds a use of the library);
  //           cells.size() == used_columns().size() and each holds `rows` cells.
  void Group(host::PluginHost& host, const std::vector<TextColumn>& cells, std::size_t rows,
             std::vector<TextColumn>& outputs) const;

 private:
  std::vector<std::string> header_;
  host::MethodSchema method_;
  host::BoundColumns columns_;
  host::ResultPlacement placement_;
  std::vector<std::size_t> used_;
  // Both refer to members above, so a layout stays where it was built.
  std::unique_ptr<host::ResponseColumns> outputs_;
  bool hrg_description_ = false;
  std::unique_ptr<host::SpellRequestBuilder> builder_;
};

}  // namespace velmar::python
