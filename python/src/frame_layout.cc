#include "frame_layout.h"

#include <algorithm>
#include <span>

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
  // Only the used columns are filled in: the builder reads no other cell.
  const std::size_t row_width = used_.empty() ? 0 : used_.back() + 1;
  std::vector<host::ExtractRow> spell;
  std::size_t spell_rows = 0;  // rows of `spell` in use; the rest are kept for their buffers
  std::string request;
  std::string response;
  std::vector<std::vector<std::string>> answers;
  std::vector<std::string> error_cells;
  const std::size_t key_slot = columns_.spell_key
      ? static_cast<std::size_t>(std::find(used_.begin(), used_.end(), *columns_.spell_key) - used_.begin())
      : 0;

  auto flush = [&] {
    if (spell_rows == 0) return;
    const std::span<const host::ExtractRow> group(spell.data(), spell_rows);
    builder_->Build(group, request);
    const host::CallStatus status = host.Process(request.c_str(), response);
    if (status == host::CallStatus::kOk) {
      outputs_->Read(response, spell_rows, answers);
    } else {
      outputs_->ErrorCells(host.Describe(status), error_cells);
      answers.assign(spell_rows, error_cells);
    }
    for (const std::vector<std::string>& row : answers) {
      for (std::size_t c = 0; c < width; ++c) outputs[c].Append(row[c]);
    }
    spell_rows = 0;
  };

  std::string previous_key;
  for (std::size_t r = 0; r < rows; ++r) {
    if (columns_.spell_key) {
      const std::string_view key = cells[key_slot][r];
      if (host::StartsSpell(key, r == 0 ? nullptr : &previous_key)) flush();
      previous_key.assign(key);
    } else {
      flush();
    }
    if (spell_rows == spell.size()) spell.emplace_back();
    host::ExtractRow& row = spell[spell_rows++];
    row.cells.resize(row_width);
    for (std::size_t i = 0; i < used_.size(); ++i) row.cells[used_[i]].assign(cells[i][r]);
    row.record = r + 1;
  }
  flush();
}

}  // namespace velmar::python
