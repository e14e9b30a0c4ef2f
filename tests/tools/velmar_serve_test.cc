// `velmar serve` run as a subprocess on a free loopback port and spoken to over plain
// sockets: every endpoint, the answers compared with what `velmar schema` and `velmar group`
// print for the same input, the error statuses, the body limit and concurrent clients.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// One request on a fresh connection (Connection: close) to 127.0.0.1:`port`. `body` is sent
// with its Content-Length; the server may stop reading it early (413), so sending errors
// are ignored and the reply is read regardless.
HttpReply Http(int port, const std::string& method, const std::string& path, const std::string& body = "",
               bool send_length = true) {
  HttpReply reply;
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return reply;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return reply;
  }
  std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nConnection: close\r\n";
  if (send_length) request += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  request += "\r\n" + body;
  for (std::size_t sent = 0; sent < request.size();) {
    const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  // A "100 Continue" interim reply may come first.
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
  }
  static void TearDownTestSuite() {
    // After every request above, it still ends cleanly (and, under the sanitizers, silently).
    const VelmarRun run = server_->Stop();
    EXPECT_EQ(run.status, 0) << run.err;
    delete server_;
    delete scratch_;
    delete reference_;
  }
  void SetUp() override { ASSERT_NE(server_->port(), 0) << "the server did not start"; }

  static int Port() { return server_->port(); }
  static std::string Reference() { return reference_->path().string(); }

  static TempDir* reference_;
  static TempDir* scratch_;
  static Server* server_;
  TempDir local_;
};

TempDir* VelmarServeTest::reference_ = nullptr;
TempDir* VelmarServeTest::scratch_ = nullptr;
Server* VelmarServeTest::server_ = nullptr;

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
      {"GET", "/api/explain", "", 405, "POST"},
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
                             Asset{"/style.css", "style.css", "text/css; charset=utf-8"}}) {
    SCOPED_TRACE(asset.path);
    const HttpReply reply = Http(Port(), "GET", asset.path);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.Header("Content-Type"), asset.type);
    EXPECT_EQ(reply.body, ReadFile(SourceDir() / "tools" / "velmar" / "web" / asset.file));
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
