// Which columns of a wide extract (one row per episode, one column per data item) feed which
// items of a grouping request: the spell key, the episode "Id", single-valued items and list
// items spread over numbered columns ("DIAG_01" ... "DIAG_20"). A mapping is written without
// a header in mind; Bind() resolves it against one.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/method_schema.h"

namespace velmar::host {

// Where one item's value comes from.
struct ItemSource {
  std::string item;
  bool is_list = false;
  // Single item: candidate columns, the first that the header holds is used.
  // List item: these columns, in this order (when `prefixes` is empty).
  std::vector<std::string> columns;
  // List item: numbered columns, a prefix followed by one or more digits ("DIAG_" takes
  // "DIAG_01", "DIAG_2", ...), in column order; the first prefix that any column matches
  // is used.
  std::vector<std::string> prefixes;
  // Built-in entries are used only for items the method reads; entries of a mapping file
  // always, and their columns must be in the header.
  bool built_in = false;
};

struct ColumnMapping {
  // Candidate spell key columns, the first the header holds is used; none found (or an empty
  // list): every row is a spell of its own.
  std::vector<std::string> spell_key;
  // Candidate columns of the episode "Id"; none found, or an empty cell: the row's position
  // in its spell ("01", "02", ...).
  std::vector<std::string> episode_key;
  bool spell_key_built_in = true;
  bool episode_key_built_in = true;
  std::vector<ItemSource> items;
  // Whether an item the method reads and no entry maps is looked for in a column of its own
  // name (the built-in mapping does; a file with builtin = false does not).
  bool own_names = true;
  // Where the mapping came from, for messages: "the built-in mapping" or the file's path.
  std::string origin = "the built-in mapping";

  // The built-in mapping for the data sets' usual column names.
  static ColumnMapping BuiltIn();

  // The columns `item` is read from under this mapping, as messages name them: "Age,
  // STARTAGE, APPTAGE or ARRIVALAGE", "DIAG_01, DIAG_02, ... (or DIAG_4_01, ...)", the item's
  // own name when nothing else maps it, or "" when the mapping looks for no column of it.
  std::string ColumnsOf(std::string_view item) const;

  // The largest mapping file (or text) read: a mapping is a few lines, and a path such as
  // /dev/zero must not be read without end.
  static constexpr std::size_t kMaxTomlBytes = std::size_t{1} << 20;

  // Reads a TOML mapping file (see the README) on top of the built-in mapping: what the file
  // names replaces the built-in entry; with `builtin = false` nothing built-in is kept. False
  // with `error` set (file, line and reason) when the file cannot be read (a folder, more
  // than kMaxTomlBytes) or is not a mapping.
  static bool FromTomlFile(const std::string& path, ColumnMapping& mapping, std::string& error);
  // The text of the mapping file `path`, read as FromTomlFile reads it.
  static bool ReadTomlFile(const std::string& path, std::string& text, std::string& error);
  // The same from TOML text; `origin` names it in messages.
  static bool FromTomlText(std::string_view text, const std::string& origin, ColumnMapping& mapping,
                           std::string& error);
};

// One item resolved against a header.
struct BoundItem {
  std::string item;
  bool is_list = false;
  std::vector<std::size_t> columns;  // header positions, in the order their cells are used
};

// An item the method reads that no column of the header provides.
struct MissingItem {
  std::string item;
  bool required = false;  // the schema marks it required
  // The columns it is looked for in, for messages: "Age, STARTAGE, APPTAGE or ARRIVALAGE",
  // "DIAG_01, DIAG_02, ... (or DIAG_4_01, ...)".
  std::string expected;
  // Header columns whose names look like one of those (AGE_YRS for Age, DIAGNOSIS_1 for
  // Diagnosis) and that feed nothing else.
  std::vector<std::string> near_misses;
};

// A mapping resolved against one header, for one method.
struct BoundColumns {
  std::optional<std::size_t> spell_key;
  std::optional<std::size_t> episode_key;
  std::vector<BoundItem> items;
  // Items the method reads that no column provides, in the schema's order: their names, and
  // what was looked for.
  std::vector<std::string> unmapped;
  std::vector<MissingItem> missing;

  // "Age <- STARTAGE; Diagnosis <- DIAG_01..DIAG_20 (20 columns); ..." for the run's report.
  std::string Describe(const std::vector<std::string>& header) const;
  // The required items no column provides, "SEX, CLASSPAT"; empty when there are none.
  std::string MissingRequired() const;
  // What to tell when the header feeds none of the method's items (items is empty): the
  // columns each item is looked for in and the near misses, over several lines.
  std::string NothingMapped(const std::string& method) const;
  // A note of the near misses of the missing items, "AGE_YRS (for Age?)"; empty when none.
  std::string NearMisses() const;
};

// Resolves `mapping` against `header` for `method`. A column is found by its name as the
// mapping gives it: exactly, or else with the spaces around the header's name and case
// aside ("diag_01" and " DIAG_01" are DIAG_01); an exact match wins over the others. An
// item the method reads as a list is sent as a list whatever table it was mapped in. Empty
// names in `header` are no names (a host blanks the columns it keeps from the mapping).
// False with `error` set when the header gives a (non-empty) name twice, two columns match a
// name only loosely (AGE and age for Age), or the mapping names a column the header lacks
// (mapping file entries only) or maps an item twice.
bool Bind(const ColumnMapping& mapping, const std::vector<std::string>& header, const MethodSchema& method,
          BoundColumns& bound, std::string& error);

}  // namespace velmar::host
