// The hosts' request builder and answer reader on fuzzed text. The first byte chooses:
//   '0' or '1'  the rest is rows (split at 0x1E) of cells (split at 0x1F) of a spell, built
//               into a request without ('0') or with ('1') the clean-up of cells; the request
//               must parse, and hold each row's cells as the builder's contract says;
//   any other   the rest is an answer for (byte % 4) episodes, read into cells; each item
//               cell, valid flag and the row count must be what the answer's first member of
//               each name gives (FindMember on the text parsed apart).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <rapidjson/document.h>

#include "fuzz_support.h"
#include "host/code_normalisation.h"
#include "host/json_text.h"
#include "host/spell_request.h"
#include "host/spell_response.h"

namespace {

using rapidjson::Value;
using velmar::fuzz::Expect;
using velmar::host::ExtractRow;

// A value that is not a string reads as empty text, so a member of the wrong type fails a
// comparison with non-empty text instead of breaking GetString's precondition. The stored length
// is used, so a NUL inside the string does not shorten it.
std::string_view Text(const Value& value) {
  return value.IsString() ? std::string_view(value.GetString(), value.GetStringLength()) : std::string_view();
}

std::string_view Text(const Value* value) { return value != nullptr ? Text(*value) : std::string_view(); }

// The first member of that name, or null where there is none. `object` must be a JSON object, as
// FindMember requires.
const Value* Member(const Value& object, const char* name) {
  const auto found = object.FindMember(name);
  return found == object.MemberEnd() ? nullptr : &found->value;
}

// The loop runs one step past the text so that its end closes the last part. There is thus at
// least one part, an empty one for an empty text, which is why CheckRequest can call rows.front().
std::vector<std::string> Split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == separator) {
      parts.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// Columns: 0 spell key, 1 episode key, 2 Age, 3-5 Diagnosis.
void CheckRequest(std::string_view rest, bool normalise) {
  velmar::host::BoundColumns columns;
  columns.spell_key = 0;
  columns.episode_key = 1;
  columns.items = {{"Age", false, {2}}, {"Diagnosis", true, {3, 4, 5}}};
  std::vector<ExtractRow> rows;
  for (const std::string& line : Split(rest, '\x1e')) {
    // Rows past the eighth are dropped. Records run from 7 to 14 while episodes count from 1 to 8,
    // so a row's record never equals its own episode number and a mix-up of the two shows.
    if (rows.size() == 8) break;
    rows.push_back({Split(line, '\x1f'), rows.size() + 7});
  }
  const velmar::host::SpellRequestBuilder builder("APC", columns, normalise);
  std::string request;
  builder.Build(rows, request);
  rapidjson::Document document;
  Expect(velmar::host::ParseJson(request, document) && document.IsObject(), "the request does not parse");
  // A fuzzed row may have fewer cells than the bound columns; the ones it lacks count as empty.
  auto cell = [&](const ExtractRow& row, std::size_t column) {
    return column < row.cells.size() ? std::string_view(row.cells[column]) : std::string_view();
  };
  // The expected text comes from the host's own normalising functions, so the check is about where
  // the builder applies them, not about what they change. Items are cleaned by name here; keys,
  // below, go through NormaliseCell, which takes no item name.
  auto sent = [&](std::string_view item, std::string_view text) {
    return normalise ? velmar::host::NormaliseValue(item, text) : std::string(text);
  };
  auto key = [&](std::string_view text) { return std::string(normalise ? velmar::host::NormaliseCell(text) : text); };
  const Value* spell = Member(document, "Spell");
  Expect(Text(Member(document, "Group")) == "APC" && spell != nullptr && spell->IsObject(), "no spell");
  const std::string spell_id = key(cell(rows.front(), 0));
  // A key that is empty, or becomes so in the clean-up, is replaced by the first row's record,
  // which is "7" here.
  Expect(Text(Member(*spell, "Id")) == (spell_id.empty() ? std::to_string(rows.front().record) : spell_id),
         "the spell Id is not the first row's key");
  const Value* episodes = Member(*spell, "Episodes");
  Expect(episodes != nullptr && episodes->IsArray() && episodes->Size() == rows.size(), "not one episode a row");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Value& episode = (*episodes)[static_cast<rapidjson::SizeType>(i)];
    std::string id = key(cell(rows[i], 1));
    // The position stands in for an empty episode key, padded to two digits: the first row gives
    // "01", and the eighth, the last possible here, "08".
    if (id.empty()) id = (i + 1 < 10 ? "0" : "") + std::to_string(i + 1);
    Expect(Text(Member(episode, "Id")) == id, "an episode Id differs");
    const std::string age = sent("Age", cell(rows[i], 2));
    const Value* age_value = Member(episode, "Age");
    // An empty Age must be left out altogether, not sent as "". One that is sent must be a JSON
    // string, since Text gives nothing for a number.
    Expect(age.empty() ? age_value == nullptr : age_value != nullptr && Text(*age_value) == age,
           "Age is not the cell sent");
    std::vector<std::string> codes;
    for (std::size_t c = 3; c < 6; ++c) {
      std::string code = sent("Diagnosis", cell(rows[i], c));
      // Empty codes leave no gap: the cells "A", "", "B" must arrive as ["A","B"]. With three
      // empty cells the list must still be there, with no elements.
      if (!code.empty()) codes.push_back(std::move(code));
    }
    const Value* list = Member(episode, "Diagnosis");
    Expect(list != nullptr && list->IsArray() && list->Size() == codes.size(), "Diagnosis is not the cells sent");
    for (std::size_t c = 0; c < codes.size(); ++c) {
      Expect(Text((*list)[static_cast<rapidjson::SizeType>(c)]) == codes[c], "a Diagnosis code differs");
    }
  }
}

// The cell of an item as the reader writes it: a string, or a list's strings joined by ";".
std::string ItemCell(const Value* value) {
  // An absent value, a number or a boolean gives an empty cell. Inside a list, an element that is
  // not a string keeps its place as empty text: ["A",1,"B"] gives "A;;B".
  if (value == nullptr) return {};
  if (value->IsString()) return std::string(Text(*value));
  std::string joined;
  if (value->IsArray()) {
    for (rapidjson::SizeType i = 0; i < value->Size(); ++i) {
      if (i > 0) joined.push_back(';');
      joined += Text((*value)[i]);
    }
  }
  return joined;
}

void CheckAnswer(std::string_view response, std::size_t episodes) {
  velmar::host::MethodSchema method;
  // HRG stands twice so that both columns must be filled from the one member, and Success is an
  // item sharing its name with the member behind the valid flag. The checks below expect these
  // four in cells 0 to 3, the spell's HRG in 4, the valid flag in 5 and the error text last.
  method.output_episode_fields = {{"HRG"}, {"Codes", true}, {"HRG"}, {"Success"}};
  method.output_spell_fields = {{"HRG"}};
  const velmar::host::ResponseColumns columns(method);
  std::vector<std::vector<std::string>> rows;
  columns.Read(response, episodes, rows);
  Expect(rows.size() == episodes, "not one row an episode");
  rapidjson::Document document;
  const Value* list = nullptr;
  if (velmar::host::ParseJson(response, document) && document.IsObject()) {
    list = Member(document, "Episodes");
    // A list of another length cannot be matched to the episodes, so it counts as no list: two
    // entries for three episodes must make all three rows unusable.
    if (list != nullptr && (!list->IsArray() || list->Size() != episodes)) list = nullptr;
  }
  for (std::size_t i = 0; i < episodes; ++i) {
    const std::vector<std::string>& cells = rows[i];
    Expect(cells.size() == columns.names().size(), "a row is not one cell a column");
    const Value* episode = list != nullptr ? &(*list)[static_cast<rapidjson::SizeType>(i)] : nullptr;
    // An entry that is not an object spoils its own row only; the rows beside it are still
    // compared.
    if (episode == nullptr || !episode->IsObject()) {
      Expect(cells[5] == "false" && cells.back().starts_with("no usable response"), "an unusable answer was read");
      continue;
    }
    Expect(cells[0] == ItemCell(Member(*episode, "HRG")) && cells[2] == cells[0], "HRG is not the first member");
    Expect(cells[1] == ItemCell(Member(*episode, "Codes")), "Codes is not the first member");
    Expect(cells[3] == ItemCell(Member(*episode, "Success")), "the item Success is not the first member");
    Expect(cells[4] == ItemCell(Member(document, "HRG")), "the spell HRG differs");
    const Value* success = Member(*episode, "Success");
    // Only a JSON true sets the flag. The string "true" fills the item cell but leaves the flag
    // "false", while a JSON true does the reverse.
    Expect(cells[5] == (success != nullptr && success->IsTrue() ? "true" : "false"), "Valid is not the first Success");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velmar::fuzz::InputReader input(data, size);
  const std::uint8_t choice = input.Byte();
  if (choice == '0' || choice == '1') {
    CheckRequest(input.Rest(), choice == '1');
  } else {
    // Gives 0 to 3 episodes. The two bytes taken by the request check cost no count, as '4' still
    // gives 0 and '5' gives 1.
    CheckAnswer(input.Rest(), choice % 4);
  }
  return 0;
}
