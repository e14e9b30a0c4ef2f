#include "frame_layout.h"

#include <algorithm>
#include <span>
#include <string_view>
#include <unordered_map>

#include "host/library_answer.h"

namespace velmar::python {

bool FrameLayout::Build(const std::string& schema, const std::string& method, std::vector<std::string> header,
                        const host::ColumnMapping& mapping, bool normalise_codes, std::string& error) {
  std::vector<host::MethodSchema> methods;
  if (!host::ParseSchema(schema, methods, error)) return false;
  const host::MethodSchema* found = host::FindMethod(methods, method);
  if (found == nullptr) {
    std::string known;
    for (const auto& m : methods) known += (known.empty() ? "" : ", ") + m.code;
    error = "the library has no method " + method + " (it has " + known + ")";
    return false;
  }
  method_ = *found;
  header_ = std::move(header);
  if (!host::Bind(mapping, header_, method_, columns_, error)) return false;
  used_.clear();
  if (columns_.spell_key) used_.push_back(*columns_.spell_key);
  if (columns_.episode_key) used_.push_back(*columns_.episode_key);
  for (const host::BoundItem& item : columns_.items) used_.insert(used_.end(), item.columns.begin(), item.columns.end());
  std::sort(used_.begin(), used_.end());
  used_.erase(std::unique(used_.begin(), used_.end()), used_.end());
  outputs_ = std::make_unique<host::ResponseColumns>(method_);
  builder_ = std::make_unique<host::SpellRequestBuilder>(method_.code, columns_, normalise_codes);
  return true;
}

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
    const std::size_t key_slot = columns_.spell_key
        ? static_cast<std::size_t>(std::find(used_.begin(), used_.end(), *columns_.spell_key) - used_.begin())
        : 0;
    std::unordered_map<std::string_view, std::size_t> by_key;  // views into `cells`, which outlive it
    for (std::size_t r = 0; r < rows; ++r) {
      const std::string_view key = columns_.spell_key ? cells[key_slot][r] : std::string_view();
      if (key.empty()) {
        spell_of[r] = spells++;
        continue;
      }
      const auto [at, added] = by_key.try_emplace(key, spells);
      if (added) ++spells;
      spell_of[r] = at->second;
    }
  }
  std::vector<std::size_t> begin(spells + 1, 0);
  for (std::size_t r = 0; r < rows; ++r) ++begin[spell_of[r] + 1];
  for (std::size_t s = 0; s < spells; ++s) begin[s + 1] += begin[s];
  std::vector<std::size_t> members(rows);
  {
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
    std::size_t written = 0;
  };
  std::unordered_map<std::size_t, Open> open;

  auto answer = [&](std::size_t s, std::vector<std::vector<std::string>>& answers) {
    const std::size_t size = begin[s + 1] - begin[s];
    if (spell.size() < size) spell.resize(size);
    for (std::size_t i = 0; i < size; ++i) {
      const std::size_t r = members[begin[s] + i];
      host::ExtractRow& row = spell[i];
      row.cells.resize(row_width);
      for (std::size_t c = 0; c < used_.size(); ++c) row.cells[used_[c]].assign(cells[c][r]);
      row.record = r + 1;
    }
    builder_->Build(std::span<const host::ExtractRow>(spell.data(), size), request);
    const host::CallStatus status = host.Process(request.c_str(), response);
    // Every request built here has a request's shape: {} is the library's failure.
    std::string why;
    switch (host::Judge(host, status, host::IsEmptyAnswer(response), why)) {
      case host::Outcome::kAnswer:
        outputs_->Read(response, size, answers);
        return;
      case host::Outcome::kTooLarge:
        outputs_->ErrorCells(std::string(host::kResponseTooLarge) + ": " + why, error_cells);
        break;
      case host::Outcome::kFailed:
        outputs_->ErrorCells(std::string(host::kFailedInTheLibrary) + ": " + why, error_cells);
        break;
    }
    answers.assign(size, error_cells);
  };

  std::vector<std::vector<std::string>> single;
  auto write = [&](const std::vector<std::string>& row) {
    for (std::size_t c = 0; c < width; ++c) outputs[c].Append(row[c]);
  };
  for (std::size_t r = 0; r < rows; ++r) {
    const std::size_t s = spell_of[r];
    if (begin[s + 1] - begin[s] == 1) {
      answer(s, single);
      write(single.front());
      continue;
    }
    const auto [at, added] = open.try_emplace(s);
    if (added) answer(s, at->second.answers);
    write(at->second.answers[at->second.written++]);
    if (at->second.written == at->second.answers.size()) open.erase(at);
  }
}

}  // namespace velmar::python
