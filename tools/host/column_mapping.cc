/*
 * Decides which column of an extract feeds which input item of a method. A ColumnMapping starts
 * from the built-in names and may be overlaid by a TOML file; Bind then looks its names up in one
 * header through HeaderLookup and fills BoundColumns with column indexes. What came from the
 * built-in mapping may be absent without error, while a name given by the user has to be found.
 * Items left without a column are recorded with the names looked for and similar header names,
 * from which the BoundColumns methods build their messages.
 */
#include "host/column_mapping.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <unordered_map>

#include <toml++/toml.h>

namespace velmar::host {
namespace {

// `built_in` makes the source optional: Bind skips it when the method does not read the item, and
// accepts that no column is found.
ItemSource Single(std::string item, std::vector<std::string> columns) {
  ItemSource source;
  source.item = std::move(item);
  source.columns = std::move(columns);
  source.built_in = true;
  return source;
}

ItemSource Numbered(std::string item, std::vector<std::string> prefixes) {
  ItemSource source;
  source.item = std::move(item);
  source.is_list = true;
  source.prefixes = std::move(prefixes);
  source.built_in = true;
  return source;
}

// The rest after the prefix must be digits, at least one. So "DIAG_" takes "DIAG_01" but neither
// "DIAG_" itself nor "DIAG_4_01", which keeps the two built-in diagnosis prefixes apart.
bool IsNumbered(std::string_view column, std::string_view prefix) {
  if (column.size() <= prefix.size() || !column.starts_with(prefix)) return false;
  return std::all_of(column.begin() + static_cast<std::ptrdiff_t>(prefix.size()), column.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Folds ASCII letters and leaves other bytes alone, so UTF-8 text keeps its form and accented
// letters still differ by case.
std::string Fold(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

// The columns of a header found by name: exactly, else trimmed and case aside.
class HeaderLookup {
 public:
  // Keeps a reference to `header`, which must outlive the lookup. `loose_` runs parallel to it:
  // entry i is the trimmed, folded form of column i.
  explicit HeaderLookup(const std::vector<std::string>& header) : header_(header) {
    for (const std::string& name : header) loose_.push_back(Fold(Trim(name)));
  }

  // The column `name` names, or nullopt. False with `error` set when no column has exactly
  // that name and several have it loosely.
  bool Find(std::string_view name, std::optional<std::size_t>& found, std::string& error) const {
    found.reset();
    if (name.empty()) return true;
    // The whole header is searched for the exact name before any loose match is tried, so with
    // "AGE" and "Age" both present, the name "Age" finds its own column and is not ambiguous.
    for (std::size_t i = 0; i < header_.size(); ++i) {
      if (header_[i] == name) {
        found = i;
        return true;
      }
    }
    const std::string key = Fold(Trim(name));
    for (std::size_t i = 0; i < header_.size(); ++i) {
      // A header name of blanks alone folds to nothing and is passed over, so it can match no
      // name.
      if (loose_[i].empty() || loose_[i] != key) continue;
      if (found) {
        error = "the header has two columns for " + std::string(name) + ", " + header_[*found] + " (column " +
                std::to_string(*found + 1) + ") and " + header_[i] + " (column " + std::to_string(i + 1) +
                "), and neither is named exactly so: rename one";
        return false;
      }
      found = i;
    }
    return true;
  }

  // The first candidate the header holds.
  bool FirstPresent(const std::vector<std::string>& candidates, std::optional<std::size_t>& found,
                    std::string& error) const {
    // The order of the candidates decides, not that of the header. A loose match of an earlier
    // candidate also beats an exact match of a later one: with "STARTAGE" and "AGE" in the header,
    // the built-in Age item takes "AGE".
    for (const std::string& name : candidates) {
      if (!Find(name, found, error)) return false;
      if (found) return true;
    }
    return true;
  }

  // The columns named `prefix` followed by digits, in column order: those named so exactly,
  // else those named so loosely.
  std::vector<std::size_t> Numbered(std::string_view prefix) const {
    std::vector<std::size_t> columns;
    for (std::size_t i = 0; i < header_.size(); ++i) {
      if (IsNumbered(header_[i], prefix)) columns.push_back(i);
    }
    if (!columns.empty()) return columns;
    const std::string key = Fold(Trim(prefix));
    for (std::size_t i = 0; i < header_.size(); ++i) {
      if (IsNumbered(loose_[i], key)) columns.push_back(i);
    }
    return columns;
  }

 private:
  const std::vector<std::string>& header_;
  std::vector<std::string> loose_;
};

// A name reduced to its letters and digits, in lower case, for telling near misses.
std::string Squash(std::string_view text) {
  std::string squashed;
  for (char c : text) {
    if (c >= 'A' && c <= 'Z') squashed.push_back(static_cast<char>(c - 'A' + 'a'));
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) squashed.push_back(c);
  }
  return squashed;
}

// Counts the single-letter insertions, deletions and replacements that turn one text into the
// other, keeping one row of the usual table. A swap of two neighbours costs two: "age" to "aeg" is
// 2.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // `row[j]` still holds the value of the previous row here. It is kept because the next
      // column needs it as its diagonal once this cell is overwritten.
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// Whether a column named `column` looks like one meant to be named `expected`: the same
// letters and digits, one name the start of the other, or a slip of a letter or two.
bool LooksLike(std::string_view column, std::string_view expected) {
  const std::string a = Squash(column);
  const std::string b = Squash(expected);
  if (a.empty() || b.empty()) return false;
  if (a == b) return true;
  // The minimum of three characters keeps a very short name from matching whatever begins with it.
  // "AGE_BAND" becomes "ageband", which starts with "age", and so looks like "Age".
  if (std::min(a.size(), b.size()) >= 3 && (a.starts_with(b) || b.starts_with(a))) return true;
  // Longer names are allowed more slips: "PROCODT" against "PROCODET" is one edit where two are
  // allowed, while names that are both under six characters may differ by one.
  return EditDistance(a, b) <= (std::max(a.size(), b.size()) >= 6 ? 2 : 1);
}

// `column` without the number that ends it ("DIAGNOSIS_1" -> "DIAGNOSIS_").
std::string_view WithoutNumber(std::string_view column) {
  // A name that is all digits gives an empty view. A name without a number at its end comes back
  // whole, so the caller compares lengths to learn whether anything was cut.
  const auto last = column.find_last_not_of("0123456789");
  return last == std::string_view::npos ? std::string_view() : column.substr(0, last + 1);
}

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// A TOML value that is one column name or an array of them.
bool ReadNames(const toml::node& node, const std::string& where, std::vector<std::string>& names,
               std::string& error) {
  // An empty array succeeds with no names; the caller decides what that means. On failure `names`
  // may hold the elements read before the bad one.
  names.clear();
  if (const auto* text = node.as_string()) {
    names.push_back(text->get());
    return true;
  }
  if (const auto* array = node.as_array()) {
    for (const toml::node& element : *array) {
      const auto* text = element.as_string();
      if (text == nullptr) {
        error = where + ": expected column names (strings)";
        return false;
      }
      names.push_back(text->get());
    }
    return true;
  }
  error = where + ": expected a column name or an array of column names";
  return false;
}

std::string Where(const std::string& origin, const toml::node& node, const std::string& what) {
  // A line of 0 stands for an unknown position and is left out. Otherwise the text reads like
  // "map.toml:4: spell_key".
  const auto line = node.source().begin.line;
  return origin + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " + what;
}

std::string TooLarge(const std::string& origin) {
  return "the column mapping " + origin + " is larger than " + std::to_string(ColumnMapping::kMaxTomlBytes) +
         " bytes";
}

// The columns `source` is looked for in, for messages.
std::string Expected(const ItemSource& source) {
  if (!source.prefixes.empty()) {
    // For the built-in Diagnosis source this gives "DIAG_01, DIAG_02, ... (or DIAG_4_01, ...)":
    // the first prefix is shown with two numbers, later ones with one.
    std::string text = source.prefixes.front() + "01, " + source.prefixes.front() + "02, ...";
    for (std::size_t i = 1; i < source.prefixes.size(); ++i) {
      text += (i == 1 ? " (or " : ", or ") + source.prefixes[i] + "01, ...";
    }
    return text + (source.prefixes.size() > 1 ? ")" : "");
  }
  std::string text;
  for (std::size_t i = 0; i < source.columns.size(); ++i) {
    // The last name is joined with "and" for a list, which needs each of its columns, and with
    // "or" for a single item, which takes the first present: "PROCODET, PROCODE3 or PROCODE".
    text += (i == 0 ? "" : i + 1 == source.columns.size() ? (source.is_list ? " and " : " or ") : ", ") +
            source.columns[i];
  }
  return text;
}

// Keeps one source per item. The old source goes as a whole, so the user's names stand in place of
// the built-in ones and are not added to them.
void Replace(std::vector<ItemSource>& items, ItemSource source) {
  std::erase_if(items, [&](const ItemSource& item) { return item.item == source.item; });
  items.push_back(std::move(source));
}

}  // namespace

ColumnMapping ColumnMapping::BuiltIn() {
  ColumnMapping mapping;
  // For both keys the first name found in the header is used; the order of the names is therefore
  // a preference.
  mapping.spell_key = {"PROVSPNO"};
  mapping.episode_key = {"EPIORDER", "EPIKEY", "ATTENDKEY", "AEKEY"};
  // Columns named as the item itself come first; the data sets' own names follow.
  mapping.items = {
      Single("Age", {"Age", "STARTAGE", "APPTAGE", "ARRIVALAGE"}),
      Single("EpiDur", {"EpiDur", "EPIDUR"}),
      Single("PROCODET", {"PROCODET", "PROCODE3", "PROCODE"}),
      Single("AEPatGroup", {"AEPatGroup", "AEPATGROUP"}),
      Numbered("Diagnosis", {"DIAG_", "DIAG_4_"}),
      Numbered("Procedure", {"OPERTN_", "OPERTN_4_"}),
      Numbered("Invest", {"INVEST2_", "INVEST_"}),
      Numbered("Treat", {"TREAT2_", "TREAT_"}),
      Numbered("CCAC", {"CCAC_"}),
  };
  return mapping;
}

// An empty result means that the mapping looks for the item nowhere: it has no source, and own
// names are switched off.
std::string ColumnMapping::ColumnsOf(std::string_view item) const {
  for (const ItemSource& source : items) {
    if (source.item == item) return Expected(source);
  }
  return own_names ? std::string(item) : std::string();
}

bool ColumnMapping::ReadTomlFile(const std::string& path, std::string& text, std::string& error) {
  std::error_code code;
  // Tested apart because opening a directory as a stream can succeed on some systems and fail only
  // on reading. The error_code overload does not throw; a path that cannot be examined goes on to
  // the open below, which reports it.
  if (std::filesystem::is_directory(path, code)) {
    error = "cannot read the column mapping " + path + ": it is a directory";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read the column mapping " + path;
    return false;
  }
  // One byte more than the limit tells a file over it, however long it goes on.
  text.assign(kMaxTomlBytes + 1, '\0');
  // A file shorter than the buffer ends this read with the end-of-file and fail bits set, which is
  // the normal case. That is why the length comes from gcount() and just bad() counts as a
  // failure.
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (in.bad()) {
    error = "cannot read the column mapping " + path;
    return false;
  }
  if (text.size() > kMaxTomlBytes) {
    error = TooLarge(path);
    return false;
  }
  return true;
}

bool ColumnMapping::FromTomlFile(const std::string& path, ColumnMapping& mapping, std::string& error) {
  std::string text;
  return ReadTomlFile(path, text, error) && FromTomlText(text, path, mapping, error);
}

bool ColumnMapping::FromTomlText(std::string_view text, const std::string& origin, ColumnMapping& mapping,
                                 std::string& error) {
  // Checked here as well as in ReadTomlFile, since the text can be passed in directly without
  // coming from a file.
  if (text.size() > kMaxTomlBytes) {
    error = TooLarge(origin);
    return false;
  }
  toml::table root;
  try {
    root = toml::parse(text, origin);
  } catch (const toml::parse_error& e) {
    error = origin + ":" + std::to_string(e.source().begin.line) + ": " + std::string(e.description());
    return false;
  }
  // Built apart from `mapping`, which is assigned at the very end, so a failure on the way leaves
  // the caller's mapping as it was.
  ColumnMapping result = BuiltIn();
  result.origin = origin;
  // Handled before the loop over the other keys: `builtin = false` clears both keys and the items,
  // and would wipe out entries of the file if it were applied after them.
  if (const toml::node* builtin = root.get("builtin")) {
    const auto* flag = builtin->as_boolean();
    if (flag == nullptr) {
      error = Where(origin, *builtin, "builtin: expected true or false");
      return false;
    }
    if (!flag->get()) {
      result.spell_key.clear();
      result.episode_key.clear();
      result.items.clear();
      result.own_names = false;
    }
  }
  for (const auto& [key, node] : root) {
    const std::string name(key.str());
    if (name == "builtin") continue;
    if (name == "spell_key" || name == "episode_key") {
      std::vector<std::string> names;
      // A name or an array of names is accepted. `spell_key = ""` leaves an empty list, which
      // turns the key off, and clearing the built-in mark makes Bind insist on the column when a
      // name is given.
      if (!ReadNames(node, Where(origin, node, name), names, error)) return false;
      // An empty name switches the key off.
      std::erase(names, std::string());
      (name == "spell_key" ? result.spell_key : result.episode_key) = names;
      (name == "spell_key" ? result.spell_key_built_in : result.episode_key_built_in) = false;
      continue;
    }
    if (name != "items" && name != "lists") {
      error = Where(origin, node, "unknown key \"" + name + "\" (expected builtin, spell_key, episode_key, [items], [lists])");
      return false;
    }
    const auto* table = node.as_table();
    if (table == nullptr) {
      error = Where(origin, node, name + ": expected a table");
      return false;
    }
    for (const auto& [item_key, value] : *table) {
      const std::string item(item_key.str());
      const std::string where = Where(origin, value, "[" + name + "] " + item);
      ItemSource source;
      source.item = item;
      source.is_list = name == "lists";
      // Looks into the parsed root and not into `result`, so the clash is found whichever table is
      // visited first. Without an [items] table the lookup gives an empty view, which counts as
      // false.
      if (name == "lists" && root["items"][item]) {
        error = where + ": the item is in both [items] and [lists]";
        return false;
      }
      std::vector<std::string> names;
      if (!ReadNames(value, where, names, error)) return false;
      // Unlike the keys above, an item cannot be switched off with an empty name or array; both
      // are refused.
      if (names.empty() || std::find(names.begin(), names.end(), std::string()) != names.end()) {
        error = where + ": empty column name";
        return false;
      }
      // In [lists], one name is the prefix of numbered columns; an array names the columns.
      if (source.is_list && value.is_string()) {
        source.prefixes = std::move(names);
      } else {
        source.columns = std::move(names);
      }
      Replace(result.items, std::move(source));
    }
  }
  mapping = std::move(result);
  return true;
}

// `header` must be the one that was bound, as the indexes refer to it. front() and back() are
// valid because Bind keeps no item without columns. Three diagnosis columns read "Diagnosis <-
// DIAG_01..DIAG_03 (3 columns)".
std::string BoundColumns::Describe(const std::vector<std::string>& header) const {
  std::string text;
  auto add = [&](const std::string& part) { text += (text.empty() ? "" : "; ") + part; };
  add("spell key " + (spell_key ? header[*spell_key] : std::string("none (every row a spell)")));
  add("episode Id " + (episode_key ? header[*episode_key] : std::string("the position in the spell")));
  for (const BoundItem& item : items) {
    std::string part = item.item + " <- " + header[item.columns.front()];
    if (item.columns.size() > 1) {
      part += ".." + header[item.columns.back()] + " (" + std::to_string(item.columns.size()) + " columns)";
    }
    add(part);
  }
  if (!unmapped.empty()) add("not in the extract: " + Joined(unmapped));
  return text;
}

std::string BoundColumns::MissingRequired() const {
  std::string text;
  for (const MissingItem& item : missing) {
    if (item.required) text += (text.empty() ? "" : ", ") + item.item;
  }
  return text;
}

// A column that resembles the names of several missing items is listed once for each of them.
std::string BoundColumns::NearMisses() const {
  std::string text;
  for (const MissingItem& item : missing) {
    for (const std::string& column : item.near_misses) {
      text += (text.empty() ? "" : ", ") + column + " (for " + item.item + "?)";
    }
  }
  return text;
}

std::string BoundColumns::NothingMapped(const std::string& method) const {
  std::string text = "no column of the extract feeds an item that " + method +
                     " reads, so no row could be grouped. The columns looked for (names match in any case, "
                     "the first present is used):";
  for (const MissingItem& item : missing) {
    text += "\n  " + item.item + (item.required ? " (required)" : "") + ": " + item.expected;
  }
  const std::string near = NearMisses();
  text += near.empty() ? "\nNo column of the header looks like one of these."
                       : "\nColumns of the header that look like them: " + near + ".";
  text += "\nRename the columns, or map them with a column mapping file (--columns; see the README).";
  return text;
}

namespace {

// Unused header columns that look like the ones `source` is looked for in, at most three.
std::vector<std::string> NearMisses(const ItemSource& source, const std::vector<std::string>& header,
                                    const std::vector<bool>& used) {
  std::vector<std::string> found;
  for (std::size_t i = 0; i < header.size() && found.size() < 3; ++i) {
    if (used[i] || header[i].empty()) continue;
    bool near = false;
    for (const std::string& name : source.columns) near = near || LooksLike(header[i], name);
    for (const std::string& prefix : source.prefixes) {
      // A prefix is compared with the name less its number: "DIAGNOSIS_1" gives "DIAGNOSIS_",
      // whose letters begin with "diag", so it is offered for "DIAG_". The length test leaves out
      // names that end in no number.
      const std::string_view stem = WithoutNumber(header[i]);
      near = near || (!stem.empty() && stem.size() < header[i].size() && LooksLike(stem, prefix));
    }
    if (near) found.push_back(header[i]);
  }
  return found;
}

}  // namespace

bool Bind(const ColumnMapping& mapping, const std::vector<std::string>& header, const MethodSchema& method,
          BoundColumns& bound, std::string& error) {
  // Starts afresh, so nothing of an earlier header remains. After a failure `bound` may be partly
  // filled and should not be used.
  bound = BoundColumns();
  // Columns are found by name: a name given twice would be read from one of its columns only.
  // An empty name is no name (no mapping can give it) and may repeat.
  std::unordered_map<std::string_view, std::size_t> seen;
  for (std::size_t i = 0; i < header.size(); ++i) {
    if (header[i].empty()) continue;
    // This catches names that are the same byte for byte. Names that differ in case or outer
    // blanks pass, and become an error in HeaderLookup::Find if one has to be chosen and none is
    // exact.
    const auto [at, added] = seen.try_emplace(header[i], i);
    if (!added) {
      error = "the header names " + header[i] + " twice: columns " + std::to_string(at->second + 1) + " and " +
              std::to_string(i + 1);
      return false;
    }
  }
  const HeaderLookup lookup(header);
  if (!lookup.FirstPresent(mapping.spell_key, bound.spell_key, error)) return false;
  // Without a built-in key the extract is still usable, each row then being a spell. A key the
  // user named but the header lacks is an error, as going on would group the rows in another way
  // than asked.
  if (!bound.spell_key && !mapping.spell_key_built_in && !mapping.spell_key.empty()) {
    error = mapping.origin + ": the spell key column " + Joined(mapping.spell_key) + " is not in the header";
    return false;
  }
  if (!lookup.FirstPresent(mapping.episode_key, bound.episode_key, error)) return false;
  if (!bound.episode_key && !mapping.episode_key_built_in && !mapping.episode_key.empty()) {
    error = mapping.origin + ": the episode key column " + Joined(mapping.episode_key) + " is not in the header";
    return false;
  }

  std::vector<ItemSource> sources = mapping.items;
  // An item the method reads and nothing maps is looked for under its own name.
  for (const auto* fields : {&method.input_spell_fields, &method.input_episode_fields}) {
    if (!mapping.own_names) break;
    for (const SchemaField& field : *fields) {
      // `sources` also holds the entries added by this loop, so a field that is in both the spell
      // and the episode inputs is added once.
      const bool mapped = std::any_of(sources.begin(), sources.end(),
                                      [&](const ItemSource& source) { return source.item == field.name; });
      if (mapped) continue;
      ItemSource source;
      source.item = field.name;
      source.built_in = true;
      source.columns = {field.name};
      sources.push_back(std::move(source));
    }
  }

  for (const ItemSource& source : sources) {
    const SchemaField* input = method.FindInput(source.item);
    // The built-in mapping covers several methods, so its items that this one does not read are
    // dropped. An item the user mapped is kept even when the schema does not know it.
    if (source.built_in && input == nullptr) continue;
    BoundItem item;
    item.item = source.item;
    // The schema decides when it knows the item: a list item mapped to one column in [items] is
    // still bound as a list, of one value. The mapping's own mark serves for unknown items.
    item.is_list = input != nullptr ? input->is_list : source.is_list;
    if (!source.prefixes.empty()) {
      // The first prefix with any column supplies them all; columns of two prefixes are not mixed,
      // as they would run together into one list.
      for (const std::string& prefix : source.prefixes) {
        item.columns = lookup.Numbered(prefix);
        if (!item.columns.empty()) break;
      }
      if (item.columns.empty() && !source.built_in) {
        error = mapping.origin + ": no column of the header is named " + Joined(source.prefixes) +
                " followed by a number, for the item " + source.item;
        return false;
      }
    } else if (source.is_list) {
      // Each named column must be there, and the values follow the order of the mapping, not that
      // of the header.
      for (const std::string& name : source.columns) {
        std::optional<std::size_t> at;
        if (!lookup.Find(name, at, error)) return false;
        if (!at) {
          error = mapping.origin + ": the column " + name + " of the item " + source.item + " is not in the header";
          return false;
        }
        item.columns.push_back(*at);
      }
    } else {
      std::optional<std::size_t> at;
      if (!lookup.FirstPresent(source.columns, at, error)) return false;
      if (at) {
        item.columns.push_back(*at);
      } else if (!source.built_in) {
        error = mapping.origin + ": the column " + Joined(source.columns) + " of the item " + source.item +
                " is not in the header";
        return false;
      }
    }
    // Judged by the number of columns found, so a [lists] entry that comes to one column is
    // accepted for an item that takes a single value.
    if (!item.is_list && item.columns.size() > 1) {
      error = mapping.origin + ": the item " + source.item + " takes one value, but is mapped to several columns";
      return false;
    }
    if (!item.columns.empty()) bound.items.push_back(std::move(item));
  }

  // Filled once the keys and all items are bound, so that the near misses below do not suggest a
  // column that is already in use.
  std::vector<bool> used(header.size(), false);
  for (const auto& key : {bound.spell_key, bound.episode_key}) {
    if (key) used[*key] = true;
  }
  for (const BoundItem& item : bound.items) {
    for (std::size_t column : item.columns) used[column] = true;
  }
  for (const auto* fields : {&method.input_spell_fields, &method.input_episode_fields}) {
    for (const SchemaField& field : *fields) {
      const bool found = std::any_of(bound.items.begin(), bound.items.end(),
                                     [&](const BoundItem& item) { return item.item == field.name; });
      if (found) continue;
      bound.unmapped.push_back(field.name);
      MissingItem missing;
      missing.item = field.name;
      missing.required = field.required;
      const auto source = std::find_if(sources.begin(), sources.end(),
                                       [&](const ItemSource& candidate) { return candidate.item == field.name; });
      // Comes about when own names are switched off; otherwise the loop above has given each field
      // of the method a source.
      if (source == sources.end()) {
        missing.expected = "no column (" + mapping.origin + " maps none)";
      } else {
        missing.expected = Expected(*source);
        missing.near_misses = NearMisses(*source, header, used);
      }
      bound.missing.push_back(std::move(missing));
    }
  }
  return true;
}

}  // namespace velmar::host
