// One client connection of `velmar serve`. It reads requests one after another, each within
// the limits below, screens each header before any body is read (Host, Origin, path and
// method, Content-Type, length), answers with the page's files, the schema or the library's
// answer, and closes when the client is done, breaks a limit or is too slow:
//   - the request line and header fields: kServeHeaderLimit bytes, kServeHeaderFields fields;
//   - a body, however it is framed (Content-Length or chunked): kServeBodyLimit bytes;
//   - an idle connection is closed after `timeout`; a request must come whole within
//     `timeout` of its first byte (408 otherwise), and an answer be taken within `timeout`.
// Range is ignored: every answer is whole.
// Thread rules: every handler of a connection runs on the executor of its socket, which one
// thread runs. The library's work goes to `library_threads`, so a connection that waits for
// the library, like one whose client is slow, holds up no other.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>

#include "serve_access.h"
#include "serve_library.h"

namespace velmar::cli {

inline constexpr std::size_t kServeBodyLimit = 1024 * 1024;
inline constexpr std::size_t kServeHeaderLimit = 64 * 1024;
inline constexpr std::size_t kServeHeaderFields = 100;

// What every connection shares; it outlives them all.
struct ServeContext {
  ServeLibrary& library;
  const ServeAccess& access;
  boost::asio::thread_pool& library_threads;
  std::chrono::seconds timeout;
};

// A connection as its listener sees it. Called on the socket's executor only.
class ServeConnection {
 public:
  virtual ~ServeConnection() = default;
  // Since when the connection has waited for a request that has not come whole (idle, or
  // being read); nullopt while a request is answered. A connection that is closing has
  // waited since the clock's first moment.
  virtual std::optional<std::chrono::steady_clock::time_point> waiting_since() const = 0;
  // Closes the connection now (`ended` is called).
  virtual void Drop() = 0;
};

// Serves `socket` until the connection ends, then calls `ended` on the socket's executor
// (not when the executor stops first; never before this returns). `context` must outlive the
// connection. The connection keeps itself alive: the pointer returned may be held weakly.
std::shared_ptr<ServeConnection> StartConnection(boost::asio::ip::tcp::socket socket, const ServeContext& context,
                                                 std::function<void()> ended);

}  // namespace velmar::cli
