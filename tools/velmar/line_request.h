// Turns one line of a JSON Lines input into the request velmar sends to the plug-in, or
// into the reason the line cannot be sent. The reason becomes that line's error line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmar::cli {

struct LineRequest {
  bool ok = false;
  // When ok: the NUL-free request text to send, and whether it has a request's shape
  // (host::IsRequestShape), so that the library's {} to it is the library's failure.
  std::string request;
  bool well_formed = false;
  // When not ok: a short fixed reason ("blank line", "not valid JSON", ...) that the summary
  // counts by, and the particulars of this line (may be empty).
  std::string reason;
  std::string detail;
};

// A line (its line break already removed) is read as:
//   - an object with "Group": a whole request, sent as it stands; its "Group" must be a
//     string and, when `method` is not empty, name the same method (host::SameMethod: "em"
//     and "EM" do; the line is still sent with its own "Group");
//   - an object with "Spell" and no "Group": the request without its method; "Group"
//     `method` is put in front of its members;
//   - an object with neither but with an "Episodes" member: a bare spell, sent as the
//     "Spell" of a request with "Group" `method`.
// Without `method`, only whole requests can be sent. Anything else, a blank line (nothing
// but white space) included, is not sent.
LineRequest ReadLine(std::string_view line, const std::string& method);

// The reason of a line over --max-line-bytes.
inline constexpr char kLineTooLong[] = "line too long";

// The line that answers a line that was not sent:
// {"Error":"line <number>: <reason>[: <detail>]","Line":<number>}
std::string ErrorLine(std::size_t number, const LineRequest& rejected);

}  // namespace velmar::cli
