// `velmar serve` run as a subprocess on a free loopback port and spoken to over plain
// sockets: every endpoint, the answers compared with what `velmar schema` and `velmar group`
// print for the same input, the error statuses, the body limit and concurrent clients; and
// what it refuses, so that neither a page of another site nor a client that floods, stalls
// or asks for too much can use or stop it: foreign hosts and origins, bodies that are not
// JSON, deep nesting, chunked and header floods, slow clients, oversized answers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "tools/amplifying_request.h"
#include "tools/velmar_run.h"

namespace {

namespace fs = std::filesystem;
using velmar::testing::FinishVelmar;
using velmar::testing::ReadFile;
using velmar::testing::RunVelmar;
using velmar::testing::SourceDir;
using velmar::testing::StartVelmar;
using velmar::testing::TempDir;
using velmar::testing::VelmarRun;

constexpr std::size_t kBodyLimit = 1024 * 1024;
constexpr std::size_t kStrictResponseLimit = 32 << 20;

struct HttpReply {
  int status = 0;  // 0 when no reply could be read
  std::string head;
  std::string body;

  // The value of header `name` (any case), or empty.
  std::string Header(const std::string& name) const {
    std::istringstream lines(head);
    std::string line;
    while (std::getline(lines, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const auto colon = line.find(':');
      if (colon == std::string::npos || colon != name.size()) continue;
      if (!std::equal(name.begin(), name.end(), line.begin(),
                      [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
        continue;
      }
      return line.substr(line.find_first_not_of(' ', colon + 1));
    }
    return "";
  }
};

// Connects to 127.0.0.1:`port`; -1 on failure. Reads wait at most `wait` (a server that
// never answers fails the test instead of hanging it); `receive_buffer`, when not 0, caps
// the socket's receive buffer (and so what the server can hand the kernel unread).
int Connect(int port, std::chrono::milliseconds wait = std::chrono::seconds(30), int receive_buffer = 0) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  timeval timeout{};
  timeout.tv_sec = static_cast<time_t>(wait.count() / 1000);
  timeout.tv_usec = static_cast<suseconds_t>(wait.count() % 1000 * 1000);
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  if (receive_buffer != 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Sends all of `text`, ignoring errors: the server may stop reading early (413, 431).
void SendAll(int fd, const std::string& text) {
  for (std::size_t sent = 0; sent < text.size();) {
    const ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
}

// Everything the server sends until it closes the connection (or a read times out).
std::string ReceiveAll(int fd) {
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

// The reply in `text`, after any "100 Continue"; status 0 when there is none.
HttpReply ParseReply(std::string text) {
  HttpReply reply;
  while (text.rfind("HTTP/1.1 100", 0) == 0) {
    const auto end = text.find("\r\n\r\n");
    if (end == std::string::npos) return reply;
    text.erase(0, end + 4);
  }
  const auto end = text.find("\r\n\r\n");
  if (text.rfind("HTTP/1.1 ", 0) != 0 || end == std::string::npos) return reply;
  reply.status = std::stoi(text.substr(9, 3));
  reply.head = text.substr(0, end);
  reply.body = text.substr(end + 4);
  return reply;
}

// Sends `request` as it stands on a fresh connection and reads the reply.
HttpReply Send(int port, const std::string& request, std::chrono::milliseconds wait = std::chrono::seconds(30)) {
  const int fd = Connect(port, wait);
  if (fd < 0) return {};
  SendAll(fd, request);
  const std::string text = ReceiveAll(fd);
  close(fd);
  return ParseReply(text);
}

std::string HostLine(int port) { return "Host: 127.0.0.1:" + std::to_string(port) + "\r\n"; }

// A request with the header lines `headers` (each ending in CRLF) as given, then
// "Connection: close" and, when there is a body, its Content-Length.
std::string Message(const std::string& method, const std::string& path, const std::string& headers,
                    const std::string& body = "") {
  std::string text = method + " " + path + " HTTP/1.1\r\n" + headers + "Connection: close\r\n";
  if (!body.empty()) text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return text + "\r\n" + body;
}

// One request on a fresh connection (Connection: close) to 127.0.0.1:`port`, with the Host
// the page itself sends. `body` is sent as JSON with its Content-Length.
HttpReply Http(int port, const std::string& method, const std::string& path, const std::string& body = "",
               bool send_length = true) {
  std::string request = method + " " + path + " HTTP/1.1\r\n" + HostLine(port) + "Connection: close\r\n";
  if (send_length) request += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  return Send(port, request + "\r\n" + body);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The text of member `name` of the JSON object `document`, written compact.
std::string Member(const std::string& document, const char* name) {
  rapidjson::Document parsed;
  parsed.Parse(document.c_str(), document.size());
  if (parsed.HasParseError() || !parsed.IsObject() || !parsed.HasMember(name)) return "<absent>";
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  parsed[name].Accept(writer);
  return buffer.GetString();
}

using velmar::testing::AmplifyingRequest;

bool IsErrorDocument(const std::string& body) {
  rapidjson::Document parsed;
  parsed.Parse(body.c_str(), body.size());
  return !parsed.HasParseError() && parsed.IsObject() && parsed.HasMember("Error") && parsed["Error"].IsString() &&
         parsed["Error"].GetStringLength() > 0;
}

// A running `velmar serve` on a port of the system's choosing.
class Server {
 public:
  Server(const std::vector<std::string>& extra, const fs::path& scratch) : scratch_(scratch) {
    fs::create_directories(scratch_);
    std::vector<std::string> args = {"serve", "--port", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    pid_ = StartVelmar(args, scratch_);
    // Waits for the line that names the bound port (or for the process to end).
    for (int i = 0; i < 3000 && port_ == 0; ++i) {
      const std::string out = ReadFile(scratch_ / "stdout.txt");
      const auto at = out.find("listening on ");
      if (at != std::string::npos && out.find('\n', at) != std::string::npos) {
        url_ = out.substr(at + 13, out.find('\n', at) - at - 13);
        port_ = std::stoi(url_.substr(url_.rfind(':') + 1));
        break;
      }
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~Server() { Stop(); }

  int port() const { return port_; }
  const std::string& url() const { return url_; }

  // Stops it with SIGTERM and returns how it ended.
  VelmarRun Stop() {
    if (pid_ <= 0) return {};
    kill(pid_, SIGTERM);
    const VelmarRun run = FinishVelmar(pid_, scratch_);
    pid_ = -1;
    return run;
  }

 private:
  fs::path scratch_;
  pid_t pid_ = -1;
  int port_ = 0;
  std::string url_;
};

class VelmarServeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    reference_ = new TempDir();
    velmar::testing::WriteSampleReference(reference_->path());
    scratch_ = new TempDir();
    server_ = new Server({"--reference", reference_->path().string()}, scratch_->path() / "server");
    strict_ = new Server({"--reference", reference_->path().string(), "--timeout", "1", "--max-response-bytes",
                          std::to_string(kStrictResponseLimit), "--allow-host", "velmar.test"},
                         scratch_->path() / "strict");
  }
  static void TearDownTestSuite() {
    // After every request above, it still ends cleanly (and, under the sanitizers, silently).
    const VelmarRun run = server_->Stop();
    EXPECT_EQ(run.status, 0) << run.err;
    const VelmarRun strict = strict_->Stop();
    EXPECT_EQ(strict.status, 0) << strict.err;
    delete strict_;
    delete server_;
    delete scratch_;
    delete reference_;
  }
  void SetUp() override {
    ASSERT_NE(server_->port(), 0) << "the server did not start";
    ASSERT_NE(strict_->port(), 0) << "the server with small limits did not start";
  }

  static int Port() { return server_->port(); }
  // The server with a one-second timeout, a small response limit and an extra host name.
  static int StrictPort() { return strict_->port(); }
  static std::string Reference() { return reference_->path().string(); }

  static TempDir* reference_;
  static TempDir* scratch_;
  static Server* server_;
  static Server* strict_;
  TempDir local_;
};

TempDir* VelmarServeTest::reference_ = nullptr;
TempDir* VelmarServeTest::scratch_ = nullptr;
Server* VelmarServeTest::server_ = nullptr;
Server* VelmarServeTest::strict_ = nullptr;

TEST_F(VelmarServeTest, ListensOnLoopbackByDefault) {
  EXPECT_EQ(server_->url().rfind("http://127.0.0.1:", 0), 0u) << server_->url();
}

TEST_F(VelmarServeTest, SchemaIsTheLibrarysDocument) {
  const VelmarRun schema = RunVelmar({"schema", "--reference", Reference()}, local_.path());
  ASSERT_EQ(schema.status, 0) << schema.err;
  const HttpReply reply = Http(Port(), "GET", "/api/schema");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.Header("Content-Type"), "application/json");
  EXPECT_EQ(reply.body + "\n", schema.out);
}

TEST_F(VelmarServeTest, GroupAnswersWhatTheLibraryAnswers) {
  const fs::path samples = SourceDir() / "data" / "samples" / "em.jsonl";
  const VelmarRun grouped = RunVelmar({"group", "--reference", Reference(), "-q", "-j", "1", samples.string()},
                                      local_.path());
  ASSERT_EQ(grouped.status, 0) << grouped.err;
  const std::vector<std::string> requests = Lines(ReadFile(samples));
  const std::vector<std::string> expected = Lines(grouped.out);
  ASSERT_EQ(requests.size(), expected.size());
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const HttpReply reply = Http(Port(), "POST", "/api/group", requests[i]);
    EXPECT_EQ(reply.status, 200) << requests[i];
    EXPECT_EQ(reply.Header("Content-Type"), "application/json");
    EXPECT_EQ(reply.body, expected[i]) << requests[i];
  }
}

TEST_F(VelmarServeTest, ExplainCarriesTheGroupResponseAndATrace) {
  const std::string request = Lines(ReadFile(SourceDir() / "data" / "samples" / "em.jsonl")).at(0);
  const HttpReply grouped = Http(Port(), "POST", "/api/group", request);
  const HttpReply explained = Http(Port(), "POST", "/api/explain", request);
  if (explained.status == 503) {
    EXPECT_TRUE(IsErrorDocument(explained.body)) << explained.body;
    GTEST_SKIP() << "the library does not export VelmarExplain";
  }
  ASSERT_EQ(explained.status, 200) << explained.body;
  EXPECT_EQ(Member(explained.body, "Response"), grouped.body);
  const std::string trace = Member(explained.body, "Trace");
  EXPECT_EQ(trace.front(), '[') << trace;
  EXPECT_NE(trace.find("\"Chosen\""), std::string::npos) << trace;
}

// ?impact=1 adds the impact of each code: the document velmar explain --impact --json writes,
// byte for byte, for every sample spell (APC's of several episodes among them).
TEST_F(VelmarServeTest, ExplainWithImpactIsTheCommandsDocument) {
  for (const char* name : {"em.jsonl", "apc.jsonl"}) {
    const fs::path samples = SourceDir() / "data" / "samples" / name;
    const VelmarRun explained =
        RunVelmar({"explain", "--reference", Reference(), "--json", "--impact", samples.string()}, local_.path());
    ASSERT_EQ(explained.status, 0) << explained.err;
    const std::vector<std::string> requests = Lines(ReadFile(samples));
    const std::vector<std::string> expected = Lines(explained.out);
    ASSERT_EQ(requests.size(), expected.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
      for (const char* path : {"/api/explain?impact=1", "/api/explain?x=2&impact=true"}) {
        const HttpReply reply = Http(Port(), "POST", path, requests[i]);
        ASSERT_EQ(reply.status, 200) << reply.body;
        EXPECT_EQ(reply.body, expected[i]) << path << " " << requests[i];
      }
    }
  }
  const std::string request = Lines(ReadFile(SourceDir() / "data" / "samples" / "em.jsonl")).at(0);
  EXPECT_EQ(Http(Port(), "POST", "/api/explain?impact=0", request).body.find("\"Impact\""), std::string::npos);
}

TEST_F(VelmarServeTest, UnknownGroupingMethodGetsTheLibrarysError) {
  const HttpReply reply =
      Http(Port(), "POST", "/api/group", R"({"Group":"XYZ","Spell":{"Id":"S","Episodes":[{"Id":"E"}]}})");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body,
            R"({"Success":false,"Errors":[{"Field":"PLUGIN","Message":"Unknown grouping method, please use )"
            R"(APC/ACC/PCC/NAC/EM/NCC/RENAL","Value":"","Index":"","Section":"episode"}],)"
            R"("Episodes":[{"Id":"E","Success":false}]})");
}

TEST_F(VelmarServeTest, ErrorsAreJsonWithAFittingStatus) {
  struct Case {
    const char* method;
    const char* path;
    std::string body;
    int status;
    const char* allow;  // the Allow header a 405 must carry
  };
  const Case cases[] = {
      {"POST", "/api/group", "{\"Group\":", 400, ""},
      {"POST", "/api/group", "{\"Group\":\"EM\"} trailing", 400, ""},
      {"POST", "/api/explain", "not json", 400, ""},
      {"POST", "/api/group", "", 400, ""},
      {"POST", "/api/group", "[\"EM\"]", 400, ""},
      {"POST", "/api/group", "{\"Spell\":{}}", 400, ""},
      {"POST", "/api/group", "{\"Group\":7,\"Spell\":{}}", 400, ""},
      {"POST", "/api/group", std::string("{\"Group\":\"EM\"}\0", 15), 400, ""},
      {"GET", "/nothing-here", "", 404, ""},
      {"GET", "/api/other", "", 404, ""},
      {"GET", "/index.html/", "", 404, ""},
      {"DELETE", "/api/group", "", 405, "POST"},
      {"PUT", "/api/group", "{\"Group\":\"EM\"}", 405, "POST"},
      {"GET", "/api/explain", "", 405, "POST"},
      {"POST", "/api/normalise", "not json", 400, ""},
      {"POST", "/api/normalise", "{\"Spell\":{}}", 400, ""},
      {"GET", "/api/normalise", "", 405, "POST"},
      {"PUT", "/api/schema", "{}", 405, "GET, HEAD"},
      {"POST", "/", "{}", 405, "GET, HEAD"},
      {"POST", "/api/group", std::string(kBodyLimit + 1, ' '), 413, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path + " " + c.body.substr(0, 40));
    const HttpReply reply = Http(Port(), c.method, c.path, c.body);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.Header("Content-Type"), "application/json");
    EXPECT_TRUE(IsErrorDocument(reply.body)) << reply.body;
    if (c.status == 405) {
      EXPECT_EQ(reply.Header("Allow"), c.allow);
    }
  }
}

// The page's values are cleaned by the host code that cleans an extract's cells: trimmed, a
// zero fraction taken off, codes without dots and in capitals, values left empty dropped;
// other members and values that are not strings kept as they are.
TEST_F(VelmarServeTest, NormaliseCleansValuesAsTheCsvHostDoes) {
  const HttpReply reply = Http(Port(), "POST", "/api/normalise",
                               R"({"Group":"APC","Spell":{"Id":" S1 ","Episodes":[{"Id":"01","Age":" 71.0 ",)"
                               R"("SEX":"  ","Diagnosis":["i10"," s72.0 ",""],"Procedure":["w37.1",7],"Note":42}]},)"
                               R"("ExtraEpisodeItems":["Age "]})");
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.Header("Content-Type"), "application/json");
  EXPECT_EQ(reply.body, R"({"Group":"APC","Spell":{"Id":"S1","Episodes":[{"Id":"01","Age":"71",)"
                        R"("Diagnosis":["I10X","S720"],"Procedure":["W371",7],"Note":42}]},"ExtraEpisodeItems":["Age "]})");
}

TEST_F(VelmarServeTest, BodyLimitIsInclusive) {
  // A request of exactly the limit, padded with white space, is still grouped.
  std::string request = R"({"Group":"EM","Spell":{"Id":"S","Episodes":[{"Id":"E","Age":"30","Invest":["14"],"Treat":["21"]}]}})";
  request.append(kBodyLimit - request.size(), ' ');
  const HttpReply reply = Http(Port(), "POST", "/api/group", request);
  EXPECT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(Member(reply.body, "Success"), "true") << reply.body;
}

TEST_F(VelmarServeTest, ServesOnlyItsOwnFiles) {
  struct Asset {
    const char* path;
    const char* file;
    const char* type;
  };
  for (const Asset& asset : {Asset{"/", "index.html", "text/html; charset=utf-8"},
                             Asset{"/app.js", "app.js", "text/javascript; charset=utf-8"},
                             Asset{"/style.css", "style.css", "text/css; charset=utf-8"},
                             Asset{"/favicon.svg", "favicon.svg", "image/svg+xml"},
                             Asset{"/favicon.ico", "favicon.svg", "image/svg+xml"}}) {
    SCOPED_TRACE(asset.path);
    const std::string file = ReadFile(SourceDir() / "tools" / "velmar" / "web" / asset.file);
    const HttpReply reply = Http(Port(), "GET", asset.path);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.Header("Content-Type"), asset.type);
    EXPECT_EQ(reply.body, file);
    const HttpReply head = Http(Port(), "HEAD", asset.path, "", false);
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.Header("Content-Length"), std::to_string(file.size()));
    EXPECT_EQ(head.body, "");
  }
  // Names of real files, in the tree or beside the program, are not served.
  for (const char* path : {"/index.html", "/web/app.js", "/../../../../etc/passwd", "/%2e%2e/%2e%2e/etc/passwd",
                           "/libvelmar.so", "/reference/Code.csv.enc", "/CMakeLists.txt"}) {
    SCOPED_TRACE(path);
    const HttpReply reply = Http(Port(), "GET", path);
    EXPECT_TRUE(reply.status == 404 || reply.status == 400) << reply.status;
    EXPECT_EQ(reply.body.find("root:"), std::string::npos);
  }
}

// Many clients at once: the library is reached one call at a time, so every answer is whole
// and belongs to its own request.
TEST_F(VelmarServeTest, ConcurrentClientsGetTheirOwnAnswers) {
  const std::vector<std::string> requests = Lines(ReadFile(SourceDir() / "data" / "samples" / "em.jsonl"));
  std::vector<std::string> expected;
  for (const std::string& request : requests) expected.push_back(Http(Port(), "POST", "/api/group", request).body);
  std::vector<std::thread> clients;
  std::vector<int> wrong(8, 0);
  for (int c = 0; c < 8; ++c) {
    clients.emplace_back([&, c] {
      for (int round = 0; round < 10; ++round) {
        const std::size_t i = static_cast<std::size_t>(c + round) % requests.size();
        const bool explain = round % 3 == 2;
        const HttpReply reply = Http(Port(), "POST", explain ? "/api/explain" : "/api/group", requests[i]);
        const std::string body = explain && reply.status == 200 ? Member(reply.body, "Response") : reply.body;
        if ((reply.status != 200 && !(explain && reply.status == 503)) ||
            (reply.status == 200 && body != expected[i])) {
          ++wrong[static_cast<std::size_t>(c)];
        }
      }
    });
  }
  for (std::thread& client : clients) client.join();
  for (int c = 0; c < 8; ++c) EXPECT_EQ(wrong[static_cast<std::size_t>(c)], 0) << "client " << c;
}

// The request of the form with the sample's first attendance, and what the server answers it.
struct SampleExchange {
  std::string request;
  std::string response;
};

SampleExchange Sample(int port) {
  SampleExchange sample;
  sample.request = Lines(ReadFile(SourceDir() / "data" / "samples" / "em.jsonl")).at(0);
  sample.response = Http(port, "POST", "/api/group", sample.request).body;
  return sample;
}

// A body the parser would have to descend into for every bracket is refused, not followed
// down the stack; the server goes on serving.
TEST_F(VelmarServeTest, DeeplyNestedBodiesAreRefused) {
  constexpr std::size_t kDepth = 300000;
  const std::string open(kDepth, '[');
  const std::string balanced = R"({"Group":"EM","Spell":)" + open + std::string(kDepth, ']') + "}";
  for (const char* path : {"/api/group", "/api/explain"}) {
    for (const std::string* body : {&open, &balanced}) {
      SCOPED_TRACE(std::string(path) + " " + body->substr(0, 30));
      const HttpReply reply = Http(Port(), "POST", path, *body);
      if (reply.status == 503) continue;  // a library without VelmarExplain
      if (body == &open) {
        EXPECT_EQ(reply.status, 400);
        EXPECT_NE(reply.body.find("malformed JSON"), std::string::npos) << reply.body;
      } else {
        // Well-formed: the library answers it (its own error about the "Spell").
        EXPECT_EQ(reply.status, 200) << reply.body;
      }
    }
  }
  EXPECT_EQ(Http(Port(), "GET", "/api/schema").status, 200);
}

// A page of another site that gets its name resolved to this machine (DNS rebinding) sends
// its own name as Host: it gets nothing, neither the page nor an answer.
TEST_F(VelmarServeTest, AnswersOnlyRequestsNamingItsOwnHost) {
  const SampleExchange sample = Sample(Port());
  struct Case {
    int port;
    std::string host;  // the Host header line, or "" for none
    int status;
  };
  const std::string p = std::to_string(Port());
  const std::string other = std::to_string(Port() == 65535 ? 1 : Port() + 1);
  const std::string s = std::to_string(StrictPort());
  const Case cases[] = {
      {Port(), "Host: 127.0.0.1:" + p, 200},
      {Port(), "Host: localhost:" + p, 200},
      {Port(), "Host: LocalHost:" + p, 200},
      {Port(), "Host: [::1]:" + p, 200},
      {Port(), "Host: evil.example", 421},
      {Port(), "Host: evil.example:" + p, 421},
      {Port(), "Host: localhost.evil.example:" + p, 421},
      {Port(), "Host: 127.0.0.1", 421},
      {Port(), "Host: 127.0.0.1:" + other, 421},
      {Port(), "Host: 127.0.0.1:" + p + "0", 421},
      {Port(), "Host: velmar.test:" + p, 421},
      {Port(), "", 400},
      {Port(), "Host: 127.0.0.1:" + p + "\r\nHost: evil.example:" + p, 400},
      // --allow-host velmar.test
      {StrictPort(), "Host: velmar.test:" + s, 200},
      {StrictPort(), "Host: VELMAR.test:" + s, 200},
      {StrictPort(), "Host: 127.0.0.1:" + s, 200},
      {StrictPort(), "Host: velmar.test", 421},
      {StrictPort(), "Host: evil.example:" + s, 421},
  };
  for (const Case& c : cases) {
    const std::string host = c.host.empty() ? "" : c.host + "\r\n";
    for (const char* path : {"/", "/api/schema", "/api/group"}) {
      SCOPED_TRACE(c.host + " " + path);
      const bool post = std::string(path) == "/api/group";
      const HttpReply reply = Send(c.port, Message(post ? "POST" : "GET", path,
                                                   host + (post ? "Content-Type: application/json\r\n" : ""),
                                                   post ? sample.request : ""));
      EXPECT_EQ(reply.status, c.status) << reply.body;
      if (c.status != 200) {
        EXPECT_TRUE(IsErrorDocument(reply.body)) << reply.body;
      } else if (post) {
        EXPECT_EQ(reply.body, sample.response);
      }
    }
  }
}

// The API takes JSON only, which a page of another origin cannot send without the browser
// asking first, and refuses any request that says it comes from another origin.
TEST_F(VelmarServeTest, ApiTakesJsonFromItsOwnOriginOnly) {
  const SampleExchange sample = Sample(Port());
  const std::string p = std::to_string(Port());
  const std::string json = "Content-Type: application/json\r\n";
  struct Case {
    std::string headers;
    int status;
    const char* reason;  // in the error text
  };
  const Case cases[] = {
      {json, 200, ""},
      {"Content-Type: application/json; charset=utf-8\r\n", 200, ""},
      {"Content-Type: Application/JSON\r\n", 200, ""},
      {json + "Origin: http://127.0.0.1:" + p + "\r\n", 200, ""},
      {json + "Origin: http://localhost:" + p + "\r\n", 200, ""},
      {"Content-Type: text/plain\r\n", 415, "application/json"},
      {"Content-Type: application/x-www-form-urlencoded\r\n", 415, "application/json"},
      {"Content-Type: multipart/form-data; boundary=x\r\n", 415, "application/json"},
      {"Content-Type: application/jsonp\r\n", 415, "application/json"},
      {"", 415, "application/json"},
      {"Content-Type: text/plain\r\nOrigin: http://evil.example\r\n", 403, "http://evil.example"},
      {json + "Origin: http://evil.example\r\n", 403, "http://evil.example"},
      {json + "Origin: null\r\n", 403, "null"},
      {json + "Origin: https://127.0.0.1:" + p + "\r\n", 403, "https://127.0.0.1"},
      {json + "Origin: http://127.0.0.1:" + std::to_string(Port() == 65535 ? 1 : Port() + 1) + "\r\n", 403, "origin"},
  };
  for (const Case& c : cases) {
    for (const char* path : {"/api/group", "/api/explain"}) {
      SCOPED_TRACE(c.headers + path);
      const HttpReply reply = Send(Port(), Message("POST", path, HostLine(Port()) + c.headers, sample.request));
      if (reply.status == 503 && c.status == 200) continue;  // a library without VelmarExplain
      EXPECT_EQ(reply.status, c.status) << reply.body;
      if (c.status == 200) {
        if (std::string(path) == "/api/group") {
          EXPECT_EQ(reply.body, sample.response);
        }
      } else {
        EXPECT_TRUE(IsErrorDocument(reply.body)) << reply.body;
        EXPECT_NE(reply.body.find(c.reason), std::string::npos) << reply.body;
      }
    }
  }
  // Nor does another origin get the schema or the page.
  for (const char* path : {"/api/schema", "/"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(Send(Port(), Message("GET", path, HostLine(Port()) + "Origin: http://evil.example\r\n")).status, 403);
  }
}

// A chunked body is held to the same limit as one with a Content-Length.
TEST_F(VelmarServeTest, ChunkedBodiesKeepTheLimit) {
  const SampleExchange sample = Sample(Port());
  // `body` in chunks of `size` bytes.
  const auto chunked = [](const std::string& body, std::size_t size) {
    std::ostringstream text;
    for (std::size_t at = 0; at < body.size(); at += size) {
      const std::string chunk = body.substr(at, size);
      text << std::hex << chunk.size() << "\r\n" << chunk << "\r\n";
    }
    return text.str() + "0\r\n\r\n";
  };
  const auto post = [&](const std::string& body, std::size_t size) {
    return Send(Port(), "POST /api/group HTTP/1.1\r\n" + HostLine(Port()) +
                            "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n" +
                            chunked(body, size));
  };
  const HttpReply small = post(sample.request, 7);
  EXPECT_EQ(small.status, 200);
  EXPECT_EQ(small.body, sample.response);
  std::string padded = sample.request;
  padded.append(kBodyLimit - padded.size(), ' ');
  EXPECT_EQ(post(padded, 65536).status, 200);
  for (const std::size_t size : {kBodyLimit + 1, std::size_t{5600000}}) {
    SCOPED_TRACE(size);
    std::string over = sample.request;
    over.append(size - over.size(), ' ');
    const HttpReply reply = post(over, 65536);
    EXPECT_EQ(reply.status, 413);
    EXPECT_NE(reply.body.find("over the limit of " + std::to_string(kBodyLimit) + " bytes"), std::string::npos)
        << reply.body;
  }
  EXPECT_EQ(Http(Port(), "GET", "/api/schema").status, 200);
}

// curl sends "Expect: 100-continue" before a body of some size and waits for the go-ahead.
TEST_F(VelmarServeTest, ExpectContinueGetsTheGoAhead) {
  const SampleExchange sample = Sample(Port());
  const int fd = Connect(Port());
  ASSERT_GE(fd, 0);
  SendAll(fd, "POST /api/group HTTP/1.1\r\n" + HostLine(Port()) +
                  "Content-Type: application/json\r\nExpect: 100-continue\r\nConnection: close\r\nContent-Length: " +
                  std::to_string(sample.request.size()) + "\r\n\r\n");
  char interim[64] = {};
  const ssize_t n = recv(fd, interim, sizeof interim - 1, 0);
  EXPECT_GT(n, 0);
  EXPECT_EQ(std::string(interim).rfind("HTTP/1.1 100 Continue\r\n", 0), 0u) << interim;
  SendAll(fd, sample.request);
  const HttpReply reply = ParseReply(ReceiveAll(fd));
  close(fd);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, sample.response);
}

// The page's fetches share one connection: several requests in turn on one socket.
TEST_F(VelmarServeTest, OneConnectionCarriesSeveralRequests) {
  const SampleExchange sample = Sample(Port());
  const int fd = Connect(Port());
  ASSERT_GE(fd, 0);
  const std::string keep = "POST /api/group HTTP/1.1\r\n" + HostLine(Port()) +
                           "Content-Type: application/json\r\nContent-Length: " +
                           std::to_string(sample.request.size()) + "\r\n\r\n" + sample.request;
  SendAll(fd, keep + keep + Message("GET", "/api/schema", HostLine(Port())));
  const std::string text = ReceiveAll(fd);
  close(fd);
  std::size_t replies = 0;
  for (std::size_t at = text.find("HTTP/1.1 200 OK\r\n"); at != std::string::npos;
       at = text.find("HTTP/1.1 200 OK\r\n", at + 1)) {
    ++replies;
  }
  EXPECT_EQ(replies, 3u) << text.substr(0, 2000);
  EXPECT_NE(text.find("\r\n\r\n" + sample.response + "HTTP/1.1 200 OK"), std::string::npos);
}

TEST_F(VelmarServeTest, HeaderFloodsAreRefused) {
  const SampleExchange sample = Sample(Port());
  std::string many;
  for (int i = 0; i < 200000; ++i) many += "X-Flood: 1\r\n";
  std::string over_count;
  for (int i = 0; i < 101; ++i) over_count += "X-N" + std::to_string(i) + ": 1\r\n";
  std::string fifty;
  for (int i = 0; i < 50; ++i) fifty += "X-N" + std::to_string(i) + ": 1\r\n";
  struct Case {
    std::string headers;
    int status;
  };
  const Case cases[] = {
      {many, 431},
      {"X-Long: " + std::string(100000, 'a') + "\r\n", 431},
      {over_count, 431},
      {fifty, 200},
      {"Cookie: " + std::string(8000, 'c') + "\r\n", 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headers.substr(0, 40));
    const HttpReply reply = Send(Port(), Message("POST", "/api/group",
                                                 HostLine(Port()) + "Content-Type: application/json\r\n" + c.headers,
                                                 sample.request));
    EXPECT_EQ(reply.status, c.status) << reply.body;
    if (c.status == 200) {
      EXPECT_EQ(reply.body, sample.response);
    } else {
      EXPECT_TRUE(IsErrorDocument(reply.body)) << reply.body;
    }
  }
  EXPECT_EQ(Http(Port(), "GET", "/api/schema").status, 200);
}

// Clients that send a byte now and then hold no thread, and more of them than the server
// keeps connections open for make room for others: everyone else is served meanwhile.
TEST_F(VelmarServeTest, SlowClientsDoNotHoldUpOthers) {
  const SampleExchange sample = Sample(Port());
  const std::string request = Message("POST", "/api/group", HostLine(Port()) + "Content-Type: application/json\r\n",
                                      sample.request);
  std::vector<int> slow;
  for (int i = 0; i < 300; ++i) {
    const int fd = Connect(Port());
    ASSERT_GE(fd, 0);
    slow.push_back(fd);
  }
  std::atomic<bool> done{false};
  std::thread drip([&] {
    for (std::size_t at = 0; !done && at < request.size(); ++at) {
      for (const int fd : slow) send(fd, request.data() + at, 1, MSG_NOSIGNAL);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(Send(Port(), Message("GET", "/app.js", HostLine(Port())), std::chrono::seconds(3)).status, 200);
    const HttpReply grouped = Send(Port(), request, std::chrono::seconds(3));
    EXPECT_EQ(grouped.status, 200);
    EXPECT_EQ(grouped.body, sample.response);
  }
  done = true;
  drip.join();
  for (const int fd : slow) close(fd);
}

// With --timeout 1: a request must come whole within the second, and an answer be taken.
TEST_F(VelmarServeTest, ClientsThatStallAreCutOff) {
  using Clock = std::chrono::steady_clock;
  const std::string request = Message("POST", "/api/group",
                                      "Host: 127.0.0.1:" + std::to_string(StrictPort()) +
                                          "\r\nContent-Type: application/json\r\n",
                                      Sample(StrictPort()).request);
  struct Case {
    const char* what;
    std::size_t bytes;     // sent at once
    int drip_ms;           // then one more byte every drip_ms (0: none)
    int status;            // 0: closed without a reply
  };
  const Case cases[] = {
      {"idle", 0, 0, 0},
      {"half a request line", 10, 0, 408},
      {"half a header", request.find("Content-Type") + 3, 0, 408},
      {"half a body", request.size() - 10, 0, 408},
      {"a byte now and then", 0, 100, 408},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto start = Clock::now();
    const int fd = Connect(StrictPort(), std::chrono::seconds(10));
    ASSERT_GE(fd, 0);
    SendAll(fd, request.substr(0, c.bytes));
    std::atomic<bool> answered{false};
    std::thread drip([&] {
      for (std::size_t at = c.bytes; c.drip_ms != 0 && !answered && at < request.size(); ++at) {
        send(fd, request.data() + at, 1, MSG_NOSIGNAL);
        std::this_thread::sleep_for(std::chrono::milliseconds(c.drip_ms));
      }
    });
    const std::string text = ReceiveAll(fd);
    answered = true;
    drip.join();
    close(fd);
    const auto seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_LT(seconds, 5.0);
    EXPECT_GT(seconds, 0.5);
    const HttpReply reply = ParseReply(text);
    EXPECT_EQ(reply.status, c.status) << text;
    if (c.status != 0) {
      EXPECT_TRUE(IsErrorDocument(reply.body)) << reply.body;
    }
  }
  // A client that asks for a large answer and does not read it is dropped.
  const std::string big = AmplifyingRequest(20 << 20);
  const int fd = Connect(StrictPort(), std::chrono::seconds(10), 65536);
  ASSERT_GE(fd, 0);
  SendAll(fd, Message("POST", "/api/group",
                      "Host: 127.0.0.1:" + std::to_string(StrictPort()) + "\r\nContent-Type: application/json\r\n",
                      big));
  // The answer's first bytes arrive once the grouping is done, which a slow build takes
  // long over; from then on the client reads nothing for three times the write timeout.
  pollfd ready{fd, POLLIN, 0};
  EXPECT_EQ(poll(&ready, 1, 120000), 1);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const std::string text = ReceiveAll(fd);
  close(fd);
  const HttpReply reply = ParseReply(text);
  ASSERT_EQ(reply.status, 200) << text.substr(0, 300);
  const std::size_t length = std::stoul(reply.Header("Content-Length"));
  EXPECT_GT(length, std::size_t{20} << 20);
  EXPECT_LT(reply.body.size(), length);
  EXPECT_EQ(Http(StrictPort(), "GET", "/api/schema").status, 200);
}

// Range is ignored: an asset comes whole, an answer as JSON.
TEST_F(VelmarServeTest, RangeHeadersAreIgnored) {
  const SampleExchange sample = Sample(Port());
  std::string ranges = "Range: bytes=0-0";
  for (int i = 1; i < 500; ++i) ranges += ",0-" + std::to_string(i);
  const std::string script = ReadFile(SourceDir() / "tools" / "velmar" / "web" / "app.js");
  for (const std::string& range : {ranges, std::string("Range: bytes=0-9"), std::string("Range: bytes=-5")}) {
    SCOPED_TRACE(range.substr(0, 30));
    const HttpReply asset = Send(Port(), Message("GET", "/app.js", HostLine(Port()) + range + "\r\n"));
    EXPECT_EQ(asset.status, 200);
    EXPECT_EQ(asset.Header("Content-Type"), "text/javascript; charset=utf-8");
    EXPECT_EQ(asset.body, script);
    const HttpReply grouped = Send(Port(), Message("POST", "/api/group",
                                                   HostLine(Port()) + "Content-Type: application/json\r\n" + range +
                                                       "\r\n",
                                                   sample.request));
    EXPECT_EQ(grouped.status, 200);
    EXPECT_EQ(grouped.Header("Content-Type"), "application/json");
    EXPECT_EQ(grouped.body, sample.response);
  }
}

// An answer over --max-response-bytes is a 413 naming both sizes; the library is free
// again at once.
TEST_F(VelmarServeTest, AnswersOverTheResponseLimitAreRefused) {
  const std::string limit = "over the limit of " + std::to_string(kStrictResponseLimit) + " bytes";
  const std::string big = AmplifyingRequest(kStrictResponseLimit + (1 << 20));
  ASSERT_LT(big.size(), kBodyLimit);
  for (const char* path : {"/api/group", "/api/explain"}) {
    SCOPED_TRACE(path);
    const HttpReply reply = Http(StrictPort(), "POST", path, big);
    if (reply.status == 503) continue;  // a library without VelmarExplain
    EXPECT_EQ(reply.status, 413);
    EXPECT_TRUE(IsErrorDocument(reply.body)) << reply.body.substr(0, 300);
    EXPECT_NE(reply.body.find(limit), std::string::npos) << reply.body.substr(0, 300);
  }
  const HttpReply under = Http(StrictPort(), "POST", "/api/group", AmplifyingRequest(1 << 20));
  EXPECT_EQ(under.status, 200);
  EXPECT_GT(under.body.size(), std::size_t{1} << 20);
  EXPECT_EQ(Member(under.body, "Success"), "true");
  const SampleExchange sample = Sample(StrictPort());
  EXPECT_EQ(sample.response, Sample(Port()).response);
}

using Clock = std::chrono::steady_clock;

// A request whose answer is over 100 MiB, sent to `port` on a thread of its own and given a
// moment to reach the library: when its answer had come, and how long it was. Join
// `client` before reading either.
struct LargeRequestInFlight {
  static constexpr std::size_t kBytes = std::size_t{100} << 20;
  explicit LargeRequestInFlight(int port)
      : request(AmplifyingRequest(kBytes)), client([this, port] {
          const HttpReply reply = Http(port, "POST", "/api/group", request);
          answered = Clock::now();
          size = reply.body.size();
        }) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  const std::string request;
  Clock::time_point answered;
  std::size_t size = 0;
  std::thread client;  // last, so that what it writes exists before it starts
};

// While one request is grouped, the page's files and the schema still come at once: the
// library's work holds up only the requests that wait for the library.
TEST_F(VelmarServeTest, OthersAreServedWhileARequestIsGrouped) {
  LargeRequestInFlight big(Port());
  std::vector<Clock::time_point> served;
  for (const char* path : {"/", "/app.js", "/api/schema"}) {
    EXPECT_EQ(Http(Port(), "GET", path).status, 200) << path;
    served.push_back(Clock::now());
  }
  big.client.join();
  EXPECT_GT(big.size, LargeRequestInFlight::kBytes);
  for (const Clock::time_point& at : served) EXPECT_LT(at, big.answered);
}

// The library's calls do not wait for each other: requests sent while a large one is being
// grouped are grouped and answered before it.
TEST_F(VelmarServeTest, RequestsAreGroupedWhileAnotherIsInTheLibrary) {
  const SampleExchange sample = Sample(Port());
  LargeRequestInFlight big(Port());
  std::vector<Clock::time_point> answered;
  for (const char* path : {"/api/group", "/api/explain", "/api/group"}) {
    const HttpReply reply = Http(Port(), "POST", path, sample.request);
    if (reply.status == 503) continue;  // a library without VelmarExplain
    EXPECT_EQ(reply.status, 200) << path;
    EXPECT_EQ(std::string(path) == "/api/group" ? reply.body : Member(reply.body, "Response"), sample.response);
    answered.push_back(Clock::now());
  }
  big.client.join();
  EXPECT_GT(big.size, LargeRequestInFlight::kBytes);
  for (const Clock::time_point& at : answered) EXPECT_LT(at, big.answered);
}

// Answers over the limit, asked for from several clients at once, each name their own size:
// what a call fetched and the size it was refused for belong to that call.
TEST_F(VelmarServeTest, ConcurrentAnswersOverTheLimitNameTheirOwnSizes) {
  std::vector<std::string> requests;
  std::vector<std::string> alone;
  for (std::size_t i = 0; i < 4; ++i) {
    requests.push_back(AmplifyingRequest(kStrictResponseLimit + (i + 1) * (std::size_t{1} << 20)));
    const HttpReply reply = Http(StrictPort(), "POST", "/api/group", requests.back());
    ASSERT_EQ(reply.status, 413);
    alone.push_back(reply.body);
  }
  ASSERT_NE(alone[0], alone[1]);
  std::vector<int> wrong(requests.size(), 0);
  std::vector<std::thread> clients;
  for (std::size_t c = 0; c < requests.size(); ++c) {
    clients.emplace_back([&, c] {
      for (int round = 0; round < 3; ++round) {
        const HttpReply reply = Http(StrictPort(), "POST", "/api/group", requests[c]);
        if (reply.status != 413 || reply.body != alone[c]) ++wrong[c];
      }
    });
  }
  for (std::thread& client : clients) client.join();
  for (std::size_t c = 0; c < requests.size(); ++c) EXPECT_EQ(wrong[c], 0) << "client " << c;
  EXPECT_EQ(Sample(StrictPort()).response, Sample(Port()).response);
}

TEST_F(VelmarServeTest, StopsCleanlyOnSigterm) {
  Server server({"--reference", Reference()}, local_.path() / "second");
  ASSERT_NE(server.port(), 0);
  EXPECT_EQ(Http(server.port(), "GET", "/api/schema").status, 200);
  const VelmarRun run = server.Stop();
  EXPECT_EQ(run.status, 0) << run.err;
}

TEST_F(VelmarServeTest, FailsToStartWithReasons) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"serve", "--reference", (local_.path() / "missing").string(), "--port", "0"}, "missing"},
      {{"serve", "--reference", Reference(), "--port", std::to_string(Port())}, "cannot listen"},
      {{"serve", "--reference", Reference(), "--port", "0", "--bind", "not-an-address.invalid"}, "cannot listen"},
      {{"--library", (local_.path() / "nolib.so").string(), "serve", "--reference", Reference()}, "nolib.so"},
      {{"serve", "--reference", Reference(), "--port", "0", "--allow-host", "velmar.test:8080"}, "--allow-host"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // A server that starts after all is stopped, so that the test fails instead of hanging.
    const pid_t pid = StartVelmar(c.args, local_.path());
    bool ended = false;
    for (int i = 0; i < 3000 && !ended; ++i) {
      siginfo_t info{};
      ended = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended) kill(pid, SIGKILL);
    const VelmarRun run = FinishVelmar(pid, local_.path());
    EXPECT_TRUE(ended) << "velmar serve started: " << run.out;
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

}  // namespace
