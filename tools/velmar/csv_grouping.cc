#include "csv_grouping.h"

#include <algorithm>
#include <span>

namespace velmar::cli {
namespace {

using host::StartsSpell;

std::string_view KeyOf(const CsvRecord& record, const host::BoundColumns& columns) {
  if (!columns.spell_key || *columns.spell_key >= record.cells.size()) return {};
  return record.cells[*columns.spell_key];
}

class CsvSource : public ChunkSource {
 public:
  CsvSource(CsvRecordReader& reader, LineSource& lines, const CsvLayout& layout, std::size_t chunk_rows)
      : reader_(reader), lines_(lines), layout_(layout), chunk_rows_(chunk_rows) {}

  bool Next(Chunk& chunk) override {
    chunk.bytes.clear();
    chunk.records = 0;
    if (have_pending_) {
      Take(chunk, pending_);
      have_pending_ = false;
    }
    CsvRecord& record = pending_;
    while (reader_.Next(record)) {
      if (record.problem.empty()) {
        const std::string_view key = KeyOf(record, layout_.columns());
        const bool starts = StartsSpell(key, have_key_ ? &key_ : nullptr);
        if (starts && chunk.records >= chunk_rows_) {
          have_pending_ = true;
          Finish(chunk);
          key_.assign(key);
          return true;
        }
        key_.assign(key);
        have_key_ = true;
      }
      // A malformed record neither ends nor starts a spell: it stands in its place.
      Take(chunk, record);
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
  void Take(Chunk& chunk, const CsvRecord& record) {
    if (chunk.records == 0) {
      chunk.first_line = record.first_line - Lines(record.leading);
      chunk.first_record = record.number;
    }
    chunk.last_line = record.last_line;
    chunk.bytes += record.leading;
    chunk.bytes += record.text;
    ++chunk.records;
  }
  void Finish(Chunk& chunk) { chunk.id = next_id_++; }
  static std::uint64_t Lines(const std::string& text) {
    return static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
  }

  CsvRecordReader& reader_;
  LineSource& lines_;
  const CsvLayout& layout_;
  std::size_t chunk_rows_;
  CsvRecord pending_;
  bool have_pending_ = false;
  std::string key_;
  bool have_key_ = false;
  std::uint64_t next_id_ = 0;
  std::string error_;
};

class CsvGrouper : public ChunkGrouper {
 public:
  CsvGrouper(host::PluginHost& host, const CsvLayout& layout) : host_(host), layout_(layout) {}

  void Group(const Chunk& chunk, std::string& output, RunSummary& summary) override {
    output.clear();
    MemoryLineSource lines(chunk.bytes);
    CsvRecordReader reader(lines, chunk.first_line, chunk.first_record, layout_.width());
    // The records of the spell being gathered, malformed ones included, in input order.
    slots_.clear();
    rows_.clear();
    std::string key;
    bool have_key = false;
    CsvRecord record;
    while (reader.Next(record)) {
      if (record.problem.empty()) {
        const std::string_view this_key = KeyOf(record, layout_.columns());
        if (StartsSpell(this_key, have_key ? &key : nullptr)) Flush(output, summary);
        key.assign(this_key);
        have_key = true;
        rows_.push_back({std::move(record.cells), record.number});
        record.cells = {};
      } else {
        summary.AddRejected("malformed record");
      }
      slots_.push_back({std::string(record.Body()), record.Where() + ": " + record.problem, record.problem.empty()});
    }
    // The parent read these same bytes without a fatal error, so the reader cannot stop here.
    Flush(output, summary);
  }

 private:
  struct Slot {
    std::string body;
    std::string problem;
    bool row = false;  // a well-formed row of the spell, answered in order
  };

  void Flush(std::string& output, RunSummary& summary) {
    if (!rows_.empty()) {
      layout_.builder().Build(std::span<const host::ExtractRow>(rows_), request_);
      const host::CallStatus status = host_.Process(request_.c_str(), response_);
      if (status == host::CallStatus::kOk) {
        summary.AddResponse(response_);
        layout_.outputs().Read(response_, rows_.size(), cells_);
      } else {
        const std::string why = host_.Describe(status);
        summary.AddRejected(why);
        cells_.resize(rows_.size());
        for (auto& cells : cells_) layout_.outputs().ErrorCells(why, cells);
      }
    }
    std::size_t next_row = 0;
    std::vector<std::string> error_cells;
    for (const Slot& slot : slots_) {
      const std::vector<std::string>* cells;
      std::size_t present;
      sent_.assign(layout_.sent_width(), std::string());
      if (slot.row) {
        cells = &cells_[next_row];
        present = CellCount(rows_[next_row]);
        if (layout_.show_sent()) layout_.builder().SentCells(rows_[next_row], next_row + 1, sent_);
        ++next_row;
        output += slot.body;
      } else {
        // The input cells of a malformed record cannot be told apart: they are left empty.
        layout_.outputs().ErrorCells(slot.problem, error_cells);
        cells = &error_cells;
        present = 1;
      }
      // Rows with fewer cells than the header are completed so that the outputs line up.
      for (std::size_t i = present; i < layout_.width(); ++i) output.push_back(',');
      for (const std::vector<std::string>* list : {cells, static_cast<const std::vector<std::string>*>(&sent_)}) {
        for (const std::string& cell : *list) {
          output.push_back(',');
          AppendCsvCell(output, cell);
        }
      }
      output += layout_.line_break();
    }
    slots_.clear();
    rows_.clear();
  }

  static std::size_t CellCount(const host::ExtractRow& row) { return row.cells.size(); }

  host::PluginHost& host_;
  const CsvLayout& layout_;
  std::vector<Slot> slots_;
  std::vector<host::ExtractRow> rows_;
  std::vector<std::vector<std::string>> cells_;
  std::vector<std::string> sent_;
  std::string request_;
  std::string response_;
};

}  // namespace

bool CsvLayout::Build(const CsvRecord& header, const host::ColumnMapping& mapping, const host::MethodSchema& method,
                      bool normalise_codes, bool show_sent, std::string& error) {
  header_ = header.cells;
  width_ = header_.size();
  if (!host::Bind(mapping, header_, method, columns_, error)) return false;
  outputs_ = std::make_unique<host::ResponseColumns>(method);
  builder_ = std::make_unique<host::SpellRequestBuilder>(method.code, columns_, normalise_codes);
  line_break_ = std::string_view(header.text).ends_with("\r\n") ? "\r\n" : "\n";
  output_header_.assign(header.Body());
  for (const std::string& name : outputs_->names()) {
    output_header_.push_back(',');
    AppendCsvCell(output_header_, name);
  }
  show_sent_ = show_sent;
  if (show_sent_) {
    for (const std::string& name : builder_->SentNames()) {
      output_header_.push_back(',');
      AppendCsvCell(output_header_, name);
    }
  }
  output_header_ += line_break_;
  return true;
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
  return std::make_unique<CsvSource>(reader, lines, layout, chunk_rows);
}

std::unique_ptr<ChunkGrouper> MakeCsvGrouper(host::PluginHost& host, const CsvLayout& layout) {
  return std::make_unique<CsvGrouper>(host, layout);
}

}  // namespace velmar::cli
