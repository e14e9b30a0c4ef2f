// Grouping: CS_Process of the built library per method on the generated requests, in
// requests per second; beside it the JSON floor, rapidjson parsing the same request and
// writing a response of the same size and shape into a caller buffer. Every method's pair
// is measured in rounds (--rounds=N, 5 by default), all methods in each round, and the
// ratio is of the best of each: a change in the machine's load falls on both sides.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/writer.h>

#include "support/bench_options.h"
#include "support/plugin_calls.h"
#include "support/ratio_reporter.h"

namespace {

constexpr std::size_t kCapacity = 1 << 20;

// rapidjson output into a fixed caller buffer, as the plug-in writes its response.
class BufferStream {
 public:
  using Ch = char;
  BufferStream(char* buffer, std::size_t capacity) : buffer_(buffer), capacity_(capacity) {}
  // Counts every character but stores only those that fit, so a long response cannot overrun the
  // buffer and size() still gives its full length: 10 characters into a capacity of 8 store 8 and
  // report 10.
  void Put(char c) {
    if (size_ < capacity_) buffer_[size_] = c;
    ++size_;
  }
  // rapidjson's Writer calls this when the root value ends; the characters are in the buffer
  // already.
  void Flush() {}
  std::size_t size() const { return size_; }

 private:
  char* buffer_;
  std::size_t capacity_;
  std::size_t size_ = 0;
};

// requests[i] and responses[i] belong together: JsonFloor parses one and writes the other under
// the same index, so both vectors must keep the same length and order.
struct MethodRequests {
  std::string code;
  std::vector<std::string> requests;
  std::vector<std::unique_ptr<rapidjson::Document>> responses;  // Velmar's, parsed
};

std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// Takes the requests in turn, one an iteration, starting over after the last. The list must not be
// empty, since its first entry is read without a check; main drops methods that have no requests.
void Process(benchmark::State& state, const velmar::bench::PluginCalls& calls,
             const MethodRequests& method) {
  std::vector<char> buffer(kCapacity);
  std::size_t next = 0;
  std::int64_t bytes = 0;
  for (auto _ : state) {
    const std::string& request = method.requests[next];
    if (++next == method.requests.size()) next = 0;
    const std::int32_t length = calls.process(0, request.c_str(), buffer.data(), kCapacity);
    benchmark::DoNotOptimize(length);
    bytes += length;
  }
  state.SetItemsProcessed(state.iterations());
  // kAvgIterations divides the sum by the iterations, which leaves the mean figure per request.
  state.counters["response_bytes"] = benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}

// The floor does only the JSON work of a request: it parses the text into a new Document,
// allocation included, and serialises an answer parsed beforehand, so no grouping is in its time.
void JsonFloor(benchmark::State& state, const MethodRequests& method) {
  std::vector<char> buffer(kCapacity);
  std::size_t next = 0;
  std::int64_t bytes = 0;
  for (auto _ : state) {
    const std::size_t i = next;
    if (++next == method.requests.size()) next = 0;
    rapidjson::Document request;
    request.Parse(method.requests[i].c_str());
    benchmark::DoNotOptimize(request.IsObject());
    BufferStream stream(buffer.data(), kCapacity);
    rapidjson::Writer<BufferStream> writer(stream);
    method.responses[i]->Accept(writer);
    bytes += static_cast<std::int64_t>(stream.size());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["response_bytes"] = benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}

}  // namespace

int main(int argc, char** argv) {
  // Takes this program's own options out of argv before benchmark::Initialize sees the rest.
  const velmar::bench::BenchOptions options = velmar::bench::TakeBenchOptions(argc, argv, 5);
  velmar::bench::PluginCalls calls;
  std::string error;
  if (!velmar::bench::LoadPlugin(options.library, calls, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  if (!calls.prepare(options.reference.c_str())) {
    std::fprintf(stderr, "CS_Prepare failed on %s\n", options.reference.c_str());
    return 1;
  }

  static const char* const kMethods[][2] = {
      {"EM", "em"}, {"NRD", "nrd"}, {"ACC", "acc"}, {"PCC", "pcc"}, {"NCC", "ncc"},
      {"APC", "apc"}, {"NAC", "nac"}};
  std::vector<std::unique_ptr<MethodRequests>> methods;
  std::vector<velmar::bench::RatioLine> lines;
  std::vector<char> buffer(kCapacity);
  for (const auto& [code, file] : kMethods) {
    auto method = std::make_unique<MethodRequests>();
    method->code = code;
    method->requests = ReadLines(options.reference + "requests/" + file + ".jsonl");
    // A file that cannot be opened also reads as no lines; such a method is left out of both the
    // run and the report.
    if (method->requests.empty()) continue;
    std::size_t failed = 0;
    for (const std::string& request : method->requests) {
      const std::int32_t length = calls.process(0, request.c_str(), buffer.data(), kCapacity);
      auto response = std::make_unique<rapidjson::Document>();
      // Without a usable length the Document stays null, which is not an object, so the next check
      // counts the request as failed.
      if (length > 0 && static_cast<std::size_t>(length) < kCapacity) {
        response->Parse(buffer.data(), static_cast<std::size_t>(length));
      }
      if (response->HasParseError() || !response->IsObject()) {
        ++failed;
        // An empty object keeps the answers in step with the requests; the floor then writes {}
        // for this one.
        response->SetObject();
      }
      method->responses.push_back(std::move(response));
    }
    if (failed) std::fprintf(stderr, "%s: %zu responses could not be read\n", code, failed);

    const std::string process_name = std::string("process/") + code;
    const std::string floor_name = std::string("json_floor/") + code;
    const MethodRequests& m = *method;
    // The largest ratio to its floor each method is held to.
    const double target = std::strcmp(code, "APC") == 0                                 ? 4.0
                          : std::strcmp(code, "EM") == 0 || std::strcmp(code, "NRD") == 0 ? 2.0
                                                                                          : 2.5;
    lines.push_back({std::string("CS_Process ") + code + " (" +
                         std::to_string(m.requests.size()) + " requests)",
                     process_name, "items_per_second", floor_name, "items_per_second",
                     /*inverse=*/true, false, target, "req/s", 1});
    // Only the pointer moves: the MethodRequests stays where it is on the heap, so references to
    // it survive the growth of the vector.
    methods.push_back(std::move(method));
  }

  // Rounds are the outer loop so that the repeats of one method lie apart in time: seven methods
  // in five rounds register 70 benchmarks, each name five times.
  for (int round = 0; round < options.rounds; ++round) {
    for (const auto& method : methods) {
      const MethodRequests& m = *method;
      // The lambda refers to the MethodRequests itself, owned by methods, and to calls; both must
      // last until the run below has ended.
      benchmark::RegisterBenchmark(("process/" + m.code).c_str(), [&calls, &m](benchmark::State& state) {
        Process(state, calls, m);
      })->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark(("json_floor/" + m.code).c_str(), [&m](benchmark::State& state) {
        JsonFloor(state, m);
      })->Unit(benchmark::kMicrosecond);
    }
  }

  benchmark::Initialize(&argc, argv);
  velmar::bench::RatioReporter reporter(lines);
  reporter.AddNote("ratio: how many times the floor's requests per second Velmar's are, the best of " +
                   std::to_string(options.rounds) + " rounds of each");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
