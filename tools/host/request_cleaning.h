// A request typed by hand (the page of velmar serve) with its values cleaned as velmar group
// cleans the cells of an extract, so that a form and an extract holding the same text send
// the same request.
#pragma once

#include <string>
#include <string_view>

namespace velmar::host {

// `request` with every string value of its spell and of each episode (and each string of
// their lists) put through NormaliseValue under its item's name; a single value that is empty
// afterwards is left out, as are empty values of a list. Other members, and values that are
// not strings, are kept as they are. False with `error` set ("not valid JSON: ... (at offset
// N)", "not a request: ...") when `request` is not JSON or has no request's shape.
bool CleanRequest(std::string_view request, std::string& cleaned, std::string& error);

}  // namespace velmar::host
