// What `velmar serve` answers a request with, before it becomes an HTTP response: a status
// and a JSON body, the library's own document or an error object {"Error":"..."}.
#pragma once

#include <string>
#include <string_view>

namespace velmar::cli {

struct ServeAnswer {
  int status = 200;
  std::string body;   // JSON
  std::string allow;  // the Allow header of a 405; empty otherwise
};

// {"Error":`text`} with `status`.
ServeAnswer ErrorAnswer(int status, std::string_view text);

}  // namespace velmar::cli
