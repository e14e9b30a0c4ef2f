#include "host/spell_request.h"

#include <rapidjson/writer.h>

#include <algorithm>

#include "host/code_normalisation.h"

namespace velmar::host {
namespace {

// The request is written straight into the caller's string, whose room is kept from one
// spell to the next: the string is grown ahead of the writer and cut to length by Finish().
class TextSink {
 public:
  using Ch = char;
  explicit TextSink(std::string& text) : text_(text) { text_.resize(text_.capacity()); }
  void Put(char c) {
    Reserve(1);
    PutUnsafe(c);
  }
  void Flush() {}
  void Reserve(std::size_t count) {
    if (count > text_.size() - size_) text_.resize(std::max(2 * text_.size(), size_ + count));
  }
  // REQUIRES: room reserved.
  void PutUnsafe(char c) { text_[size_++] = c; }
  void Finish() { text_.resize(size_); }

 private:
  std::string& text_;
  std::size_t size_ = 0;
};

// Found by the writer's calls (argument-dependent lookup) before rapidjson's own, which
// reserve nothing and put each character through Put().
inline void PutReserve(TextSink& sink, std::size_t count) { sink.Reserve(count); }
inline void PutUnsafe(TextSink& sink, char c) { sink.PutUnsafe(c); }

using Writer = rapidjson::Writer<TextSink>;

std::string_view Cell(const ExtractRow& row, std::size_t column) {
  return column < row.cells.size() ? std::string_view(row.cells[column]) : std::string_view();
}

void String(Writer& writer, std::string_view text) {
  writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

}  // namespace

bool StartsSpell(std::string_view key, const std::string* previous) {
  return previous == nullptr || key.empty() || previous->empty() || key != *previous;
}

SpellRequestBuilder::SpellRequestBuilder(std::string method, const BoundColumns& columns, bool normalise)
    : method_(std::move(method)), columns_(columns), normalise_(normalise) {}

std::string_view SpellRequestBuilder::KeyText(std::string_view cell) const {
  return normalise_ ? NormaliseCell(cell) : cell;
}

std::string_view SpellRequestBuilder::Key(const std::vector<std::string>& cells, std::size_t column) const {
  return KeyText(column < cells.size() ? std::string_view(cells[column]) : std::string_view());
}

std::string_view SpellRequestBuilder::SpellKey(const std::vector<std::string>& cells) const {
  return columns_.spell_key ? Key(cells, *columns_.spell_key) : std::string_view();
}

std::string_view SpellRequestBuilder::EpisodeId(const ExtractRow& row, std::size_t position,
                                                std::string& scratch) const {
  const std::string_view id = columns_.episode_key ? Key(row.cells, *columns_.episode_key) : std::string_view();
  if (!id.empty()) return id;
  scratch = std::to_string(position);
  if (scratch.size() < 2) scratch.insert(0, 1, '0');
  return scratch;
}

void SpellRequestBuilder::Values(const ExtractRow& row, const BoundItem& item, std::vector<std::string>& values,
                                 std::vector<std::size_t>* positions) const {
  values.clear();
  if (positions != nullptr) positions->clear();
  for (std::size_t i = 0; i < item.columns.size(); ++i) {
    std::string scratch;
    const std::string_view value = Value(item.item, Cell(row, item.columns[i]), scratch);
    if (value.empty()) continue;
    values.emplace_back(value);
    if (positions != nullptr) positions->push_back(i + 1);
  }
}

std::size_t SpellRequestBuilder::ColumnPosition(const ExtractRow& row, std::string_view item,
                                                std::size_t index) const {
  for (const BoundItem& bound : columns_.items) {
    if (bound.item != item || !bound.is_list) continue;
    std::vector<std::string> values;
    std::vector<std::size_t> positions;
    Values(row, bound, values, &positions);
    return index < positions.size() ? positions[index] : index + 1;
  }
  return index + 1;
}

std::string_view SpellRequestBuilder::Value(std::string_view item, std::string_view cell, std::string& scratch) const {
  if (cell.empty()) return cell;
  return normalise_ ? NormaliseValueIn(item, cell, scratch) : cell;
}

void SpellRequestBuilder::Build(std::span<const ExtractRow> rows, std::string& request) const {
  TextSink sink(request);
  Writer writer(sink);
  writer.StartObject();
  writer.Key("Group");
  String(writer, method_);
  writer.Key("Spell");
  writer.StartObject();
  writer.Key("Id");
  const std::string_view key = SpellKey(rows.front());
  String(writer, key.empty() ? std::string_view(std::to_string(rows.front().record)) : key);
  writer.Key("Episodes");
  writer.StartArray();
  std::string scratch;
  std::string code;
  std::size_t position = 0;
  // The values are Values()' for each item, written as they are found.
  for (const ExtractRow& row : rows) {
    writer.StartObject();
    writer.Key("Id");
    String(writer, EpisodeId(row, ++position, scratch));
    for (const BoundItem& item : columns_.items) {
      if (!item.is_list) {
        for (const std::size_t column : item.columns) {
          const std::string_view value = Value(item.item, Cell(row, column), code);
          if (value.empty()) continue;
          String(writer, item.item);
          String(writer, value);
          break;
        }
        continue;
      }
      String(writer, item.item);
      writer.StartArray();
      for (const std::size_t column : item.columns) {
        const std::string_view value = Value(item.item, Cell(row, column), code);
        if (!value.empty()) String(writer, value);
      }
      writer.EndArray();
    }
    writer.EndObject();
  }
  writer.EndArray();
  writer.EndObject();
  writer.EndObject();
  sink.Finish();
}

std::vector<std::string> SpellRequestBuilder::SentNames() const {
  std::vector<std::string> names = {"Sent_Id"};
  for (const BoundItem& item : columns_.items) names.push_back("Sent_" + item.item);
  return names;
}

void SpellRequestBuilder::SentCells(const ExtractRow& row, std::size_t position,
                                    std::vector<std::string>& cells) const {
  cells.clear();
  std::string scratch;
  cells.emplace_back(EpisodeId(row, position, scratch));
  std::vector<std::string> values;
  for (const BoundItem& item : columns_.items) {
    Values(row, item, values);
    std::string joined;
    for (const std::string& value : values) joined += (joined.empty() ? "" : ";") + value;
    cells.push_back(std::move(joined));
  }
}

}  // namespace velmar::host
