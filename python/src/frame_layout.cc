/*
 * Groups a table of text columns spell by spell and hands the answers back as result columns in
 * the table's own row order. Build comes first: it checks the method against the schema, binds the
 * mapping to the header and leaves the request builder, the result columns and the list of used
 * columns that Group works from. Group then gathers each spell's rows, sends one request per spell
 * to the host and deals the answer out row by row. Its input holds the used columns only, in
 * ascending header order, and each row gets its result cells even when a call fails.
 */
#include "frame_layout.h"

#include <algorithm>
#include <span>
#include <string_view>
#include <unordered_map>

#include "host/library_answer.h"

namespace velmar::python {

// On failure the reason is in `error`, and some members may already have been replaced, so Group
// must not be called until a Build has returned true.
bool FrameLayout::Build(const std::string& schema, const std::string& method, std::vector<std::string> header,
                        const host::ColumnMapping& mapping, bool normalise, const std::string& result_prefix,
                        bool hrg_description, std::string& error) {
  std::vector<host::MethodSchema> methods;
  if (!host::ParseSchema(schema, methods, error)) return false;
  const host::MethodSchema* found = host::FindMethod(methods, method);
  if (found == nullptr) {
    error = host::UnknownMethodText(methods, method);
    return false;
  }
  // Copied because `found` points into the local `methods`, which ends with this call.
  method_ = *found;
  header_ = std::move(header);
  hrg_description_ = hrg_description;
  outputs_ = std::make_unique<host::ResponseColumns>(method_, hrg_description);
  // Columns an earlier grouping added are neither mapped nor kept: they are results again.
  std::vector<std::string> sent_names = {"Sent_Id", host::kHrgDescriptionColumn,
                                         std::string(host::kCollisionPrefix) + host::kHrgDescriptionColumn};
  if (!result_prefix.empty()) sent_names.push_back(result_prefix + host::kHrgDescriptionColumn);
  for (const auto* fields : {&method_.input_spell_fields, &method_.input_episode_fields}) {
    for (const host::SchemaField& field : *fields) sent_names.push_back("Sent_" + field.name);
  }
  placement_ = host::FindEarlierResults(header_, outputs_->names(), sent_names, result_prefix);
  std::vector<std::string> mapped = header_;
  // Names are blanked rather than removed so that bound indexes stay header positions: with the
  // middle one of three columns dropped, the third still binds as 2.
  for (std::size_t i = 0; i < mapped.size(); ++i) {
    if (!placement_.kept[i]) mapped[i].clear();
  }
  if (!host::Bind(mapping, mapped, method_, columns_, error)) return false;
  // Bound keys alone are not enough: without an item the requests would carry nothing to group.
  if (columns_.items.empty()) {
    error = columns_.NothingMapped(method_.code);
    return false;
  }
  host::NameResults(header_, outputs_->names(), result_prefix, placement_);
  // A column may serve as a key and in several items, but is listed once. Spell key 4, episode key
  // 0 and items on {2} and {4, 5} give 0, 2, 4, 5, the order in which Group expects its `cells`.
  used_.clear();
  if (columns_.spell_key) used_.push_back(*columns_.spell_key);
  if (columns_.episode_key) used_.push_back(*columns_.episode_key);
  for (const host::BoundItem& item : columns_.items) used_.insert(used_.end(), item.columns.begin(), item.columns.end());
  std::sort(used_.begin(), used_.end());
  used_.erase(std::unique(used_.begin(), used_.end()), used_.end());
  builder_ = std::make_unique<host::SpellRequestBuilder>(method_.code, columns_, normalise);
  return true;
}

std::vector<std::size_t> FrameLayout::kept_columns() const {
  std::vector<std::size_t> kept;
  for (std::size_t i = 0; i < placement_.kept.size(); ++i) {
    if (placement_.kept[i]) kept.push_back(i);
  }
  return kept;
}

// `cells[c]` must hold the text of header column used_[c] for at least `rows` rows. Whatever
// `outputs` held before is replaced.
void FrameLayout::Group(host::PluginHost& host, const std::vector<TextColumn>& cells, std::size_t rows,
                        std::vector<TextColumn>& outputs) const {
  const std::size_t width = outputs_->names().size();
  outputs.assign(width, TextColumn());
  for (TextColumn& column : outputs) column.Reserve(rows, rows * 8);

  // Each row's spell, numbered by its first row; then the rows of each spell, in row order
  // (members[begin[s]] ... members[begin[s + 1] - 1]).
  std::vector<std::size_t> spell_of(rows);
  std::size_t spells = 0;
  {
    // `cells` is indexed by place in used_, not by header position: with used_ 0, 2, 4, 5 and
    // spell key 4 the slot is 2. The search succeeds because Build put the key column there.
    const std::size_t key_slot = columns_.spell_key
        ? static_cast<std::size_t>(std::find(used_.begin(), used_.end(), *columns_.spell_key) - used_.begin())
        : 0;
    std::unordered_map<std::string_view, std::size_t> by_key;  // views into `cells`, which outlive it
    for (std::size_t r = 0; r < rows; ++r) {
      const std::string_view key = columns_.spell_key ? builder_->KeyText(cells[key_slot][r]) : std::string_view();
      // Rows without a key are never joined: each is a spell of its own. Rows sharing a key need
      // not be adjacent, so the keys A, empty, A, empty number the spells 0, 1, 0, 2.
      if (key.empty()) {
        spell_of[r] = spells++;
        continue;
      }
      const auto [at, added] = by_key.try_emplace(key, spells);
      if (added) ++spells;
      spell_of[r] = at->second;
    }
  }
  // Counts are stored one place up so that the running sum turns them into starts. Spells 0, 1, 0,
  // 2 count as 0, 2, 1, 1 and become 0, 2, 3, 4, and `members` is then 0, 2, 1, 3.
  std::vector<std::size_t> begin(spells + 1, 0);
  for (std::size_t r = 0; r < rows; ++r) ++begin[spell_of[r] + 1];
  for (std::size_t s = 0; s < spells; ++s) begin[s + 1] += begin[s];
  std::vector<std::size_t> members(rows);
  {
    // A moving copy of the starts, since `begin` is still needed to find each spell's range.
    std::vector<std::size_t> next(begin.begin(), begin.end() - 1);
    for (std::size_t r = 0; r < rows; ++r) members[next[spell_of[r]]++] = r;
  }

  // Only the used columns are filled in: the builder reads no other cell.
  const std::size_t row_width = used_.empty() ? 0 : used_.back() + 1;
  std::vector<host::ExtractRow> spell;
  std::string request;
  std::string response;
  std::vector<std::string> error_cells;
  // The answers of a spell are kept from its first row to its last: in a sorted frame one
  // spell at a time.
  struct Open {
    std::vector<std::vector<std::string>> answers;
    // Index of the spell's next answer row to write out.
    std::size_t written = 0;
  };
  std::unordered_map<std::size_t, Open> open;

  // Leaves exactly one answer row per row of spell `s`, in the order of `members`, whether the
  // call succeeds or not. `spell` is reused and never shrinks, so only its first `size` entries
  // belong to the current spell, hence the span given to Build.
  auto answer = [&](std::size_t s, std::vector<std::vector<std::string>>& answers) {
    const std::size_t size = begin[s + 1] - begin[s];
    if (spell.size() < size) spell.resize(size);
    for (std::size_t i = 0; i < size; ++i) {
      const std::size_t r = members[begin[s] + i];
      host::ExtractRow& row = spell[i];
      row.cells.resize(row_width);
      // Every used cell is set or cleared, because the reused row still holds the text of an
      // earlier spell.
      for (std::size_t c = 0; c < used_.size(); ++c) {
        // Most cells of an extract are empty, and clearing costs less than an assign.
        const std::string_view cell = cells[c][r];
        if (cell.empty()) {
          row.cells[used_[c]].clear();
        } else {
          row.cells[used_[c]].assign(cell);
        }
      }
      row.record = r + 1;
    }
    builder_->Build(std::span<const host::ExtractRow>(spell.data(), size), request);
    const host::CallStatus status = host.Process(request.c_str(), response);
    // Every request built here has a request's shape: {} is the library's failure.
    std::string why;
    switch (host::Judge(host, status, host::IsEmptyAnswer(response), why)) {
      case host::Outcome::kAnswer:
        // Column positions are looked up in `spell`, so the answer has to be read before the next
        // spell overwrites those rows.
        outputs_->Read(
            response, size, answers,
            [&](std::size_t episode, std::string_view field, std::size_t index) {
              return builder_->ColumnPosition(spell[episode], field, index);
            },
            hrg_description_ ? host::HrgDescriber([&host](std::string_view hrg) {
              std::string description;
              host.HrgDescription(std::string(hrg), description);
              return description;
            })
                             : host::HrgDescriber());
        return;
      case host::Outcome::kTooLarge:
        outputs_->ErrorCells(std::string(host::kResponseTooLarge) + ": " + why, error_cells);
        break;
      case host::Outcome::kFailed:
        outputs_->ErrorCells(std::string(host::kFailedInTheLibrary) + ": " + why, error_cells);
        break;
    }
    // Both failures end here: each row of the spell gets the same error cells, which keeps the
    // answer count equal to the row count that the loop below relies on.
    answers.assign(size, error_cells);
  };

  std::vector<std::vector<std::string>> single;
  auto write = [&](const std::vector<std::string>& row) {
    for (std::size_t c = 0; c < width; ++c) outputs[c].Append(row[c]);
  };
  for (std::size_t r = 0; r < rows; ++r) {
    const std::size_t s = spell_of[r];
    // A spell of one row is written at once and needs no entry in `open`.
    if (begin[s + 1] - begin[s] == 1) {
      answer(s, single);
      write(single.front());
      continue;
    }
    // The first row met of a spell makes the call and later ones take the next stored answer. This
    // matches because `members` lists a spell's rows in ascending order, the order of this loop.
    // For spells 0, 1, 0, row 0 calls and writes answer 0, and row 2 writes answer 1 and drops the
    // entry.
    const auto [at, added] = open.try_emplace(s);
    if (added) answer(s, at->second.answers);
    write(at->second.answers[at->second.written++]);
    if (at->second.written == at->second.answers.size()) open.erase(at);
  }
}

}  // namespace velmar::python
