#include "serve_command.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <functional>
#include <iostream>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>

#include "serve_access.h"
#include "serve_connection.h"
#include "serve_library.h"

namespace velmar::cli {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Open connections at most (each holds a file descriptor, and up to a request body and an
// answer in memory). When one more comes, the connection that has waited longest for a
// request makes room for it: idle and slow clients cannot crowd out the others. When every
// connection is being answered, the newcomer is closed at once.
constexpr std::size_t kMaxConnections = 256;

void Fail(const std::string& text) { std::cerr << "velmar: " << text << "\n"; }

// Accepts connections and starts each. Runs on the one thread of its I/O context.
class Listener : public std::enable_shared_from_this<Listener> {
 public:
  Listener(tcp::acceptor acceptor, const ServeContext& context)
      : acceptor_(std::move(acceptor)), retry_(acceptor_.get_executor()), context_(context) {}

  void Accept() {
    acceptor_.async_accept([self = shared_from_this()](boost::system::error_code error, tcp::socket socket) {
      if (!self->acceptor_.is_open()) return;
      if (error) {
        // Out of descriptors or the like: try again shortly rather than spin.
        self->retry_.expires_after(std::chrono::milliseconds(100));
        self->retry_.async_wait([self](boost::system::error_code) {
          if (self->acceptor_.is_open()) self->Accept();
        });
        return;
      }
      if (self->connections_.size() >= kMaxConnections) self->MakeRoom();
      if (self->connections_.size() < kMaxConnections) self->Start(std::move(socket));
      self->Accept();
    });
  }

  void Stop() {
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    retry_.cancel();
  }

 private:
  void Start(tcp::socket socket) {
    const auto place = connections_.emplace(connections_.end());
    *place = StartConnection(std::move(socket), context_,
                             [self = shared_from_this(), place] { self->connections_.erase(place); });
  }

  // Drops the connection that has waited longest for a request, if any waits.
  void MakeRoom() {
    std::shared_ptr<ServeConnection> longest;
    std::chrono::steady_clock::time_point since = std::chrono::steady_clock::time_point::max();
    for (const std::weak_ptr<ServeConnection>& entry : connections_) {
      const std::shared_ptr<ServeConnection> connection = entry.lock();
      if (connection == nullptr) continue;
      if (const auto waiting = connection->waiting_since(); waiting && *waiting < since) {
        since = *waiting;
        longest = connection;
      }
    }
    if (longest != nullptr) longest->Drop();
  }

  tcp::acceptor acceptor_;
  asio::steady_timer retry_;
  const ServeContext& context_;
  std::list<std::weak_ptr<ServeConnection>> connections_;  // each erased by its `ended`
};

// Binds `acceptor` to the first address `address` resolves to. False with `error` set.
bool Bind(tcp::acceptor& acceptor, const std::string& address, int port, std::string& error) {
  boost::system::error_code failure;
  tcp::resolver resolver(acceptor.get_executor());
  const auto endpoints = resolver.resolve(address, std::to_string(port),
                                          tcp::resolver::passive | tcp::resolver::numeric_service, failure);
  for (const auto& entry : endpoints) {
    acceptor.open(entry.endpoint().protocol(), failure);
    // SO_REUSEADDR only (no SO_REUSEPORT), so that a port already in use is a failure.
    if (!failure) acceptor.set_option(tcp::acceptor::reuse_address(true), failure);
    if (!failure) acceptor.bind(entry.endpoint(), failure);
    if (!failure) acceptor.listen(asio::socket_base::max_listen_connections, failure);
    if (!failure) return true;
    boost::system::error_code ignored;
    acceptor.close(ignored);
  }
  error = "cannot listen on " + address + " port " + std::to_string(port) +
          (failure ? ": " + failure.message() : std::string());
  return false;
}

std::string Url(const std::string& address, int port) {
  const bool v6 = address.find(':') != std::string::npos;
  return "http://" + (v6 ? "[" + address + "]" : address) + ":" + std::to_string(port) + "/";
}

}  // namespace

int RunServe(const ServeOptions& options) {
  for (const std::string& name : options.allow_hosts) {
    if (const std::string why = ServeAccess::CheckName(name); !why.empty()) {
      Fail("--allow-host " + why);
      return 1;
    }
  }
  ServeLibrary library;
  std::string error;
  if (!library.Open(options.library, options.reference, options.max_response_bytes, error)) {
    Fail(error);
    return 1;
  }

  asio::io_context io(1);
  tcp::acceptor acceptor(io);
  if (!Bind(acceptor, options.bind, options.port, error)) {
    Fail(error);
    return 1;
  }
  const int port = acceptor.local_endpoint().port();
  std::vector<std::string> names = options.allow_hosts;
  for (const std::string& bound : {options.bind, acceptor.local_endpoint().address().to_string()}) {
    if (ServeAccess::CheckName(bound).empty()) names.push_back(bound);
  }
  const ServeAccess access(names, port);
  // The library's calls run here, off the thread that reads and writes the connections.
  asio::thread_pool library_threads(std::max(1u, std::thread::hardware_concurrency()));
  const ServeContext context{library, access, library_threads, std::chrono::seconds(options.timeout_seconds)};
  auto listener = std::make_shared<Listener>(std::move(acceptor), context);

  // A signal that comes before the loop runs is kept until it does.
  std::signal(SIGPIPE, SIG_IGN);
  asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&](boost::system::error_code failure, int) {
    if (failure) return;
    listener->Stop();
    io.stop();
  });
  listener->Accept();
  std::printf("listening on %s\n", Url(options.bind, port).c_str());
  std::fflush(stdout);

  for (;;) {
    try {
      io.run();
      break;
    } catch (const std::exception& failure) {
      // One connection's handler failed (out of memory, say): it is dropped, the rest go on.
      Fail(std::string("a connection failed: ") + failure.what());
    }
  }
  // Calls not yet started are dropped; those in the library end first.
  library_threads.stop();
  library_threads.join();
  return 0;
}

}  // namespace velmar::cli
