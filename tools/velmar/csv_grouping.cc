#include "csv_grouping.h"

#include <algorithm>
#include <limits>
#include <span>

#include "host/code_impact.h"
#include "host/library_answer.h"
#include "spell_key_index.h"

namespace velmar::cli {
namespace {

using host::StartsSpell;

constexpr char kMalformed[] = "malformed record";
constexpr char kImpactColumn[] = "Impact";
constexpr char kCameBack[] = "spell key came back after other spells";


class CsvSource : public ChunkSource {
 public:
  CsvSource(CsvRecordReader& reader, LineSource& lines, const CsvLayout& layout, std::size_t chunk_rows)
      : reader_(reader), lines_(lines), layout_(layout), chunk_rows_(chunk_rows) {}

  bool Next(Chunk& chunk) override {
    chunk.bytes.clear();
    chunk.notes.clear();
    chunk.records = 0;
    if (have_pending_) {
      Place(chunk, pending_);
      have_pending_ = false;
    }
    CsvRecord& record = pending_;
    while (reader_.Next(record)) {
      if (!record.problem.empty()) {
        // A malformed record neither ends nor starts a spell: it stands in its place.
        Note(chunk, record, kMalformed, record.Where() + ": " + record.problem);
        continue;
      }
      const std::string_view key = layout_.SpellKey(record.cells);
      const bool starts = StartsSpell(key, have_key_ ? &key_ : nullptr);
      key_.assign(key);
      have_key_ = true;
      if (starts) Begin(record.first_line);
      if (starts && chunk.records >= chunk_rows_) {
        have_pending_ = true;
        Finish(chunk);
        return true;
      }
      Place(chunk, record);
    }
    if (!reader_.error().empty()) {
      error_ = reader_.error();
      return false;
    }
    if (chunk.records == 0) return false;
    Finish(chunk);
    return true;
  }
  const std::string& error() const override { return error_; }
  std::uint64_t bytes_read() const override { return lines_.bytes_read(); }

 private:
  // A spell starts at `line` with the key key_: a key never seen, or one that came back.
  void Begin(std::uint64_t line) {
    came_back_ = false;
    if (key_.empty()) return;  // a spell of its own
    began_ = spells_.FirstLine(key_, line);
    came_back_ = began_ != 0;
  }
  // A well-formed record of the spell being read.
  void Place(Chunk& chunk, const CsvRecord& record) {
    if (came_back_) {
      Note(chunk, record, kCameBack,
           record.Where() + ": the spell key " + key_ + " came back after other spells; its spell began at line " +
               std::to_string(began_) + ": sort the extract by spell key");
      return;
    }
    Count(chunk, record);
    chunk.bytes += record.text;
  }
  void Note(Chunk& chunk, const CsvRecord& record, const char* reason, const std::string& message) {
    Count(chunk, record);
    chunk.notes.push_back({record.number, reason, layout_.ErrorRow(record, message)});
  }
  void Count(Chunk& chunk, const CsvRecord& record) {
    if (chunk.records == 0) {
      chunk.first_line = record.first_line;
      chunk.first_record = record.number;
    }
    chunk.last_line = record.last_line;
    ++chunk.records;
  }
  void Finish(Chunk& chunk) { chunk.id = next_id_++; }

  CsvRecordReader& reader_;
  LineSource& lines_;
  const CsvLayout& layout_;
  std::size_t chunk_rows_;
  CsvRecord pending_;
  bool have_pending_ = false;
  std::string key_;  // of the last well-formed record
  bool have_key_ = false;
  SpellKeyIndex spells_;  // every key a spell began with so far
  bool came_back_ = false;   // the spell being read is of a key that came back
  std::uint64_t began_ = 0;  // then: the line where that key's spell began
  std::uint64_t next_id_ = 0;
  std::string error_;
};

class CsvGrouper : public ChunkGrouper {
 public:
  CsvGrouper(host::PluginHost& host, const CsvLayout& layout)
      : host_(host), layout_(layout), regroup_(host::RegroupThrough(host)) {}

  void Group(const Chunk& chunk, std::string& output, RunSummary& summary) override {
    output.clear();
    MemoryLineSource lines(chunk.bytes);
    // The source held the records to its limit already.
    CsvRecordReader reader(lines, chunk.first_line, chunk.first_record, layout_.width(),
                           std::numeric_limits<std::size_t>::max());
    // The records of the spell being gathered, the source's answered ones included, in input order.
    slots_.clear();
    rows_.clear();
    std::string key;
    bool have_key = false;
    auto note = chunk.notes.begin();
    CsvRecord record;
    for (;;) {
      if (note != chunk.notes.end() && note->record == reader.next_record()) {
        summary.AddRejected(note->reason);
        slots_.push_back({note->output, false});
        reader.SkipRecord();
        ++note;
        continue;
      }
      if (!reader.Next(record)) break;
      if (!record.problem.empty()) {  // the source read these bytes as well-formed: not expected
        summary.AddRejected(kMalformed);
        slots_.push_back({layout_.ErrorRow(record, record.Where() + ": " + record.problem), false});
        continue;
      }
      const std::string_view this_key = layout_.SpellKey(record.cells);
      if (StartsSpell(this_key, have_key ? &key : nullptr)) Flush(output, summary);
      key.assign(this_key);
      have_key = true;
      slots_.push_back({std::string(record.Body()), true});
      rows_.push_back({std::move(record.cells), record.number});
      // The reader writes every cell of the record it fills: the cells of a row answered
      // before are reused rather than made afresh for each record.
      record.cells = TakeSpareCells();
    }
    // The parent read these same bytes without a fatal error, so the reader cannot stop here.
    Flush(output, summary);
  }

 private:
  struct Slot {
    std::string text;  // a row of the spell: its body; else its whole output row
    bool row = false;  // a well-formed row of the spell, answered in order
  };

  void Flush(std::string& output, RunSummary& summary) {
    impact_cells_.assign(rows_.size(), std::string());
    if (!rows_.empty()) {
      layout_.builder().Build(std::span<const host::ExtractRow>(rows_), request_);
      const host::CallStatus status = host_.Process(request_.c_str(), response_);
      // Every request built here has a request's shape: {} is the library's failure.
      std::string why;
      switch (host::Judge(host_, status, host::IsEmptyAnswer(response_), why)) {
        case host::Outcome::kAnswer: {
          // Parsed once for the summary and the cells.
          const host::ParsedJson answer(response_);
          summary.AddResponse(answer, rows_.size(), true);
          layout_.outputs().Read(answer, rows_.size(), cells_,
                                 [this](std::size_t episode, std::string_view field, std::size_t index) {
                                   return layout_.builder().ColumnPosition(rows_[episode], field, index);
                                 },
                                 layout_.describer());
          if (layout_.impact()) Impact(summary);
          break;
        }
        case host::Outcome::kTooLarge:
          summary.AddTooLarge(rows_.size(), true);
          ErrorCells(std::string(host::kResponseTooLarge) + ": " + why + " (--max-response-bytes)");
          break;
        case host::Outcome::kFailed:
          summary.AddFailure(why, rows_.size(), true);
          ErrorCells(std::string(host::kFailedInTheLibrary) + ": " + why);
          break;
      }
    }
    std::size_t next_row = 0;
    for (const Slot& slot : slots_) {
      if (!slot.row) {
        output += slot.text;
        continue;
      }
      sent_.assign(layout_.sent_width(), std::string());
      if (layout_.show_sent()) layout_.builder().SentCells(rows_[next_row], next_row + 1, sent_);
      layout_.AppendRow(output, slot.text, rows_[next_row].cells, cells_[next_row], sent_, impact_cells_[next_row]);
      ++next_row;
    }
    slots_.clear();
    for (host::ExtractRow& row : rows_) spare_cells_.push_back(std::move(row.cells));
    rows_.clear();
  }

  std::vector<std::string> TakeSpareCells() {
    if (spare_cells_.empty()) return {};
    std::vector<std::string> cells = std::move(spare_cells_.back());
    spare_cells_.pop_back();
    return cells;
  }

  // The Impact cell of each row of the spell just answered (response_ to request_). A spell
  // whose answer is over the limit or failed has none: its Errors say why.
  void Impact(RunSummary& summary) {
    const host::SpellImpact impact =
        host::FindImpact(layout_.method(), request_, response_, layout_.impact_limit(), regroup_);
    summary.AddImpact(impact.regroupings, impact.computed, impact.library_failures);
    const host::ImpactLabels labels = layout_.ImpactLabelsOf(rows_);
    for (std::size_t row = 0; row < rows_.size(); ++row) impact_cells_[row] = host::ImpactCell(impact, row, labels);
  }

  void ErrorCells(const std::string& message) {
    cells_.resize(rows_.size());
    for (auto& cells : cells_) layout_.outputs().ErrorCells(message, cells);
  }

  host::PluginHost& host_;
  const CsvLayout& layout_;
  host::Regroup regroup_;
  std::vector<std::string> impact_cells_;  // of the spell being answered, one per row
  std::vector<Slot> slots_;
  std::vector<host::ExtractRow> rows_;
  std::vector<std::vector<std::string>> spare_cells_;  // of rows answered, for records to come
  std::vector<std::vector<std::string>> cells_;
  std::vector<std::string> sent_;
  std::string request_;
  std::string response_;
};

}  // namespace

void CsvLayout::AppendRow(std::string& out, std::string_view input, const std::vector<std::string>& cells,
                          const std::vector<std::string>& outputs, const std::vector<std::string>& sent,
                          std::string_view impact) const {
  if (!placement_.replaces()) {
    out += input;
    // Rows with fewer cells than the header are completed so that the outputs line up.
    for (std::size_t i = std::max<std::size_t>(cells.size(), 1); i < width_; ++i) out.push_back(',');
  } else {
    bool first = true;
    for (std::size_t i = 0; i < width_; ++i) {
      if (!placement_.kept[i]) continue;
      if (!first) out.push_back(',');
      first = false;
      if (i < cells.size()) AppendCsvCell(out, cells[i]);
    }
  }
  for (const std::string& cell : outputs) {
    out.push_back(',');
    AppendCsvCell(out, cell);
  }
  if (impact_) {
    out.push_back(',');
    AppendCsvCell(out, impact);
  }
  if (show_sent_) {
    for (std::size_t i = 0; i < sent_width(); ++i) {
      out.push_back(',');
      if (i < sent.size()) AppendCsvCell(out, sent[i]);
    }
  }
  out += line_break_;
}

std::string CsvLayout::ErrorRow(const CsvRecord& record, const std::string& message) const {
  std::string input;
  if (record.problem.empty() && !record.cut) {
    input.assign(record.Body());
  } else {
    for (std::size_t i = 0; i < record.cells.size(); ++i) {
      if (i > 0) input.push_back(',');
      AppendCsvCell(input, record.cells[i]);
    }
  }
  std::vector<std::string> outputs;
  outputs_->ErrorCells(message, outputs);
  std::string row;
  AppendRow(row, input, record.cells, outputs, {});
  return row;
}

bool CsvLayout::Build(const CsvRecord& header, const host::ColumnMapping& mapping, const host::MethodSchema& method,
                      bool normalise, bool show_sent, const std::string& result_prefix, std::string& error) {
  header_ = header.cells;
  width_ = header_.size();
  method_ = method;
  outputs_ = std::make_unique<host::ResponseColumns>(method, describer_ != nullptr);
  // Columns an earlier grouping added are neither mapped nor kept: they are results again.
  std::vector<std::string> sent_names;
  for (const char* added : {kImpactColumn, host::kHrgDescriptionColumn}) {
    sent_names.push_back(added);
    sent_names.push_back(std::string(host::kCollisionPrefix) + added);
    if (!result_prefix.empty()) sent_names.push_back(result_prefix + added);
  }
  sent_names.push_back("Sent_Id");
  for (const auto* fields : {&method.input_spell_fields, &method.input_episode_fields}) {
    for (const host::SchemaField& field : *fields) sent_names.push_back("Sent_" + field.name);
  }
  placement_ = host::FindEarlierResults(header_, outputs_->names(), sent_names, result_prefix);
  std::vector<std::string> mapped = header_;
  for (std::size_t i = 0; i < width_; ++i) {
    if (!placement_.kept[i]) mapped[i].clear();
  }
  if (!host::Bind(mapping, mapped, method, columns_, error)) return false;
  if (columns_.items.empty()) {
    error = columns_.NothingMapped(method.code);
    return false;
  }
  builder_ = std::make_unique<host::SpellRequestBuilder>(method.code, columns_, normalise);
  show_sent_ = show_sent;
  std::vector<std::string> results = outputs_->names();
  if (impact_) results.emplace_back(kImpactColumn);
  if (show_sent_) {
    for (const std::string& name : builder_->SentNames()) results.push_back(name);
  }
  host::NameResults(header_, results, result_prefix, placement_);
  line_break_ = std::string_view(header.text).ends_with("\r\n") ? "\r\n" : "\n";
  output_header_.clear();
  if (!placement_.replaces()) {
    output_header_.assign(header.Body());
  } else {
    bool first = true;
    for (std::size_t i = 0; i < width_; ++i) {
      if (!placement_.kept[i]) continue;
      if (!first) output_header_.push_back(',');
      first = false;
      AppendCsvCell(output_header_, header_[i]);
    }
  }
  for (const std::string& name : placement_.names) {
    output_header_.push_back(',');
    AppendCsvCell(output_header_, name);
  }
  output_header_ += line_break_;
  return true;
}

host::ImpactLabels CsvLayout::ImpactLabelsOf(const std::vector<host::ExtractRow>& rows) const {
  host::ImpactLabels labels;
  labels.position = [this, &rows](std::size_t episode, std::string_view item, std::size_t index) {
    return episode < rows.size() ? builder_->ColumnPosition(rows[episode], item, index) : index + 1;
  };
  labels.column = [this, &rows](std::size_t episode, std::string_view item, std::size_t index) -> std::string {
    if (episode >= rows.size()) return {};
    const std::size_t position = builder_->ColumnPosition(rows[episode], item, index);
    for (const host::BoundItem& bound : columns_.items) {
      if (bound.item != item || !bound.is_list) continue;
      if (position == 0 || position > bound.columns.size() || bound.columns[position - 1] >= header_.size()) return {};
      return header_[bound.columns[position - 1]];
    }
    return {};
  };
  labels.row = [&rows](std::size_t episode) -> std::optional<std::uint64_t> {
    if (episode >= rows.size()) return std::nullopt;
    return rows[episode].record;
  };
  return labels;
}

bool ReadCsvHeader(CsvRecordReader& reader, CsvRecord& header, std::string& error) {
  if (!reader.Next(header)) {
    error = reader.error().empty() ? "the input is empty: a CSV extract starts with a header row"
                                   : reader.error();
    return false;
  }
  if (!header.problem.empty()) {
    error = "the header, " + header.Where() + ", is malformed: " + header.problem;
    return false;
  }
  // A UTF-8 byte order mark belongs to the file, not to the first column's name.
  if (header.cells.front().starts_with("\xEF\xBB\xBF")) header.cells.front().erase(0, 3);
  reader.set_width(header.cells.size());
  return true;
}

std::unique_ptr<ChunkSource> MakeCsvSource(CsvRecordReader& reader, LineSource& lines, const CsvLayout& layout,
                                           std::size_t chunk_rows) {
  // The source reads a record's spell key and no other cell (the chunk's grouper reads the
  // rest): the cells after the key are not copied out.
  const auto& key = layout.columns().spell_key;
  reader.set_cells_kept(key ? *key + 1 : 0);
  return std::make_unique<CsvSource>(reader, lines, layout, chunk_rows);
}

std::unique_ptr<ChunkGrouper> MakeCsvGrouper(host::PluginHost& host, const CsvLayout& layout) {
  return std::make_unique<CsvGrouper>(host, layout);
}

}  // namespace velmar::cli
