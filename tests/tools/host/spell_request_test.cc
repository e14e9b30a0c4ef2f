// The request a spell's rows are sent as: the same text rapidjson's Writer makes of the same
// document, so that the library answers every extract as it always has, whatever bytes its
// cells hold.
#include "host/spell_request.h"

#include <string>
#include <vector>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <gtest/gtest.h>

namespace {

using velmar::host::BoundColumns;
using velmar::host::ExtractRow;
using velmar::host::SpellRequestBuilder;

// Columns: 0 spell key, 1 episode key, 2 Age, 3-5 Diagnosis.
BoundColumns Columns() {
  BoundColumns columns;
  columns.spell_key = 0;
  columns.episode_key = 1;
  columns.items = {{"Age", false, {2}}, {"Diagnosis", true, {3, 4, 5}}};
  return columns;
}

// What rapidjson's Writer writes for the same rows, the builder's rules applied by hand:
// spell "Id" the first key, a single item only when not empty, a list of its non-empty cells.
std::string WriterText(const std::vector<ExtractRow>& rows) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  auto text = [&](const std::string& value) { writer.String(value.data(), static_cast<rapidjson::SizeType>(value.size())); };
  writer.StartObject();
  writer.Key("Group");
  writer.String("APC");
  writer.Key("Spell");
  writer.StartObject();
  writer.Key("Id");
  text(rows.front().cells[0]);
  writer.Key("Episodes");
  writer.StartArray();
  for (const ExtractRow& row : rows) {
    writer.StartObject();
    writer.Key("Id");
    text(row.cells[1]);
    if (!row.cells[2].empty()) {
      writer.Key("Age");
      text(row.cells[2]);
    }
    writer.Key("Diagnosis");
    writer.StartArray();
    for (std::size_t c = 3; c < 6; ++c) {
      if (!row.cells[c].empty()) text(row.cells[c]);
    }
    writer.EndArray();
    writer.EndObject();
  }
  writer.EndArray();
  writer.EndObject();
  writer.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

TEST(SpellRequest, TextIsWhatTheJsonWriterWrites) {
  std::string every_byte;
  for (int c = 0; c < 256; ++c) every_byte.push_back(static_cast<char>(c));
  const std::vector<ExtractRow> rows = {
      {{"S\"1\\", "E\n1", "", "A01", "", "\x1f\x7f\xc3\xa9"}, 2},
      {{"S\"1\\", "E2", every_byte, "", "", ""}, 3},
      {{"S\"1\\", "\t", "78", "B02", "C03", "D04"}, 4},
  };
  const BoundColumns columns = Columns();
  const SpellRequestBuilder builder("APC", columns, false);
  std::string request = "left from an earlier spell, longer than this one's request might be";
  builder.Build(rows, request);
  EXPECT_EQ(request, WriterText(rows));
  // Built again into the same string: the same text.
  builder.Build(rows, request);
  EXPECT_EQ(request, WriterText(rows));
}

}  // namespace
