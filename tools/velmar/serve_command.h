// `velmar serve`: a small HTTP server for checking single records by hand. It loads and
// prepares the library once and answers
//   GET  /             the page (and its style sheet and script), built into the program
//   GET  /api/schema   the library's schema document
//   POST /api/group    one request in, the library's response out
//   POST /api/explain  one request in, the library's explain document out (503 when the
//                      library does not export VelmarExplain)
//   POST /api/explain?impact=1  the same with the "Impact" member of velmar explain --impact
//                      --json: each code taken out in turn and the request grouped again
// Errors are JSON objects {"Error":"..."} with a status that fits: 400 for a body that is
// not a JSON request or a malformed HTTP request, 403 for a request from a page of another
// origin, 404, 405, 408 for a request that does not come in time, 413 for a body over
// kServeBodyLimit or an answer over `max_response_bytes`, 415 for a body that is not
// application/json, 421 for a Host that is not the server's, 431 for a header over its
// limits. serve_connection.h states the limits.
// The library's calls run on a pool of threads, one per core, all at once (the prepared
// library takes concurrent calls; serve_library.h); meanwhile the connections are read and
// written on a thread of their own.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "host/plugin_host.h"

namespace velmar::cli {

struct ServeOptions {
  std::string library;             // the plug-in to load
  std::string reference;           // the reference folder to prepare from
  std::string bind = "127.0.0.1";  // the address to listen on; loopback unless asked
  int port = 8080;                 // 0: any free port (the one chosen is printed)
  std::vector<std::string> allow_hosts;  // Host names answered for beside the loopback ones
  std::size_t max_response_bytes = host::PluginHost::kDefaultMaxResponseBytes;
  int timeout_seconds = 30;        // idle connection, whole request, whole answer
};

// Loads and prepares the library, prints "listening on http://ADDRESS:PORT/" on stdout once
// the socket is bound, and serves until SIGINT or SIGTERM. Returns the exit status: 0 after
// a signal, 1 when an option, the library, the preparation, the schema or the socket failed.
int RunServe(const ServeOptions& options);

}  // namespace velmar::cli
