// The schema document as a host asks for it through CS_GetSchema.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/plugin_library.h"

namespace {

using velmar::testing::PluginLibrary;

// Reads the schema text before and after CS_Prepare, through a helper that measures it and then
// fetches it. Preparation changes the library's state for later tests, so the empty-schema test
// must run first.
SchemaFn GetSchema() { return PluginLibrary::Get().Entry<SchemaFn>("CS_GetSchema"); }

// A null buffer with capacity 0 yields the length without the NUL; a full copy returns one more,
// which counts it.
std::string Schema() {
  const std::int32_t length = GetSchema()(nullptr, 0);
  EXPECT_GT(length, 0);
  std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
  EXPECT_EQ(GetSchema()(buffer.data(), buffer.size()), length + 1);
  return std::string(buffer.data(), static_cast<std::size_t>(length));
}

TEST(SchemaTest, BeforePreparationNoMethodIsListed) {
  EXPECT_EQ(Schema(), R"({"SchemaHeader":{"Format":"SpellEpisode","Version":"1.4"},"SpellEpisode":{"Modes":[]}})");
}

TEST(SchemaTest, PreparedMethodsAppearInTheFixedOrder) {
  ASSERT_TRUE(PluginLibrary::Get().Entry<PrepareFn>("CS_Prepare")(VELMAR_SAMPLE_REFERENCE_DIR "/"));
  const std::string schema = Schema();
  const char* order[] = {R"({"Name":"APC")", R"({"Name":"NAC")", R"({"Name":"EM")", R"({"Name":"ACC")",
                         R"({"Name":"NCC")", R"({"Name":"PCC")", R"({"Name":"NRD")"};
  std::size_t last = 0;
  for (const char* name : order) {
    const std::size_t at = schema.find(name);
    // Skipping leaves `last` alone, so the order is still checked between the methods found; ACC
    // and NRD must be present for the checks below.
    if (at == std::string::npos) continue;   // not built into this library
    EXPECT_GT(at, last) << name;
    last = at;
  }
  EXPECT_NE(schema.find(R"x({"Name":"ACC","Description":"Adult Critical Care (ACC)","MaxEpisodes":1,"HideSpellOutput":true,)x"),
            std::string::npos);
  EXPECT_NE(schema.find(R"x({"Name":"NRD","Description":"National Renal Dataset (NRD)")x"), std::string::npos);

  // One character short: the cut document, NUL-terminated, and the full length figure.
  std::vector<char> buffer(schema.size(), 'x');
  // The result tells a cut copy from a whole one: for 100 characters, capacity 100 gives 99 and
  // returns 100, capacity 101 returns 101.
  EXPECT_EQ(GetSchema()(buffer.data(), buffer.size()), static_cast<std::int32_t>(schema.size()));
  EXPECT_EQ(std::string(buffer.data()), schema.substr(0, schema.size() - 1));
}

}  // namespace
