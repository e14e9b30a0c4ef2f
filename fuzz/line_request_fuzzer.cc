// The velmar host's reading of one JSON Lines line (its line break removed) into a request.
// The first byte chooses the method the host was given: none, a registered code or an odd
// one. A line that is sent must be a NUL-free JSON object with a string "Group" (the
// method's, in any case, when one was given), with a request's shape when it is said to be
// well-formed; a line that is not must give a reason, and its error line must be one JSON
// object.
#include <cstdint>
#include <string>

#include <rapidjson/document.h>

#include "fuzz_support.h"
#include "host/json_text.h"
#include "host/library_answer.h"
#include "host/method_schema.h"
#include "line_request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using velmar::fuzz::Expect;
  static const std::string kMethods[] = {"", "APC", "ACC", "EM", "NRD", "x\"y", "\\", "\xff"};

  velmar::fuzz::InputReader input(data, size);
  const std::string& method = kMethods[input.Byte() % std::size(kMethods)];
  std::string_view line = input.Rest();
  line = line.substr(0, line.find('\n'));  // the host splits at line feeds

  const velmar::cli::LineRequest result = velmar::cli::ReadLine(line, method);
  if (result.ok) {
    Expect(result.request.find('\0') == std::string::npos, "a NUL in a request to send");
    rapidjson::Document request;
    Expect(velmar::host::ParseJson(result.request, request) && request.IsObject(),
           "a request to send is not an object");
    Expect(!result.well_formed || velmar::host::IsRequestShape(request), "a well-formed request without its shape");
    auto group = request.FindMember("Group");
    Expect(group != request.MemberEnd() && group->value.IsString(), "a request without a string Group");
    if (!method.empty()) {
      // The line's own "Group" is sent as it stands when it names the method in another case.
      Expect(velmar::host::SameMethod(
                 std::string_view(group->value.GetString(), group->value.GetStringLength()), method),
             "a request to send names another method");
    }
  } else {
    Expect(!result.reason.empty(), "a line not sent has no reason");
    const std::string error_line = velmar::cli::ErrorLine(size, result);
    rapidjson::Document parsed;
    Expect(velmar::host::ParseJson(error_line, parsed) && parsed.IsObject(), "an error line is not a JSON object");
  }
  return 0;
}
