// CS_Process after a successful preparation from the bundled reference set. The input is a
// method choice byte, two capacity bytes and the request text:
//   choice % 8 below 6: the text is sent as it stands;
//   choice % 8 == 6:    a "Group" of a registered method, (choice / 8) modulo their count,
//                       is put in front of the text's members;
//   choice % 8 == 7:    likewise with a code no method is registered under.
// The first "Group" of an object is the one read, so the inserted one wins.
// capacity: the top bit gives an ample buffer, else the low 13 bits (0 to 8,191) are the
// exact size of the buffer, so that a write past it is caught. Every request is also read
// by the shallow parser, which must build, where it finishes, what the iterative one builds.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "fuzz_support.h"
#include "plugin/process_request.h"
#include "plugin/request_parser.h"
#include "plugin/processor.h"

namespace {

using velmar::fuzz::Expect;

constexpr std::uint64_t kAmple = 1 << 20;

const char* const kUnregistered[] = {"", "apc", "NAC", "APC ", " APC", "A\u00e9C", "Group",
                                     "UZ01Z", "ACCACC", "E"};

velmar::Processor& Prepared() {
  static velmar::Processor* processor = [] {
    auto* p = new velmar::Processor;
    Expect(p->Prepare(velmar::fuzz::SampleReferencePrefix().c_str()),
           "the bundled reference set did not prepare");
    Expect(!p->registry().empty(), "no method registered");
    return p;
  }();
  return *processor;
}

std::string BuildRequest(std::uint8_t choice, std::string_view text,
                         const velmar::MethodRegistry& registry) {
  const unsigned mode = choice % 8;
  if (mode < 6) return std::string(text);
  std::string code;
  if (mode == 6) {
    auto it = registry.begin();
    std::advance(it, (choice / 8) % registry.size());
    code = it->first;
  } else {
    code = kUnregistered[(choice / 8) % std::size(kUnregistered)];
  }
  std::string request = "{\"Group\":\"" + code + "\"";
  std::string_view members = text;
  if (!members.empty() && members.front() == '{') members.remove_prefix(1);
  if (!members.empty() && members.front() != '}') request += ',';
  request += members;
  return request;
}

std::string Written(const rapidjson::Document& doc) {
  rapidjson::StringBuffer out;
  rapidjson::Writer<rapidjson::StringBuffer> writer(out);
  doc.Accept(writer);
  return std::string(out.GetString(), out.GetSize());
}

// The shallow reading, where it finishes, must build what the iterative parser builds.
void CheckShallowParse(const std::string& request) {
  std::string shallow_text = request;
  rapidjson::Document shallow;
  if (!velmar::ParseShallowInSitu(shallow, shallow_text.data())) return;
  std::string iterative_text = request;
  rapidjson::Document iterative;
  iterative.ParseInsitu<rapidjson::kParseIterativeFlag>(iterative_text.data());
  Expect(!iterative.HasParseError(), "the shallow reading accepted a text the iterative parser rejects");
  Expect(Written(shallow) == Written(iterative), "the shallow reading built other values");
}

// Checks the result figure and the buffer against the interface's rules.
void CheckResponse(std::int32_t figure, const char* buffer, std::uint64_t capacity) {
  Expect(figure > 0, "a usable buffer got no response");
  const auto length = static_cast<std::uint64_t>(figure);
  if (length <= capacity) {
    // Fits: L + 1 with the NUL at L.
    Expect(buffer[length - 1] == '\0', "a response that fits is not NUL-terminated");
    Expect(std::strlen(buffer) == length - 1, "a NUL inside the response");
  } else {
    Expect(buffer[capacity - 1] == '\0', "a cut response does not end in a NUL");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velmar::Processor& processor = Prepared();
  velmar::fuzz::InputReader input(data, size);
  const std::uint8_t choice = input.Byte();
  const std::uint16_t capacity_bits = input.Word();
  const std::string request =
      BuildRequest(choice, input.Rest(), processor.registry());  // NUL-terminated by string

  CheckShallowParse(request);

  // First with an ample buffer: the whole response, which must be one JSON object.
  static std::vector<char> ample(kAmple);
  const std::int32_t full = processor.Process(0, request.c_str(), ample.data(), kAmple);
  CheckResponse(full, ample.data(), kAmple);
  const bool whole = static_cast<std::uint64_t>(full) <= kAmple;
  if (whole) {
    rapidjson::Document document;
    document.Parse(ample.data());
    Expect(!document.HasParseError() && document.IsObject(), "the response is not a JSON object");
  }

  // Then into a buffer of exactly the fuzzed size.
  const std::uint64_t capacity = (capacity_bits & 0x8000) ? kAmple : (capacity_bits & 0x1FFF);
  std::vector<char> exact(capacity);
  char* buffer = capacity == 0 ? nullptr : exact.data();
  const std::int32_t figure = processor.Process(0, request.c_str(), buffer, capacity);
  if (capacity < velmar::kMinimumResponseCapacity) {
    Expect(figure == 0, "a buffer below the minimum capacity got a response");
    return 0;
  }
  CheckResponse(figure, buffer, capacity);
  if (whole) {
    const auto length = static_cast<std::uint64_t>(full) - 1;
    Expect(static_cast<std::uint64_t>(figure) == (length + 1 <= capacity ? length + 1 : length),
           "the length figure does not follow the buffer rules");
    const std::size_t shown = std::min<std::uint64_t>(capacity, static_cast<std::uint64_t>(full)) - 1;
    Expect(std::memcmp(buffer, ample.data(), shown) == 0,
           "a cut response is not the start of the whole one");
  }
  return 0;
}
