// After a preparation, the read-only entry points from many threads at once: every sample
// request and every generated request of every method, grouped (CS_Process) and explained
// (VelmarExplain) by 16 threads together, with the schema asked for in between, must give
// byte for byte what the same calls gave one at a time. The ThreadSanitizer build
// (make test-tsan) runs this test to find any state two calls share.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "support/plugin_library.h"

namespace {

namespace fs = std::filesystem;
using velmar::testing::PluginLibrary;

constexpr int kThreads = 16;

bool Prepare(const std::string& folder) {
  return PluginLibrary::Get().Entry<PrepareFn>("CS_Prepare")(folder.c_str());
}

// One call's whole answer: grows its buffer until the document fits.
template <typename Call>
std::string Answer(Call call, std::vector<char>& buffer) {
  for (;;) {
    const std::int32_t n = call(buffer.data(), buffer.size());
    if (n <= 0) return "<no answer>";
    if (static_cast<std::size_t>(n) < buffer.size()) {
      return std::string(buffer.data(), static_cast<std::size_t>(n - 1));
    }
    buffer.resize(static_cast<std::size_t>(n) * 2);
  }
}

struct Answers {
  std::string response;
  std::string explained;
};

Answers AnswersTo(const std::string& request, std::vector<char>& buffer) {
  static const auto process = PluginLibrary::Get().Entry<ProcessFn>("CS_Process");
  static const auto explain = PluginLibrary::Get().Entry<ExplainFn>("VelmarExplain");
  return {Answer([&](char* b, std::uint64_t c) { return process(0, request.c_str(), b, c); }, buffer),
          Answer([&](char* b, std::uint64_t c) { return explain(request.c_str(), b, c); }, buffer)};
}

std::string Schema(std::vector<char>& buffer) {
  static const auto schema = PluginLibrary::Get().Entry<SchemaFn>("CS_GetSchema");
  return Answer([&](char* b, std::uint64_t c) { return schema(b, c); }, buffer);
}

// Every non-empty line of the .jsonl files in `dir`.
std::vector<std::string> RequestsIn(const fs::path& dir) {
  std::vector<std::string> requests;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() != ".jsonl") continue;
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) requests.push_back(line);
    }
  }
  return requests;
}

// Answers every request one at a time, then from kThreads threads at once (each starting at
// another request, so that different methods run side by side), and expects the same bytes.
void ExpectTheSameAnswersFromEveryThread(const std::vector<std::string>& requests) {
  ASSERT_FALSE(requests.empty());
  std::vector<char> buffer(1 << 16);
  const std::string schema = Schema(buffer);
  static const auto describe_text = PluginLibrary::Get().Entry<HrgDescriptionFn>("VelmarHrgDescription");
  const auto describe = [](const char* hrg) {
    const char* text = describe_text(hrg);
    return std::string(text != nullptr ? text : "(null)");
  };
  const std::string description = describe("UZ01Z");
  std::vector<Answers> serial;
  for (const std::string& request : requests) serial.push_back(AnswersTo(request, buffer));

  std::atomic<int> ready{0};
  std::vector<std::vector<std::string>> mismatches(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<char> own(1 << 16);
      std::vector<std::string>& wrong = mismatches[static_cast<std::size_t>(t)];
      // Start together, so that the calls overlap.
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();
      const std::size_t n = requests.size();
      for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = (k + static_cast<std::size_t>(t) * n / kThreads) % n;
        const Answers answers = AnswersTo(requests[i], own);
        if (answers.response != serial[i].response) wrong.push_back("response to " + requests[i]);
        if (answers.explained != serial[i].explained) wrong.push_back("explain of " + requests[i]);
        if (k % 64 == 0 && Schema(own) != schema) wrong.push_back("schema");
        if (k % 64 == 0 && describe("UZ01Z") != description) wrong.push_back("description of UZ01Z");
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    const std::vector<std::string>& wrong = mismatches[static_cast<std::size_t>(t)];
    EXPECT_TRUE(wrong.empty()) << "thread " << t << ": " << wrong.size()
                               << " answers differ, the first: " << wrong.front();
  }
}

TEST(ConcurrentCallsTest, SampleRequestsFromSixteenThreads) {
  ASSERT_TRUE(Prepare(VELMAR_SAMPLE_REFERENCE_DIR "/"));
  ExpectTheSameAnswersFromEveryThread(RequestsIn(fs::path(VELMAR_SOURCE_DIR) / "data" / "samples"));
}

TEST(ConcurrentCallsTest, GeneratedRequestsOfEveryMethodFromSixteenThreads) {
  const fs::path dir = fs::temp_directory_path() / ("velmar-concurrent-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  const std::string command = "'" VELMAR_GEN_REFERENCE_PATH "' --scale 0.01 --out '" +
                              dir.string() + "' > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  ASSERT_TRUE(Prepare(dir.string() + "/"));
  const std::vector<std::string> requests = RequestsIn(dir / "requests");
  // Every method has requests of its own.
  for (const char* method : {"APC", "NAC", "EM", "ACC", "NCC", "PCC", "NRD"}) {
    const std::string group = std::string("\"Group\":\"") + method + "\"";
    bool found = false;
    for (const std::string& request : requests) found = found || request.find(group) != std::string::npos;
    EXPECT_TRUE(found) << method;
  }
  ExpectTheSameAnswersFromEveryThread(requests);
  fs::remove_all(dir);
}

}  // namespace
