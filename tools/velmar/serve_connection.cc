#include "serve_connection.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <exception>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "host/request_cleaning.h"
#include "web_assets.h"

namespace velmar::cli {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Request = http::request<http::string_body>;

// What may sit read but not yet parsed: a whole header, or a chunk header and its
// extensions (a longer one is a malformed request).
constexpr std::size_t kBufferLimit = kServeHeaderLimit + 16 * 1024;
constexpr std::size_t kReadSize = 16 * 1024;
// After an answer that leaves part of a request unread, the rest is read and dropped for a
// while before the socket closes: closing with input unread resets the connection, which can
// destroy the answer before the client has read it.
constexpr std::size_t kLingerBytes = 8 << 20;
constexpr std::chrono::seconds kLingerTime{2};

constexpr std::string_view kJson = "application/json";

// Sent with every answer: the page and its answers are not to be sniffed, cached, framed or
// told where they were opened from.
constexpr std::pair<const char*, const char*> kHeaders[] = {
    {"X-Content-Type-Options", "nosniff"},
    {"Cache-Control", "no-store"},
    {"Referrer-Policy", "no-referrer"},
    {"Content-Security-Policy", "default-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
};

std::string_view View(beast::string_view text) { return {text.data(), text.size()}; }
beast::string_view Beast(std::string_view text) { return {text.data(), text.size()}; }

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

// A header value or path quoted in an error text: printable ASCII only, at most 100 bytes.
std::string Quoted(std::string_view text) {
  std::string quoted;
  for (const char c : text.substr(0, 100)) quoted.push_back(c >= ' ' && c <= '~' ? c : '?');
  if (text.size() > 100) quoted += "...";
  return quoted;
}

std::string BodyLimitText() {
  return "the request body is over the limit of " + std::to_string(kServeBodyLimit) + " bytes";
}

// What a request names, from its path.
enum class Target { kAsset, kSchema, kGroup, kExplain, kNormalise };

// Whether the query of `target` asks for the impact of each code: "impact", "impact=1" or
// "impact=true" among its parameters. Other parameters are ignored, as the whole query is
// for the other paths.
bool AsksImpact(std::string_view target) {
  const auto question = target.find('?');
  if (question == std::string_view::npos) return false;
  std::string_view query = target.substr(question + 1);
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view parameter = query.substr(0, amp);
    if (parameter == "impact" || parameter == "impact=1" || parameter == "impact=true") return true;
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return false;
}

class Connection : public ServeConnection, public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, const ServeContext& context, std::function<void()> ended)
      : stream_(std::move(socket)),
        request_timer_(stream_.get_executor()),
        context_(context),
        ended_(std::move(ended)) {}

  void Start() { AwaitRequest(); }

  std::optional<std::chrono::steady_clock::time_point> waiting_since() const override { return waiting_since_; }
  void Drop() override { Finish(); }

 private:
  void AwaitRequest();
  void ReadHeader();
  void StartRequestTimer();
  void OnHeader(beast::error_code error);
  void ReadBody();
  void OnBody(beast::error_code error);
  void ReadFailed(beast::error_code error);
  std::optional<ServeAnswer> Screen(const Request& request);
  void Answer();
  ServeAnswer AskLibrary(ServeLibrary::Call call, const std::string& body);
  void Write(int status, std::string_view type, std::string body, std::string_view allow, bool keep_alive);
  void Send(ServeAnswer answer, bool keep_alive) {
    Write(answer.status, kJson, std::move(answer.body), answer.allow, keep_alive);
  }
  // Answers and closes: the request was not read whole, or broke a limit.
  void Refuse(ServeAnswer answer) { Send(std::move(answer), false); }
  void Linger();
  void Drain();
  void Finish();

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_{kBufferLimit};
  // Ends the reading of a request that has not come whole within the timeout. Reads have no
  // deadline of the stream's own, which would close the socket before a 408 could be sent.
  asio::steady_timer request_timer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  http::response<http::string_body> response_;
  http::response<http::empty_body> continue_;
  const ServeContext& context_;
  std::function<void()> ended_;

  // Of the request being read or answered.
  Target target_ = Target::kAsset;
  bool impact_ = false;  // an explain that asks for the impact of each code too
  const WebAsset* asset_ = nullptr;
  unsigned version_ = 11;
  bool head_ = false;
  unsigned request_number_ = 0;  // tells the request timer's wait whose it is
  bool reading_ = false;         // a request is being read under the request timer
  bool timed_out_ = false;

  std::optional<std::chrono::steady_clock::time_point> waiting_since_;
  std::size_t drained_ = 0;
  bool finished_ = false;
};

void Connection::AwaitRequest() {
  if (!waiting_since_) waiting_since_ = std::chrono::steady_clock::now();
  if (buffer_.size() > 0) {  // the next request came with the last one
    ReadHeader();
    return;
  }
  // Idle: the stream's own deadline closes the connection quietly.
  stream_.expires_after(context_.timeout);
  stream_.async_read_some(buffer_.prepare(kReadSize),
                          [self = shared_from_this()](beast::error_code error, std::size_t bytes) {
                            if (error) {
                              self->Finish();
                              return;
                            }
                            self->buffer_.commit(bytes);
                            self->ReadHeader();
                          });
}

void Connection::ReadHeader() {
  parser_.emplace();
  parser_->header_limit(static_cast<std::uint32_t>(kServeHeaderLimit));
  // The body's limit is set once the header has passed the screen, so that a refusal names
  // what is wrong with the header first.
  parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
  version_ = 11;
  head_ = false;
  StartRequestTimer();
  stream_.expires_never();
  http::async_read_header(stream_, buffer_, *parser_,
                          [self = shared_from_this()](beast::error_code error, std::size_t) { self->OnHeader(error); });
}

void Connection::StartRequestTimer() {
  reading_ = true;
  timed_out_ = false;
  const unsigned number = ++request_number_;
  request_timer_.expires_after(context_.timeout);
  request_timer_.async_wait([self = shared_from_this(), number](beast::error_code error) {
    if (error || number != self->request_number_ || !self->reading_) return;
    self->timed_out_ = true;
    beast::error_code ignored;
    self->stream_.socket().cancel(ignored);
  });
}

void Connection::OnHeader(beast::error_code error) {
  if (error) {
    ReadFailed(error);
    return;
  }
  const Request& request = parser_->get();
  version_ = request.version();
  head_ = request.method() == http::verb::head;
  if (static_cast<std::size_t>(std::distance(request.begin(), request.end())) > kServeHeaderFields) {
    Refuse(ErrorAnswer(431, "the request has more than " + std::to_string(kServeHeaderFields) + " header fields"));
    return;
  }
  if (std::optional<ServeAnswer> refusal = Screen(request)) {
    Refuse(std::move(*refusal));
    return;
  }
  parser_->body_limit(kServeBodyLimit);
  if (parser_->is_done()) {
    OnBody({});
    return;
  }
  if (version_ >= 11 && EqualsIgnoringCase(Trim(View(request[http::field::expect])), "100-continue")) {
    continue_ = {http::status::continue_, version_};
    stream_.expires_after(context_.timeout);
    http::async_write(stream_, continue_, [self = shared_from_this()](beast::error_code error, std::size_t) {
      if (error) {
        self->ReadFailed(error);
        return;
      }
      self->ReadBody();
    });
    return;
  }
  ReadBody();
}

void Connection::ReadBody() {
  stream_.expires_never();
  http::async_read(stream_, buffer_, *parser_,
                   [self = shared_from_this()](beast::error_code error, std::size_t) { self->OnBody(error); });
}

void Connection::OnBody(beast::error_code error) {
  if (error) {
    ReadFailed(error);
    return;
  }
  reading_ = false;
  request_timer_.cancel();
  waiting_since_.reset();
  Answer();
}

void Connection::ReadFailed(beast::error_code error) {
  reading_ = false;
  request_timer_.cancel();
  if (timed_out_) {
    Refuse(ErrorAnswer(408, "the request did not come whole within " + std::to_string(context_.timeout.count()) +
                                " seconds"));
  } else if (error == http::error::end_of_stream || error == http::error::partial_message) {
    Finish();  // the client closed the connection
  } else if (error == http::error::header_limit) {
    Refuse(ErrorAnswer(431, "the request line and header are over the limit of " +
                                std::to_string(kServeHeaderLimit) + " bytes"));
  } else if (error == http::error::body_limit) {
    Refuse(ErrorAnswer(413, BodyLimitText()));
  } else if (error == http::error::buffer_overflow) {
    Refuse(ErrorAnswer(400, "malformed HTTP request: a chunk header or trailer over " +
                                std::to_string(kBufferLimit) + " bytes"));
  } else if (&error.category() == &http::make_error_code(http::error::bad_target).category()) {
    Refuse(ErrorAnswer(400, "malformed HTTP request: " + error.message()));
  } else {
    Finish();  // the connection failed: nobody to answer
  }
}

std::optional<ServeAnswer> Connection::Screen(const Request& request) {
  const std::size_t hosts = request.count(http::field::host);
  if (hosts != 1) {
    return ErrorAnswer(400, hosts == 0 ? "the request has no Host header" : "the request has more than one Host header");
  }
  const std::string_view host = View(request[http::field::host]);
  if (!context_.access.IsOwnHost(host)) {
    return ErrorAnswer(421, "this server does not answer for the host " + Quoted(host) +
                                " (it answers for localhost, 127.0.0.1, [::1], the address it listens on and the "
                                "names given with --allow-host, with its port)");
  }
  if (const std::size_t origins = request.count(http::field::origin); origins > 0) {
    const std::string_view origin = View(request[http::field::origin]);
    if (origins > 1 || !context_.access.IsOwnOrigin(origin)) {
      return ErrorAnswer(403, "requests from the origin " + Quoted(origin) +
                                  " are refused: only the server's own page may use it");
    }
  }
  const std::string_view target = View(request.target());
  const std::string_view path = target.substr(0, target.find('?'));
  std::string_view allowed = "GET, HEAD";
  if (path == "/api/group" || path == "/api/explain" || path == "/api/normalise") {
    target_ = path == "/api/group" ? Target::kGroup : path == "/api/explain" ? Target::kExplain : Target::kNormalise;
    impact_ = target_ == Target::kExplain && AsksImpact(target);
    allowed = "POST";
  } else if (path == "/api/schema") {
    target_ = Target::kSchema;
  } else if ((asset_ = FindWebAsset(path)) != nullptr) {
    target_ = Target::kAsset;
  } else {
    return ErrorAnswer(404, "no such page: " + Quoted(path));
  }
  const bool api = target_ == Target::kGroup || target_ == Target::kExplain || target_ == Target::kNormalise;
  const http::verb method = request.method();
  if (api ? method != http::verb::post : method != http::verb::get && method != http::verb::head) {
    ServeAnswer answer = ErrorAnswer(405, Quoted(View(request.method_string())) + " is not allowed on " +
                                              Quoted(path) + " (allowed: " + std::string(allowed) + ")");
    answer.allow = allowed;
    return answer;
  }
  if (!api) return std::nullopt;
  // Only JSON: a page of another origin cannot send it without the browser asking the
  // server first (and the server does not agree).
  const std::string_view type = View(request[http::field::content_type]);
  if (!EqualsIgnoringCase(Trim(type.substr(0, type.find(';'))), kJson)) {
    return ErrorAnswer(415, "the request body must be application/json (" +
                                (type.empty() ? std::string("the request has no Content-Type")
                                              : "Content-Type: " + Quoted(type)) +
                                ")");
  }
  if (target_ == Target::kExplain && !context_.library.has_explain()) {
    return ErrorAnswer(503, "explain is not available: the library does not export VelmarExplain");
  }
  if (const auto length = parser_->content_length(); length && *length > kServeBodyLimit) {
    return ErrorAnswer(413, BodyLimitText());
  }
  return std::nullopt;
}

void Connection::Answer() {
  Request request = parser_->release();
  const bool keep_alive = request.keep_alive();
  if (target_ == Target::kAsset) {
    Write(200, asset_->content_type, std::string(asset_->body), "", keep_alive);
    return;
  }
  if (target_ == Target::kSchema) {
    Write(200, kJson, context_.library.schema(), "", keep_alive);
    return;
  }
  if (target_ == Target::kNormalise) {
    // No library call: the cleaning is the host's own, and a body is at most 1 MiB.
    std::string cleaned;
    std::string error;
    if (host::CleanRequest(request.body(), cleaned, error)) {
      Write(200, kJson, std::move(cleaned), "", keep_alive);
    } else {
      Send(ErrorAnswer(400, error), keep_alive);
    }
    return;
  }
  const ServeLibrary::Call call = target_ == Target::kGroup ? ServeLibrary::Call::kGroup
                                  : impact_                 ? ServeLibrary::Call::kExplainImpact
                                                            : ServeLibrary::Call::kExplain;
  asio::post(context_.library_threads,
             [self = shared_from_this(), call, body = std::move(request.body()), keep_alive]() mutable {
               ServeAnswer answer = self->AskLibrary(call, body);
               asio::post(self->stream_.get_executor(), [self, answer = std::move(answer), keep_alive]() mutable {
                 self->Send(std::move(answer), keep_alive);
               });
             });
}

ServeAnswer Connection::AskLibrary(ServeLibrary::Call call, const std::string& body) {
  try {
    return context_.library.Ask(call, body);
  } catch (const std::bad_alloc&) {
    return ErrorAnswer(500, "out of memory while answering the request");
  } catch (const std::exception& failure) {
    return ErrorAnswer(500, std::string("internal error: ") + failure.what());
  }
}

void Connection::Write(int status, std::string_view type, std::string body, std::string_view allow,
                       bool keep_alive) {
  response_ = {};
  response_.version(version_);
  response_.result(static_cast<unsigned>(status));
  response_.set(http::field::content_type, Beast(type));
  for (const auto& [name, value] : kHeaders) response_.set(name, value);
  if (!allow.empty()) response_.set(http::field::allow, Beast(allow));
  response_.keep_alive(keep_alive);
  // A HEAD answer gives the length of what GET would send, and no body.
  response_.content_length(body.size());
  if (!head_) response_.body() = std::move(body);
  stream_.expires_after(context_.timeout);
  http::async_write(stream_, response_,
                    [self = shared_from_this(), keep_alive](beast::error_code error, std::size_t) {
                      self->response_ = {};  // an answer may be large: not kept while idle
                      if (error) {
                        self->Finish();
                      } else if (keep_alive) {
                        self->AwaitRequest();
                      } else {
                        self->Linger();
                      }
                    });
}

void Connection::Linger() {
  waiting_since_ = std::chrono::steady_clock::time_point::min();
  beast::error_code ignored;
  stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  stream_.expires_after(std::min<std::chrono::seconds>(kLingerTime, context_.timeout));
  Drain();
}

void Connection::Drain() {
  buffer_.clear();
  stream_.async_read_some(buffer_.prepare(kReadSize),
                          [self = shared_from_this()](beast::error_code error, std::size_t bytes) {
                            self->drained_ += bytes;
                            if (error || self->drained_ > kLingerBytes) {
                              self->Finish();
                              return;
                            }
                            self->Drain();
                          });
}

void Connection::Finish() {
  if (finished_) return;
  finished_ = true;
  reading_ = false;
  request_timer_.cancel();
  beast::error_code ignored;
  stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
  stream_.socket().close(ignored);
  if (ended_) ended_();
}

}  // namespace

std::shared_ptr<ServeConnection> StartConnection(tcp::socket socket, const ServeContext& context,
                                                 std::function<void()> ended) {
  beast::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  auto connection = std::make_shared<Connection>(std::move(socket), context, std::move(ended));
  connection->Start();
  return connection;
}

}  // namespace velmar::cli
