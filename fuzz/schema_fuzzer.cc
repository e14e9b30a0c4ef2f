// CS_GetSchema with fuzzed capacities, before and after a preparation. The first byte
// chooses whether the methods are prepared; every following four bytes give one capacity,
// taken modulo the document's length plus 16 so that the cut points around the end are
// reached as often as the short ones. Each buffer has exactly the capacity's size.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "fuzz_support.h"
#include "plugin/processor.h"

namespace {

using velmar::fuzz::Expect;

struct Schema {
  velmar::Processor processor;
  std::string document;  // the whole document, as a null buffer sizes it
};

Schema& Load(bool prepared) {
  auto make = [](bool prepare) {
    auto* schema = new Schema;
    if (prepare) {
      Expect(schema->processor.Prepare(velmar::fuzz::SampleReferencePrefix().c_str()),
             "the bundled reference set did not prepare");
    }
    const std::int32_t length = schema->processor.GetSchema(nullptr, 0);
    Expect(length > 0, "no schema length");
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
    Expect(schema->processor.GetSchema(buffer.data(), buffer.size()) == length + 1,
           "a buffer of length + 1 does not hold the schema");
    schema->document.assign(buffer.data(), static_cast<std::size_t>(length));
    rapidjson::Document parsed;
    parsed.Parse(schema->document.c_str());
    Expect(!parsed.HasParseError() && parsed.IsObject(), "the schema is not a JSON object");
    return schema;
  };
  static Schema* unprepared = make(false);
  static Schema* ready = make(true);
  return prepared ? *ready : *unprepared;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velmar::fuzz::InputReader input(data, size);
  Schema& schema = Load(input.Byte() & 1);
  const std::uint64_t length = schema.document.size();
  for (std::size_t i = 1; i + 4 <= size && i < 1 + 4 * 64; i += 4) {
    const std::uint64_t capacity = input.Long() % (length + 16);
    std::vector<char> exact(capacity);
    char* buffer = capacity == 0 ? nullptr : exact.data();
    const std::int32_t figure = schema.processor.GetSchema(buffer, capacity);
    if (capacity == 0) {
      Expect(static_cast<std::uint64_t>(figure) == length, "capacity 0 does not give the length");
      continue;
    }
    if (length + 1 <= capacity) {
      Expect(static_cast<std::uint64_t>(figure) == length + 1, "a fitting schema's figure is not L + 1");
      Expect(std::memcmp(buffer, schema.document.c_str(), length + 1) == 0,
             "a fitting schema differs from the whole one");
    } else {
      Expect(static_cast<std::uint64_t>(figure) == length, "a cut schema's figure is not L");
      Expect(buffer[capacity - 1] == '\0', "a cut schema does not end in a NUL");
      Expect(std::memcmp(buffer, schema.document.c_str(), capacity - 1) == 0,
             "a cut schema is not the start of the whole one");
    }
  }
  // A null buffer with a capacity gives the length and writes nothing.
  Expect(static_cast<std::uint64_t>(schema.processor.GetSchema(nullptr, input.Long())) == length,
         "a null buffer does not give the length");
  return 0;
}
