#include "jsonl_grouping.h"

#include "line_request.h"

namespace velmar::cli {
namespace {

class JsonLinesSource : public ChunkSource {
 public:
  JsonLinesSource(LineSource& lines, std::size_t chunk_lines) : lines_(lines), chunk_lines_(chunk_lines) {}

  bool Next(Chunk& chunk) override {
    chunk.bytes.clear();
    chunk.records = 0;
    std::string_view line;
    while (chunk.records < chunk_lines_ && lines_.Next(line)) {
      chunk.bytes.append(line);
      ++chunk.records;
    }
    if (lines_.failed()) {
      error_ = "read error after line " + std::to_string(next_line_ - 1 + chunk.records);
      return false;
    }
    if (chunk.records == 0) return false;
    chunk.id = next_id_++;
    chunk.first_line = next_line_;
    chunk.first_record = next_line_;
    chunk.last_line = next_line_ + chunk.records - 1;
    next_line_ += chunk.records;
    return true;
  }
  const std::string& error() const override { return error_; }
  std::uint64_t bytes_read() const override { return lines_.bytes_read(); }

 private:
  LineSource& lines_;
  std::size_t chunk_lines_;
  std::uint64_t next_id_ = 0;
  std::uint64_t next_line_ = 1;
  std::string error_;
};

class JsonLinesGrouper : public ChunkGrouper {
 public:
  JsonLinesGrouper(host::PluginHost& host, std::string method) : host_(host), method_(std::move(method)) {}

  void Group(const Chunk& chunk, std::string& output, RunSummary& summary) override {
    output.clear();
    MemoryLineSource lines(chunk.bytes);
    std::string_view raw;
    std::uint64_t number = chunk.first_line;
    for (; lines.Next(raw); ++number) {
      std::string_view line = raw;
      if (line.ends_with('\n')) line.remove_suffix(1);
      if (line.ends_with('\r')) line.remove_suffix(1);
      if (number == 1 && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);  // a UTF-8 byte order mark
      LineRequest request = ReadLine(line, method_);
      if (request.ok) {
        const host::CallStatus status = host_.Process(request.request.c_str(), response_);
        if (status != host::CallStatus::kOk) request = LineRequest{false, {}, host_.Describe(status), {}};
      }
      if (request.ok) {
        summary.AddResponse(response_);
        output += response_;
      } else {
        output += ErrorLine(number, request);
        summary.AddRejected(request.reason);
      }
      output.push_back('\n');
    }
  }

 private:
  host::PluginHost& host_;
  std::string method_;
  std::string response_;
};

}  // namespace

std::unique_ptr<ChunkSource> MakeJsonLinesSource(LineSource& lines, std::size_t chunk_lines) {
  return std::make_unique<JsonLinesSource>(lines, chunk_lines);
}

std::unique_ptr<ChunkGrouper> MakeJsonLinesGrouper(host::PluginHost& host, std::string method) {
  return std::make_unique<JsonLinesGrouper>(host, std::move(method));
}

}  // namespace velmar::cli
