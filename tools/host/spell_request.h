// Builds the grouping request for the rows of one spell of a wide extract, through a mapping
// resolved against the extract's header.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/column_mapping.h"

namespace velmar::host {

// One row of an extract: its cells in header order (there may be fewer than the header has;
// the missing ones count as empty) and its record number, which stands in for a spell "Id"
// the row does not give.
struct ExtractRow {
  std::vector<std::string> cells;
  std::uint64_t record = 0;
};

// Whether a row whose spell key is `key` starts a spell of its own after a row whose key is
// `*previous` (nullptr for the first row). The rows of a spell stand next to each other and
// share a key that is not empty; a row with an empty key is a spell of its own.
bool StartsSpell(std::string_view key, const std::string* previous);

class SpellRequestBuilder {
 public:
  // Keeps a reference to `columns`, which must outlive the builder. With `normalise`, every
  // cell read is cleaned (NormaliseValue: spaces around it and a zero fraction taken off,
  // codes cleaned); without, cells are sent as they stand.
  SpellRequestBuilder(std::string method, const BoundColumns& columns, bool normalise);

  // The spell key of a row with `cells`: its spell key cell (normalised as every cell is);
  // empty when the mapping has no spell key. A part of the cell.
  std::string_view SpellKey(const std::vector<std::string>& cells) const;
  std::string_view SpellKey(const ExtractRow& row) const { return SpellKey(row.cells); }
  // A spell key cell as SpellKey reads it.
  std::string_view KeyText(std::string_view cell) const;

  // The request {"Group":method,"Spell":{"Id":...,"Episodes":[...]}} with one episode per
  // row, in order. The spell "Id" is the first row's spell key or, when that is empty, its
  // record number; an episode "Id" is its episode key cell or, when empty, its position in
  // the spell in two or more digits ("01", "02", ...: the form of the data sets' episode
  // order, which the admitted patient care method checks). A single item is sent when its
  // cell is not empty; a list item holds the non-empty cells of its columns, in order
  // (normalised unless switched off), and is sent even when empty.
  // REQUIRES: `rows` is not empty.
  void Build(std::span<const ExtractRow> rows, std::string& request) const;

  // Where the value at `index` (from 0) of the list `item` that Build sends for `row` came
  // from: its column's place among the item's columns, from 1 (DIAG_03 is 3, whichever of
  // the cells before it were empty and skipped); index + 1 for anything else.
  std::size_t ColumnPosition(const ExtractRow& row, std::string_view item, std::size_t index) const;

  // What Build sends for `row`, for a host to show: the episode "Id", then each mapped item
  // in mapping order (a list's values joined by ";"). SentNames() names them "Sent_Id",
  // "Sent_<item>".
  std::vector<std::string> SentNames() const;
  // `position` is the row's position in its spell, from 1.
  void SentCells(const ExtractRow& row, std::size_t position, std::vector<std::string>& cells) const;

 private:
  std::string_view EpisodeId(const ExtractRow& row, std::size_t position, std::string& scratch) const;
  // The values `item` takes from `row`: one for a single item whose cell is not empty, the
  // kept cells of a list; with `positions`, the place of each one's column among the item's.
  void Values(const ExtractRow& row, const BoundItem& item, std::vector<std::string>& values,
              std::vector<std::size_t>* positions = nullptr) const;
  std::string_view Key(const std::vector<std::string>& cells, std::size_t column) const;
  // Calls visit(value, position) for each value `item` takes from `row`, in order, with the
  // place of its column among the item's (from 1), until visit returns false. `value` is a
  // part of the row's cell or of `scratch`, valid for the call.
  template <typename Visit>
  void ForEachValue(const ExtractRow& row, const BoundItem& item, std::string& scratch, Visit visit) const;
  // A cell of `item` as it is sent (empty: not sent); a part of `cell` or of `scratch`.
  std::string_view Value(std::string_view item, std::string_view cell, std::string& scratch) const;

  std::string method_;
  const BoundColumns& columns_;
  bool normalise_;
};

}  // namespace velmar::host
