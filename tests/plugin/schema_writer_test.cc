/*
 * Checks the JSON document that WriteSchema produces for a registry of methods, and how it behaves
 * when the buffer is missing or too small. FixedMode supplies constant answers under a chosen
 * code, and Schema fetches the whole text by measuring first and writing second. The return value
 * tells the two outcomes apart: the length plus one when text and NUL both fit, the bare length
 * otherwise.
 */
#include "plugin/schema_writer.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velmar {
namespace {

// A method with fixed answers, registered under any code.
class FixedMode : public IModeProcessor {
 public:
  // The code is kept as a pointer and not copied, so it must outlive the object; the tests pass
  // string literals.
  FixedMode(const char* code, FieldList inputs, FieldList outputs)
      : code_(code), inputs_(std::move(inputs)), outputs_(std::move(outputs)) {}
  const char* Code() const override { return code_; }
  const char* Description() const override { return "D"; }
  bool Initialise(const ReferenceData&) override { return true; }
  bool Group(SpellData&) const override { return true; }
  const FieldList& OutputSpellFields() const override { return empty_; }
  const FieldList& OutputEpisodeFields() const override { return outputs_; }
  const FieldList& InputSpellFields() const override { return empty_; }
  const FieldList& InputEpisodeFields() const override { return inputs_; }
  // A negative count shows that the schema writes the method's number unchanged.
  std::int32_t MaxEpisodes() const override { return -3; }
  bool HideSpellOutput() const override { return true; }
  const std::string& InitialiseError() const override { return error_; }
  std::vector<UncheckedItem> UncheckedItems() const override { return {}; }

 private:
  const char* code_;
  FieldList inputs_, outputs_, empty_;
  std::string error_;
};

// The first call, with no buffer, only measures. The second gets exactly one byte more for the
// NUL, so a text of 100 characters needs 101 bytes and returns 101.
std::string Schema(const MethodRegistry& registry) {
  const std::int32_t length = WriteSchema(registry, nullptr, 0);
  std::vector<char> buffer(static_cast<std::size_t>(length) + 1, 'x');
  EXPECT_EQ(WriteSchema(registry, buffer.data(), buffer.size()), length + 1);
  return std::string(buffer.data(), static_cast<std::size_t>(length));
}

TEST(SchemaWriterTest, UnpreparedDocumentHasNoModes) {
  EXPECT_EQ(Schema({}), R"({"SchemaHeader":{"Format":"SpellEpisode","Version":"1.4"},"SpellEpisode":{"Modes":[]}})");
}

TEST(SchemaWriterTest, MethodsInFixedOrderWithTypesAndProperties) {
  FixedMode em("EM", {"Age", "Invest", "Unknown"}, {"HRG"});
  FixedMode nac("NAC", {"Diagnosis"}, {});
  // The registry holds "EM" before "NAC"; the document lists "NAC" first.
  const MethodRegistry registry{{"EM", &em}, {"NAC", &nac}};
  // The methods declare neither "Id" nor "Errors": the writer puts "Id" first in all four lists
  // and "Errors" second in the output lists. A field it has no type for, such as "Unknown", is
  // still listed, with the type "default".
  EXPECT_EQ(
      Schema(registry),
      R"({"SchemaHeader":{"Format":"SpellEpisode","Version":"1.4"},"SpellEpisode":{"Modes":[)"
      R"({"Name":"NAC","Description":"D","MaxEpisodes":-3,"HideSpellOutput":true,)"
      R"("InputSpellFields":[{"Name":"Id","Type":"string","persistOnCopy":"true"}],)"
      R"("InputEpisodeFields":[{"Name":"Id","Type":"string","required":"true"},)"
      R"({"Name":"Diagnosis","Type":"stringarray","uppercase":"true","persistOnCopy":"true","persistOnCopyLimit":"1"}],)"
      R"("OutputSpellFields":[{"Name":"Id","Type":"string"},{"Name":"Errors","Type":"errorarray"}],)"
      R"("OutputEpisodeFields":[{"Name":"Id","Type":"string"},{"Name":"Errors","Type":"errorarray"}]},)"
      R"({"Name":"EM","Description":"D","MaxEpisodes":-3,"HideSpellOutput":true,)"
      R"("InputSpellFields":[{"Name":"Id","Type":"string","persistOnCopy":"true"}],)"
      R"("InputEpisodeFields":[{"Name":"Id","Type":"string","required":"true"},)"
      R"({"Name":"Age","Type":"string","required":"true"},{"Name":"Invest","Type":"stringarray"},)"
      R"({"Name":"Unknown","Type":"default"}],)"
      R"("OutputSpellFields":[{"Name":"Id","Type":"string"},{"Name":"Errors","Type":"errorarray"}],)"
      R"("OutputEpisodeFields":[{"Name":"Id","Type":"string"},{"Name":"Errors","Type":"errorarray"},)"
      R"({"Name":"HRG","Type":"string"}]}]}})");
}

TEST(SchemaWriterTest, BufferRulesWithoutMinimumCapacity) {
  const std::string whole = Schema({});
  const auto length = static_cast<std::int32_t>(whole.size());
  char sentinel = 'x';
  // Null buffer or no capacity: nothing written, the length returned.
  EXPECT_EQ(WriteSchema({}, nullptr, 100), length);
  // A non-null pointer with zero capacity must leave even the first byte alone, which the sentinel
  // shows.
  EXPECT_EQ(WriteSchema({}, &sentinel, 0), length);
  EXPECT_EQ(sentinel, 'x');
  // One character short: cut, NUL-terminated, the full length returned.
  std::vector<char> buffer(whole.size() + 4, 'x');
  // A capacity equal to the length leaves room for one character fewer plus the NUL, so the
  // closing brace is lost.
  EXPECT_EQ(WriteSchema({}, buffer.data(), whole.size()), length);
  EXPECT_EQ(std::string(buffer.data()), whole.substr(0, whole.size() - 1));
  // The vector is longer than the capacity passed in, so a byte stored past the limit would show
  // here.
  EXPECT_EQ(buffer[whole.size()], 'x');
  // A capacity of one holds only the NUL.
  EXPECT_EQ(WriteSchema({}, buffer.data(), 1), length);
  // The previous call left the opening brace in this byte, so finding NUL proves that this call
  // wrote it.
  EXPECT_EQ(buffer[0], '\0');
}

}  // namespace
}  // namespace velmar
