/*
 * Turns the rows of one spell into the JSON text of a grouping request, and shows a host the
 * values taken from each row. Build writes directly into the caller's string through RequestText,
 * without a JSON document in between. Cells pass through ForEachValue, which normalises them if
 * asked and skips the empty ones, and Values and ColumnPosition reuse that walk. Many results are
 * views into a row's cell or a scratch string, so they must be used before either changes.
 */
#include "host/spell_request.h"

#include <algorithm>
#include <cstring>

#include "host/code_normalisation.h"

namespace velmar::host {
namespace {

std::string_view Cell(const ExtractRow& row, std::size_t column) {
  return column < row.cells.size() ? std::string_view(row.cells[column]) : std::string_view();
}

// The request's text, written at the end of a string that is grown ahead of it (and cut to
// length by Finish()), so that its room is kept from one spell to the next.
class RequestText {
 public:
  // The string is stretched over the capacity it already has, so a reused string seldom needs to
  // allocate. What lies beyond size_ is leftover filler until Finish() cuts it off, so Finish()
  // has to be the last call.
  explicit RequestText(std::string& text) : text_(text) { text_.resize(text_.capacity()); }

  void Raw(std::string_view raw) {
    std::memcpy(Room(raw.size()), raw.data(), raw.size());
    size_ += raw.size();
  }
  void Char(char c) {
    *Room(1) = c;
    ++size_;
  }
  // `text` as a JSON string, escaped byte for byte as rapidjson's Writer escapes it: '"',
  // '\\' and the bytes below 0x20 (as \b \t \n \f \r where they have one, else \u00XX),
  // every other byte as it stands.
  void String(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    char* const begin = Room(2 + 6 * text.size());
    char* at = begin;
    *at++ = '"';
    for (const char byte : text) {
      // Compared as unsigned, since bytes from 0x80 up may be negative as char and would be taken
      // for control characters.
      const auto c = static_cast<unsigned char>(byte);
      if (c >= 0x20 && c != '"' && c != '\\') {
        *at++ = byte;
        continue;
      }
      *at++ = '\\';
      switch (c) {
        case '"': *at++ = '"'; break;
        case '\\': *at++ = '\\'; break;
        case '\b': *at++ = 'b'; break;
        case '\t': *at++ = 't'; break;
        case '\n': *at++ = 'n'; break;
        case '\f': *at++ = 'f'; break;
        case '\r': *at++ = 'r'; break;
        default:
          *at++ = 'u';
          *at++ = '0';
          *at++ = '0';
          *at++ = kHex[c >> 4];
          *at++ = kHex[c & 15];
      }
    }
    *at++ = '"';
    // Only the bytes written are counted; the rest of the claimed room is used by the next write.
    size_ += static_cast<std::size_t>(at - begin);
  }
  void Finish() { text_.resize(size_); }

 private:
  char* Room(std::size_t count) {
    // size_ does not exceed the text's length, so the subtraction cannot wrap. Growth at least
    // doubles: length 100 with 90 used and 20 asked for gives 200. Resizing can move the text, so
    // a pointer from Room() holds only until the next call.
    if (count > text_.size() - size_) text_.resize(std::max(2 * text_.size(), size_ + count));
    return text_.data() + size_;
  }

  std::string& text_;
  std::size_t size_ = 0;
};

}  // namespace

// Keys A, A, empty, empty, B make four spells: the two A rows together, then each of the others
// alone. Only the row directly before is compared, so a key that returns later starts a new spell.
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

// Position 7 gives "07", 12 gives "12" and 123 stays as it is. The result points into the row's
// cell or into `scratch`, so it must be used before `scratch` is written again.
std::string_view SpellRequestBuilder::EpisodeId(const ExtractRow& row, std::size_t position,
                                                std::string& scratch) const {
  const std::string_view id = columns_.episode_key ? Key(row.cells, *columns_.episode_key) : std::string_view();
  if (!id.empty()) return id;
  scratch = std::to_string(position);
  if (scratch.size() < 2) scratch.insert(0, 1, '0');
  return scratch;
}

template <typename Visit>
void SpellRequestBuilder::ForEachValue(const ExtractRow& row, const BoundItem& item, std::string& scratch,
                                       Visit visit) const {
  for (std::size_t i = 0; i < item.columns.size(); ++i) {
    const std::string_view value = Value(item.item, Cell(row, item.columns[i]), scratch);
    // The position is the column's place and not a count of values, so skipped empty cells still
    // advance it. The emptiness test follows normalisation, so a cell that is cleaned to nothing
    // is skipped too.
    if (!value.empty() && !visit(value, i + 1)) return;
  }
}

void SpellRequestBuilder::Values(const ExtractRow& row, const BoundItem& item, std::vector<std::string>& values,
                                 std::vector<std::size_t>* positions) const {
  values.clear();
  if (positions != nullptr) positions->clear();
  std::string scratch;
  ForEachValue(row, item, scratch, [&](std::string_view value, std::size_t position) {
    values.emplace_back(value);
    if (positions != nullptr) positions->push_back(position);
    return true;
  });
}

std::size_t SpellRequestBuilder::ColumnPosition(const ExtractRow& row, std::string_view item,
                                                std::size_t index) const {
  for (const BoundItem& bound : columns_.items) {
    if (bound.item != item || !bound.is_list) continue;
    std::vector<std::string> values;
    std::vector<std::size_t> positions;
    Values(row, bound, values, &positions);
    // With three columns of which the second is empty, the values come from places 1 and 3, so
    // index 1 gives 3. An index past the values falls back to index + 1.
    return index < positions.size() ? positions[index] : index + 1;
  }
  return index + 1;
}

std::string_view SpellRequestBuilder::Value(std::string_view item, std::string_view cell, std::string& scratch) const {
  if (cell.empty()) return cell;
  return normalise_ ? NormaliseValueIn(item, cell, scratch) : cell;
}

void SpellRequestBuilder::Build(std::span<const ExtractRow> rows, std::string& request) const {
  RequestText text(request);
  text.Raw(R"({"Group":)");
  text.String(method_);
  text.Raw(R"(,"Spell":{"Id":)");
  const std::string_view key = SpellKey(rows.front());
  // The temporary string from to_string lives until the end of this statement, by which time
  // String() has copied its bytes.
  text.String(key.empty() ? std::string_view(std::to_string(rows.front().record)) : key);
  text.Raw(R"(,"Episodes":[)");
  std::string scratch;
  std::string code;
  std::size_t position = 0;
  for (const ExtractRow& row : rows) {
    // `position` still holds the number of episodes already written, so the first gets no comma;
    // the next line raises it before it is used as the episode's place.
    text.Raw(position > 0 ? R"(,{"Id":)" : R"({"Id":)");
    text.String(EpisodeId(row, ++position, scratch));
    for (const BoundItem& item : columns_.items) {
      if (!item.is_list) {
        // A single item: its first value, when it has one.
        ForEachValue(row, item, code, [&](std::string_view value, std::size_t) {
          // The comma and the name are written only once a value is in hand, so a single item
          // without one leaves no member behind. Returning false then ends the walk.
          text.Char(',');
          text.String(item.item);
          text.Char(':');
          text.String(value);
          return false;
        });
        continue;
      }
      text.Char(',');
      text.String(item.item);
      text.Raw(":[");
      bool first = true;
      ForEachValue(row, item, code, [&](std::string_view value, std::size_t) {
        // A flag is used and not the column's position, because the first value may come from a
        // later column when earlier cells are empty.
        if (!first) text.Char(',');
        first = false;
        text.String(value);
        return true;
      });
      text.Char(']');
    }
    text.Char('}');
  }
  text.Raw("]}}");
  text.Finish();
}

std::vector<std::string> SpellRequestBuilder::SentNames() const {
  std::vector<std::string> names = {"Sent_Id"};
  for (const BoundItem& item : columns_.items) names.push_back("Sent_" + item.item);
  return names;
}

// The cells come in the order of SentNames(): the episode "Id", then one cell per mapped item,
// which is empty when the item has no value, so the columns stay aligned.
void SpellRequestBuilder::SentCells(const ExtractRow& row, std::size_t position,
                                    std::vector<std::string>& cells) const {
  cells.clear();
  std::string scratch;
  cells.emplace_back(EpisodeId(row, position, scratch));
  std::vector<std::string> values;
  for (const BoundItem& item : columns_.items) {
    Values(row, item, values);
    std::string joined;
    // Values() leaves out empty values, so an empty `joined` can only mean that this is the first
    // one.
    for (const std::string& value : values) joined += (joined.empty() ? "" : ";") + value;
    cells.push_back(std::move(joined));
  }
}

}  // namespace velmar::host
