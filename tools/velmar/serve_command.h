// `velmar serve`: a small HTTP server for checking single records by hand. It loads and
// prepares the library once and answers
//   GET  /             the page (and its style sheet and script), built into the program
//   GET  /api/schema   the library's schema document
//   POST /api/group    one request in, the library's response out
//   POST /api/explain  one request in, the library's explain document out (503 when the
//                      library does not export VelmarExplain)
// Errors are JSON objects {"Error":"..."} with a status that fits: 400 for a body that is
// not a JSON request, 404, 405, 413 for a body over kServeBodyLimit.
// The library is single-threaded: however many connections are open, one call at a time
// goes into it.
#pragma once

#include <cstddef>
#include <string>

namespace velmar::cli {

inline constexpr std::size_t kServeBodyLimit = 1024 * 1024;

struct ServeOptions {
  std::string library;             // the plug-in to load
  std::string reference;           // the reference folder to prepare from
  std::string bind = "127.0.0.1";  // the address to listen on; loopback unless asked
  int port = 8080;                 // 0: any free port (the one chosen is printed)
};

// Loads and prepares the library, prints "listening on http://ADDRESS:PORT/" on stdout once
// the socket is bound, and serves until SIGINT or SIGTERM. Returns the exit status: 0 after
// a signal, 1 when the library, the preparation, the schema or the socket failed.
int RunServe(const ServeOptions& options);

}  // namespace velmar::cli
