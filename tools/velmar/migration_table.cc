/*
 * Tallies pairs of labels and prints them as an aligned text table or as CSV. Add raises a set of
 * counters for every pair it is given, and Write reads them without changing them. Write picks its
 * lines from the pair counts, sorts them and turns them into string cells, then either emits CSV
 * and returns or measures the columns and pads them. A level is held as index 0 or 1 throughout,
 * both as the first part of the map keys and as the index into the totals.
 */
#include "migration_table.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace velmar::cli {
namespace {

const char* LevelName(std::size_t level) { return level == 0 ? "episode" : "spell"; }

// A zero `whole` gives 0 instead of a division by zero: the closing episode line is printed even
// when nothing was counted.
double Share(std::uint64_t part, std::uint64_t whole) {
  return whole == 0 ? 0.0 : static_cast<double>(part) / static_cast<double>(whole);
}

std::string Percent(double share) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.2f%%", share * 100.0);
  return text;
}

std::string Fraction(double share) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.6f", share);
  return text;
}

// A table cell of the CSV form: labels and HRG codes hold no comma or quote, but the HRG
// comes from the reference set, so it is quoted when it needs to be.
std::string CsvCell(const std::string& cell) {
  if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
  std::string quoted = "\"";
  for (char c : cell) {
    // A quote inside the cell is doubled, so a"b comes out as "a""b".
    if (c == '"') quoted.push_back('"');
    quoted.push_back(c);
  }
  return quoted + "\"";
}

}  // namespace

void MigrationTable::Add(Level level, std::string_view from, std::string_view to) {
  const std::size_t index = Index(level);
  ++pairs_[{index, std::string(from), std::string(to)}];
  // Raised together with the pair count, so every `from` in pairs_ has an entry here; the at() in
  // Write relies on that.
  ++from_totals_[{index, std::string(from)}];
  ++totals_[index];
  // At most one step per call, like the total, so moved_ cannot exceed totals_ and the unsigned
  // subtraction in Write cannot wrap.
  if (from != to) ++moved_[index];
}

void MigrationTable::Write(std::ostream& out, Format format, bool all_pairs, const std::string& title) const {
  struct Line {
    std::size_t level;
    // Points into the keys of pairs_, which stay in place while Write runs; no label is copied
    // until the cells are built.
    const std::string* from;
    const std::string* to;
    std::uint64_t count;
  };
  std::vector<Line> lines;
  for (const auto& [key, count] : pairs_) {
    const auto& [level, from, to] = key;
    if (all_pairs || from != to) lines.push_back({level, &from, &to, count});
  }
  std::stable_sort(lines.begin(), lines.end(), [](const Line& x, const Line& y) {
    if (x.level != y.level) return x.level < y.level;
    return x.count > y.count;  // the map already orders equal counts by from, then to
  });

  std::vector<std::vector<std::string>> rows;
  for (const Line& line : lines) {
    // With 10 episodes, 4 of them from X and 1 of those to Y, the line X to Y has share 0.1 and
    // of_from 0.25. Pairs left out because they stayed still count in both divisors.
    const double share = Share(line.count, totals_[line.level]);
    const double of_from = Share(line.count, from_totals_.at({line.level, *line.from}));
    if (format == Format::kCsv) {
      rows.push_back({LevelName(line.level), CsvCell(*line.from), CsvCell(*line.to), std::to_string(line.count),
                      Fraction(share), Fraction(of_from)});
    } else {
      rows.push_back({LevelName(line.level), *line.from, *line.to, std::to_string(line.count), Percent(share),
                      Percent(of_from)});
    }
  }
  const std::vector<std::string> header = {"level", "from", "to", "count", "share", "of_from"};

  if (format == Format::kCsv) {
    rows.insert(rows.begin(), header);
    for (const auto& row : rows) {
      for (std::size_t i = 0; i < row.size(); ++i) out << (i == 0 ? "" : ",") << row[i];
      out << "\n";
    }
    return;
  }

  out << title << "\n";
  std::vector<std::size_t> widths(header.size());
  // Starting from the header keeps a column at least as wide as its name, and the padding below is
  // never negative.
  for (std::size_t i = 0; i < header.size(); ++i) widths[i] = header[i].size();
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  }
  // Names to the left, figures to the right.
  auto write_row = [&](const std::vector<std::string>& row) {
    std::string text;
    for (std::size_t i = 0; i < row.size(); ++i) {
      const std::string pad(widths[i] - row[i].size(), ' ');
      if (i > 0) text += "  ";
      text += i < 3 ? row[i] + pad : pad + row[i];
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    out << text << "\n";
  };
  write_row(header);
  for (const auto& row : rows) write_row(row);
  if (rows.empty()) out << (all_pairs ? "(nothing counted)\n" : "(no HRG moved)\n");
  for (std::size_t level = 0; level < 2; ++level) {
    // The spell line is dropped when no spell was counted; the episode line is written even at
    // zero.
    if (level == 1 && totals_[1] == 0) continue;
    out << LevelName(level) << "s: " << totals_[level] << ", HRG moved " << moved_[level] << " ("
        << Percent(Share(moved_[level], totals_[level])) << "), stayed " << totals_[level] - moved_[level] << "\n";
  }
}

}  // namespace velmar::cli
