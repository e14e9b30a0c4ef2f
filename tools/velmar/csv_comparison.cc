// The CSV side of chunk_comparison.h.
#include <limits>

#include "chunk_comparison.h"
#include "csv_record_reader.h"
#include "host/library_answer.h"
#include "host/spell_request.h"
#include "line_source.h"
#include "record_comparison.h"

namespace velmar::cli {
namespace {

constexpr std::size_t kNoColumn = std::numeric_limits<std::size_t>::max();
constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

// Where the compared items stand among the output cells.
struct ResultColumns {
  std::size_t hrg = kNoColumn;
  std::size_t flag = kNoColumn;
  std::size_t valid = kNoColumn;

  GroupingResult Read(const std::vector<std::string>& cells, std::size_t first, bool answered) const {
    GroupingResult result;
    result.answered = answered;
    if (!answered) return result;
    auto cell = [&](std::size_t column) -> std::string {
      return column == kNoColumn || first + column >= cells.size() ? std::string() : cells[first + column];
    };
    result.hrg = cell(hrg);
    result.flag = cell(flag);
    result.valid = cell(valid) == "true";
    return result;
  }
};

class CsvComparison : public ChunkComparison {
 public:
  CsvComparison(const CsvLayout& layout, std::string method, MigrationTable& table, CompareSummary& summary)
      : layout_(layout),
        method_(std::move(method)),
        table_(table),
        summary_(summary),
        names_(layout.outputs().names()),
        written_(layout.placement().names.size() == names_.size() ? layout.placement().names : names_) {
    for (std::size_t i = 0; i < names_.size(); ++i) {
      const std::string& name = names_[i];
      if (name == "HRG") episode_.hrg = i;
      if (name == "GroupingMethodFlag") episode_.flag = i;
      if (name == "Valid") episode_.valid = i;
      if (name == "Spell_HRG") spell_.hrg = i;
      if (name == "Spell_GroupingMethodFlag") spell_.flag = i;
      if (name == "Spell_Valid") spell_.valid = i;
      if (name == "Errors") errors_ = i;
    }
    // Spell_Valid is there exactly when the method shows its spell output.
    shows_spell_ = spell_.valid != kNoColumn;
  }

  std::string ChangesHeader() const override {
    // The input's columns as velmar group writes them: an earlier grouping's results left out.
    std::string header;
    const std::vector<bool>& kept = layout_.placement().kept;
    for (std::size_t i = 0; i < layout_.header().size(); ++i) {
      if (i < kept.size() && !kept[i]) continue;
      if (!header.empty()) header.push_back(',');
      AppendCsvCell(header, layout_.header()[i]);
    }
    header += ",Record,Changes";
    for (const char* side : {"A_", "B_"}) {
      for (const std::string& name : written_) {
        header.push_back(',');
        AppendCsvCell(header, side + name);
      }
    }
    return header + layout_.line_break();
  }

  void Compare(const Chunk& chunk, std::string_view a, std::string_view b, std::string& changes) override {
    MemoryLineSource input_lines(chunk.bytes);
    MemoryLineSource lines_a(a);
    MemoryLineSource lines_b(b);
    CsvRecordReader input(input_lines, chunk.first_line, chunk.first_record, layout_.width(), kNoLimit);
    // The output rows are read for their cells only: their numbers do not matter.
    CsvRecordReader output_a(lines_a, 1, 1, 0, kNoLimit);
    CsvRecordReader output_b(lines_b, 1, 1, 0, kNoLimit);
    // The spell being read, as CsvGrouper gathers it: rows the source answered itself stand
    // in their place without ending it.
    std::string key;
    bool have_key = false;
    ResultChange spell_change;
    auto note = chunk.notes.begin();
    CsvRecord record;
    CsvRecord row_a;
    CsvRecord read_b;
    // Most chunks are answered alike by both sets: A's rows then serve for B's.
    const bool alike = a == b;
    const CsvRecord& row_b = alike ? row_a : read_b;
    for (std::uint64_t number = chunk.first_record; number < chunk.first_record + chunk.records; ++number) {
      if (!output_a.Next(row_a) || (!alike && !output_b.Next(read_b))) break;  // cannot happen: a row per record
      if (note != chunk.notes.end() && note->record == number) {
        // Malformed, or of a spell key that came back: the same error row in both outputs.
        ++note;
        input.SkipRecord();
        summary_.AddJudgement(0, CompareSummary::Judgement::kNoAnswer);
        summary_.AddJudgement(1, CompareSummary::Judgement::kNoAnswer);
        summary_.AddRecord(method_, CompareSummary::Outcome::kNeither);
        continue;
      }
      if (!input.Next(record)) break;  // cannot happen: the source read these bytes
      const std::string_view this_key = layout_.SpellKey(record.cells);
      const bool starts = host::StartsSpell(this_key, have_key ? &key : nullptr);
      key.assign(this_key);
      have_key = true;

      const std::size_t first_a = Outputs(row_a);
      const std::size_t first_b = Outputs(row_b);
      const bool answered_a = Answered(row_a, first_a);
      const bool answered_b = Answered(row_b, first_b);
      summary_.AddJudgement(0, Judge(row_a, first_a, answered_a));
      summary_.AddJudgement(1, Judge(row_b, first_b, answered_b));
      if (!answered_a && !answered_b) {
        summary_.AddRecord(method_, CompareSummary::Outcome::kNeither);
        spell_change = ResultChange();
        continue;
      }
      using Level = MigrationTable::Level;
      if (starts && shows_spell_) {
        spell_change = CountResults(Level::kSpell, spell_.Read(row_a.cells, first_a, answered_a),
                                    spell_.Read(row_b.cells, first_b, answered_b), table_, summary_);
      } else if (starts) {
        spell_change = ResultChange();
      }
      const ResultChange change = CountResults(Level::kEpisode, episode_.Read(row_a.cells, first_a, answered_a),
                                               episode_.Read(row_b.cells, first_b, answered_b), table_, summary_);
      std::string names;
      Name(change, episode_, answered_a, answered_b, row_a, first_a, row_b, first_b, names);
      Name(spell_change, spell_, answered_a, answered_b, row_a, first_a, row_b, first_b, names);
      summary_.AddRecord(method_,
                         names.empty() ? CompareSummary::Outcome::kUnchanged : CompareSummary::Outcome::kChanged);
      if (names.empty()) continue;

      std::vector<std::string> cells = {std::to_string(number), names};
      for (const auto& [row, first] : {std::pair<const CsvRecord*, std::size_t>{&row_a, first_a}, {&row_b, first_b}}) {
        for (std::size_t i = 0; i < names_.size(); ++i) {
          cells.push_back(first + i < row->cells.size() ? row->cells[first + i] : std::string());
        }
      }
      layout_.AppendRow(changes, record.Body(), record.cells, cells, {});
    }
  }

 private:
  // Where an output row's own cells begin: after the input row's, completed to the header.
  std::size_t Outputs(const CsvRecord& row) const {
    return row.cells.size() >= names_.size() ? row.cells.size() - names_.size() : 0;
  }

  // A row velmar wrote in place of an answer: a spell over --max-response-bytes, or one the
  // library failed on (its errors cell says so, in the host's fixed words).
  bool Answered(const CsvRecord& row, std::size_t first) const {
    if (errors_ == kNoColumn || first + errors_ >= row.cells.size()) return true;
    const std::string& errors = row.cells[first + errors_];
    return !errors.starts_with(std::string(host::kResponseTooLarge) + ": ") &&
           !errors.starts_with(std::string(host::kFailedInTheLibrary) + ": ");
  }

  CompareSummary::Judgement Judge(const CsvRecord& row, std::size_t first, bool answered) const {
    if (!answered) return CompareSummary::Judgement::kNoAnswer;
    return episode_.Read(row.cells, first, true).valid ? CompareSummary::Judgement::kValid
                                                        : CompareSummary::Judgement::kInvalid;
  }

  // Appends to `names` (joined by ";") the output columns `change` says differ; when one
  // set did not answer, every compared column whose cells differ.
  void Name(const ResultChange& change, const ResultColumns& columns, bool answered_a, bool answered_b,
            const CsvRecord& row_a, std::size_t first_a, const CsvRecord& row_b, std::size_t first_b,
            std::string& names) const {
    if (!change.any()) return;
    const bool both = answered_a && answered_b;
    for (const auto& [column, differs] :
         {std::pair{columns.hrg, change.hrg}, std::pair{columns.flag, change.flag}, std::pair{columns.valid, change.valid}}) {
      if (column == kNoColumn) continue;
      const bool cells_differ = Cell(row_a, first_a, column) != Cell(row_b, first_b, column);
      if (both ? differs : cells_differ) {
        if (!names.empty()) names.push_back(';');
        names += written_[column];
      }
    }
    if (!both && names.empty()) names = "Errors";
  }

  std::string Cell(const CsvRecord& row, std::size_t first, std::size_t column) const {
    return first + column < row.cells.size() ? row.cells[first + column] : std::string();
  }

  const CsvLayout& layout_;
  std::string method_;
  MigrationTable& table_;
  CompareSummary& summary_;
  const std::vector<std::string>& names_;  // the output columns, owned by layout_
  // The same as velmar group writes them (Result_EpiDur beside an input EPIDUR), owned by layout_.
  const std::vector<std::string>& written_;
  ResultColumns episode_;
  ResultColumns spell_;
  std::size_t errors_ = kNoColumn;
  bool shows_spell_ = false;
};

}  // namespace

std::unique_ptr<ChunkComparison> MakeCsvComparison(const CsvLayout& layout, std::string method,
                                                   MigrationTable& table, CompareSummary& summary) {
  return std::make_unique<CsvComparison>(layout, std::move(method), table, summary);
}

}  // namespace velmar::cli
