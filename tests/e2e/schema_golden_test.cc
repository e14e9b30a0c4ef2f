// The schema document of the bundled sample reference set, byte for byte, against the
// checked-in tests/e2e/data/schema.json, and the field page docs/fields.md rendered from it,
// from the library's report of the validation lists its checks name, from the sample set's
// lists and from the hosts' built-in column mapping.
//
// After a change to a method's fields, an item's properties, its checks, the set of methods,
// the sample lists or the mapping, rewrite both files and review the difference:
//   VELMAR_UPDATE_GOLDEN=1 <build>/tests/velmar_e2e_tests --gtest_filter='SchemaGolden*'
// With the variable set to 1 the comparisons are replaced by the rewrite.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <cctype>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/schema_markdown.h"
#include "host/column_mapping.h"
#include "support/plugin_library.h"

namespace {

using velmar::testing::PluginLibrary;

const char kGoldenSchema[] = VELMAR_SOURCE_DIR "/tests/e2e/data/schema.json";
const char kFieldsPage[] = VELMAR_SOURCE_DIR "/docs/fields.md";

SchemaFn GetSchema() { return PluginLibrary::Get().Entry<SchemaFn>("CS_GetSchema"); }

bool Updating() {
  const char* update = std::getenv("VELMAR_UPDATE_GOLDEN");
  return update != nullptr && std::string(update) == "1";
}

std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const char* path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  ASSERT_TRUE(out.good()) << path;
}

// `text` with each column name in it set as code: "Age, STARTAGE or ..." -> "`Age`, `STARTAGE` or ...".
std::string AsCode(const std::string& text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto is_name = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    if (!is_name(text[i])) {
      out.push_back(text[i++]);
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && is_name(text[end])) ++end;
    const std::string word = text.substr(i, end - i);
    out += word == "or" || word == "and" ? word : "`" + word + "`";
    i = end;
  }
  return out;
}

// What the page tells beside the schema. The validation lists come from the library itself:
// prepared from the sample set without its lists, it reports every list its checks name.
velmar::testing::FieldFacts Facts() {
  namespace fs = std::filesystem;
  velmar::testing::FieldFacts facts;
  const fs::path folder = fs::temp_directory_path() / ("velmar-fields-" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  for (const auto& entry : fs::directory_iterator(VELMAR_SAMPLE_REFERENCE_DIR)) {
    fs::copy_file(entry.path(), folder / entry.path().filename());
  }
  std::ofstream(folder / "ValidationLists.csv.enc", std::ios::trunc);
  const std::string prefix = folder.string() + "/";
  EXPECT_TRUE(PluginLibrary::Get().Entry<PrepareFn>("CS_Prepare")(prefix.c_str()));
  std::istringstream report(PluginLibrary::Get().Entry<PrepareReportFn>("VelmarPrepareReport")());
  fs::remove_all(folder);
  // method APC: validation list "ICD" not found: Diagnosis is never checked
  // method ACC: validation list "ACCDays" not found: BCSD, ACSD are never checked
  for (std::string line; std::getline(report, line);) {
    const auto colon = line.find(": validation list \"");
    if (line.rfind("method ", 0) != 0 || colon == std::string::npos) continue;
    const std::string method = line.substr(7, colon - 7);
    const auto list_begin = colon + 19;
    const auto list_end = line.find('"', list_begin);
    const std::string list = line.substr(list_begin, list_end - list_begin);
    std::string items = line.substr(line.find("not found: ") + 11);
    items = items.substr(0, items.rfind(items.ends_with(" are never checked") ? " are never checked" : " is never checked"));
    std::istringstream names(items);
    for (std::string item; std::getline(names, item, ',');) {
      item.erase(0, item.find_first_not_of(' '));
      facts.lists[method][velmar::testing::CheckedAs(item)] = list;
    }
  }
  std::istringstream lists(ReadFile(VELMAR_SOURCE_DIR "/data/reference/ValidationLists.csv"));
  for (std::string line; std::getline(lists, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto comma = line.find(',');
    if (comma != std::string::npos) facts.values[line.substr(0, comma)].push_back(line.substr(comma + 1));
  }
  const velmar::host::ColumnMapping mapping = velmar::host::ColumnMapping::BuiltIn();
  facts.columns = [mapping](const std::string& item) { return AsCode(mapping.ColumnsOf(item)); };
  std::string spell_key;
  for (const std::string& name : mapping.spell_key) spell_key += (spell_key.empty() ? "`" : ", `") + name + "`";
  facts.spell_id_columns = spell_key + " (the spell key; without one every row is a spell, its record number the Id)";
  std::string episode_key;
  for (std::size_t i = 0; i < mapping.episode_key.size(); ++i) {
    episode_key += (i == 0 ? "`" : i + 1 == mapping.episode_key.size() ? " or `" : ", `") + mapping.episode_key[i] + "`";
  }
  facts.episode_id_columns = episode_key + " (none, or an empty cell: the row's position in its spell, `01`, `02`, ...)";
  return facts;
}

class SchemaGoldenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(PluginLibrary::Get().Entry<PrepareFn>("CS_Prepare")(VELMAR_SAMPLE_REFERENCE_DIR "/"));
    length_ = GetSchema()(nullptr, 0);
    ASSERT_GT(length_, 0);
    std::vector<char> buffer(static_cast<std::size_t>(length_) + 1, 'x');
    ASSERT_EQ(GetSchema()(buffer.data(), buffer.size()), length_ + 1);
    ASSERT_EQ(buffer.back(), '\0');
    schema_.assign(buffer.data(), static_cast<std::size_t>(length_));
  }

  std::int32_t length_ = 0;
  std::string schema_;
};

TEST_F(SchemaGoldenTest, DocumentMatchesTheCheckedInFile) {
  if (Updating()) {
    WriteFile(kGoldenSchema, schema_);
    GTEST_SKIP() << "rewrote " << kGoldenSchema;
  }
  EXPECT_EQ(schema_, ReadFile(kGoldenSchema))
      << "the schema changed; see the top of this file to rewrite the expected document";
}

TEST_F(SchemaGoldenTest, FieldsPageMatchesTheDocument) {
  const velmar::testing::FieldFacts facts = Facts();
  ASSERT_TRUE(PluginLibrary::Get().Entry<PrepareFn>("CS_Prepare")(VELMAR_SAMPLE_REFERENCE_DIR "/"));
  // Every method's checks, each list of them in the sample set, every item described.
  for (const char* method : {"APC", "NAC", "EM", "ACC", "NCC", "PCC", "NRD"}) EXPECT_TRUE(facts.lists.count(method)) << method;
  for (const auto& [method, items] : facts.lists) {
    for (const auto& [item, list] : items) EXPECT_TRUE(facts.values.count(list)) << method << " " << item << " " << list;
  }
  const std::string page = velmar::testing::SchemaMarkdown(schema_, facts);
  ASSERT_FALSE(page.empty());
  EXPECT_EQ(page.find("(no description)"), std::string::npos) << "an item lacks its meaning in field_meanings.h";
  if (Updating()) {
    WriteFile(kFieldsPage, page);
    GTEST_SKIP() << "rewrote " << kFieldsPage;
  }
  EXPECT_EQ(page, ReadFile(kFieldsPage))
      << "docs/fields.md is out of date; see the top of this file to rewrite it";
}

TEST_F(SchemaGoldenTest, EveryMethodIsPresentOnceInTheFixedOrder) {
  std::size_t last = 0;
  for (const char* code : {"APC", "NAC", "EM", "ACC", "NCC", "PCC", "NRD"}) {
    const std::string name = std::string(R"({"Name":")") + code + R"(","Description":)";
    const std::size_t at = schema_.find(name);
    ASSERT_NE(at, std::string::npos) << code;
    EXPECT_EQ(schema_.find(name, at + 1), std::string::npos) << code;
    EXPECT_GT(at, last) << code;
    last = at;
  }
  EXPECT_NE(schema_.find(R"x({"Name":"NAC","Description":"Non-Admitted Consultations (NAC)",)x"
                         R"("MaxEpisodes":1,"HideSpellOutput":true,)"),
            std::string::npos);
}

TEST_F(SchemaGoldenTest, CapacityBoundary) {
  const std::size_t n = schema_.size();
  // One character short: the cut document, NUL-terminated, and the full length figure.
  std::vector<char> short_buffer(n, 'x');
  EXPECT_EQ(GetSchema()(short_buffer.data(), short_buffer.size()), length_);
  EXPECT_EQ(short_buffer.back(), '\0');
  EXPECT_EQ(std::string(short_buffer.data()), schema_.substr(0, n - 1));

  // Room for the document and its NUL: the whole document, and the length plus one.
  std::vector<char> exact(n + 1, 'x');
  EXPECT_EQ(GetSchema()(exact.data(), exact.size()), length_ + 1);
  EXPECT_EQ(std::string(exact.data()), schema_);

  // Capacity 0: nothing written, the length only.
  char untouched = 'x';
  EXPECT_EQ(GetSchema()(&untouched, 0), length_);
  EXPECT_EQ(untouched, 'x');
}

}  // namespace
