// The schema document of the bundled sample reference set, byte for byte, against the
// checked-in tests/e2e/data/schema.json, and the field page docs/fields.md rendered from it.
//
// After a change to a method's fields, an item's properties or the set of methods, rewrite
// both files and review the difference:
//   VELMAR_UPDATE_GOLDEN=1 <build>/tests/velmar_e2e_tests --gtest_filter='SchemaGolden*'
// With the variable set to 1 the comparisons are replaced by the rewrite.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/schema_markdown.h"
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
  const std::string page = velmar::testing::SchemaMarkdown(schema_);
  ASSERT_FALSE(page.empty());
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
