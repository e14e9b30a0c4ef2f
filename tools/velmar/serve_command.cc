#include "serve_command.h"

#include <pthread.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include <httplib.h>
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "host/plugin_host.h"
#include "web_assets.h"

namespace velmar::cli {
namespace {

using velmar::host::PluginHost;

constexpr char kJson[] = "application/json";

void Fail(const std::string& text) { std::cerr << "velmar: " << text << "\n"; }

// The one prepared library behind the server. Every call into it takes the mutex, so the
// library sees one call at a time whatever the number of connections.
class SerialLibrary {
 public:
  // Loads and prepares the library and reads its schema, which stays the same from then on.
  bool Open(const ServeOptions& options, std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!host_.Load(options.library, error)) return false;
    if (!host_.has_schema()) {
      error = "the library does not export CS_GetSchema, which the page is built from";
      return false;
    }
    if (!host_.Prepare(options.reference, error)) return false;
    if (!host_.Schema(schema_)) {
      error = "the library gave no schema";
      return false;
    }
    return true;
  }

  const std::string& schema() const { return schema_; }
  bool has_explain() const { return host_.has_explain(); }

  // False when the library gave no response.
  bool Group(const std::string& request, std::string& response) {
    std::lock_guard<std::mutex> lock(mutex_);
    return host_.Process(request.c_str(), response) == velmar::host::CallStatus::kOk;
  }

  // False when the library gave no document. REQUIRES: has_explain().
  bool Explain(const std::string& request, std::string& response) {
    std::lock_guard<std::mutex> lock(mutex_);
    return host_.Explain(request.c_str(), response) == velmar::host::CallStatus::kOk;
  }

 private:
  std::mutex mutex_;
  PluginHost host_;
  std::string schema_;
};

std::string ErrorDocument(std::string_view text) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.StartObject();
  writer.Key("Error");
  writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
  writer.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

void SendError(httplib::Response& res, int status, std::string_view text) {
  res.status = status;
  res.set_content(ErrorDocument(text), kJson);
}

// The methods a known path answers, for 405 and its Allow header; empty for an unknown path.
std::string AllowedMethods(const std::string& path) {
  if (path == "/api/group" || path == "/api/explain") return "POST";
  if (path == "/api/schema" || FindWebAsset(path) != nullptr) return "GET, HEAD";
  return "";
}

// Checks that `body` is a request the library can be asked about: a JSON object with a
// "Group" string. The library itself answers "{}" to anything else, which tells the page
// nothing. False with `error` set otherwise.
bool CheckRequest(const std::string& body, std::string& error) {
  // The library takes the request as a NUL-terminated text: it would read up to the NUL.
  if (const auto nul = body.find('\0'); nul != std::string::npos) {
    error = "malformed JSON: a NUL byte (at byte " + std::to_string(nul) + ")";
    return false;
  }
  rapidjson::Document document;
  document.Parse(body.data(), body.size());
  if (document.HasParseError()) {
    error = std::string("malformed JSON: ") + rapidjson::GetParseError_En(document.GetParseError()) +
            " (at byte " + std::to_string(document.GetErrorOffset()) + ")";
    return false;
  }
  if (!document.IsObject()) {
    error = "the request is not a JSON object";
    return false;
  }
  const auto group = document.FindMember("Group");
  if (group == document.MemberEnd() || !group->value.IsString()) {
    error = "the request has no \"Group\" string naming the method";
    return false;
  }
  return true;
}

using Call = bool (SerialLibrary::*)(const std::string&, std::string&);

void Answer(SerialLibrary& library, Call call, const httplib::Request& req, httplib::Response& res) {
  std::string error;
  if (!CheckRequest(req.body, error)) {
    SendError(res, 400, error);
    return;
  }
  std::string response;
  if (!(library.*call)(req.body, response)) {
    SendError(res, 500, "the library gave no response");
    return;
  }
  res.status = 200;
  res.set_content(response, kJson);
}

void Route(httplib::Server& server, SerialLibrary& library) {
  server.Get("/api/schema", [&library](const httplib::Request&, httplib::Response& res) {
    res.set_content(library.schema(), kJson);
  });
  server.Post("/api/group", [&library](const httplib::Request& req, httplib::Response& res) {
    Answer(library, &SerialLibrary::Group, req, res);
  });
  server.Post("/api/explain", [&library](const httplib::Request& req, httplib::Response& res) {
    if (!library.has_explain()) {
      SendError(res, 503, "explain is not available: the library does not export VelmarExplain");
      return;
    }
    Answer(library, &SerialLibrary::Explain, req, res);
  });
  // The page's files come from the program itself; a path that names anything else is 404.
  server.Get(".*", [](const httplib::Request& req, httplib::Response& res) {
    const WebAsset* asset = FindWebAsset(req.path);
    if (asset == nullptr) {
      res.status = AllowedMethods(req.path).empty() ? 404 : 405;
      return;
    }
    res.set_content(asset->body.data(), asset->body.size(), std::string(asset->content_type));
  });
  server.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
    if (!res.body.empty()) return;  // an error this server wrote itself
    const std::string allowed = AllowedMethods(req.path);
    if (res.status == 404 && !allowed.empty()) res.status = 405;
    if (res.status == 405) res.set_header("Allow", allowed);
    std::string text;
    switch (res.status) {
      case 404: text = "no such page: " + req.path; break;
      case 405: text = req.method + " is not allowed on " + req.path + " (allowed: " + allowed + ")"; break;
      case 413: text = "the request body is over the limit of " + std::to_string(kServeBodyLimit) + " bytes"; break;
      case 400: text = "bad request"; break;
      default: text = "HTTP status " + std::to_string(res.status); break;
    }
    res.set_content(ErrorDocument(text), kJson);
  });
  server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    SendError(res, 500, "internal server error");
  });
  server.set_default_headers({
      {"X-Content-Type-Options", "nosniff"},
      {"Cache-Control", "no-store"},
      {"Referrer-Policy", "no-referrer"},
      {"Content-Security-Policy",
       "default-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
  });
  server.set_payload_max_length(kServeBodyLimit);
  // SO_REUSEADDR only: the library's default adds SO_REUSEPORT, which would let a second
  // server share a port already in use instead of failing.
  server.set_socket_options([](socket_t socket) {
    const int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
}

std::string Url(const std::string& address, int port) {
  const bool v6 = address.find(':') != std::string::npos;
  return "http://" + (v6 ? "[" + address + "]" : address) + ":" + std::to_string(port) + "/";
}

}  // namespace

int RunServe(const ServeOptions& options) {
  SerialLibrary library;
  std::string error;
  if (!library.Open(options, error)) {
    Fail(error);
    return 1;
  }

  // SIGINT and SIGTERM go to one waiting thread, which stops the server; every other thread
  // (the server's workers included) inherits the blocked mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  httplib::Server server;
  Route(server, library);
  // It keeps waiting after a stop: a signal that came before the server ran stops nothing,
  // and the next one must still be heard.
  std::atomic<bool> done{false};
  std::thread waiter([&server, &stop_signals, &done] {
    for (;;) {
      int signal = 0;
      sigwait(&stop_signals, &signal);
      if (done) return;
      server.stop();
    }
  });

  int port = options.port;
  bool bound = false;
  errno = 0;
  if (port == 0) {
    port = server.bind_to_any_port(options.bind);
    bound = port > 0;
  } else {
    bound = server.bind_to_port(options.bind, port);
  }
  const int bind_errno = errno;
  int status = 0;
  if (!bound) {
    Fail("cannot listen on " + options.bind + " port " + std::to_string(options.port) +
         (bind_errno != 0 ? std::string(": ") + std::strerror(bind_errno) : std::string()));
    status = 1;
  } else {
    std::printf("listening on %s\n", Url(options.bind, port).c_str());
    std::fflush(stdout);
    if (!server.listen_after_bind()) status = 1;
  }
  done = true;
  pthread_kill(waiter.native_handle(), SIGTERM);
  waiter.join();
  return status;
}

}  // namespace velmar::cli
