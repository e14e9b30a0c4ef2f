/*
 * Turns lines of input into chunks and chunks into output lines, keeping one output line per input
 * line. The source numbers lines from 1 across the whole input and stores those that fit in the
 * chunk's bytes, while an overlong one leaves only a note with its finished error line. The
 * grouper walks the same numbers and takes either the note or the next stored line, so notes and
 * bytes must stay in step. What a line yields, response or error, is also counted in the summary.
 */
#include "jsonl_grouping.h"

#include "host/library_answer.h"
#include "line_request.h"

namespace velmar::cli {
namespace {

class JsonLinesSource : public ChunkSource {
 public:
  JsonLinesSource(FdLineSource& lines, std::size_t chunk_lines)
      : lines_(lines), chunk_lines_(chunk_lines), max_line_bytes_(lines.max_line_bytes()) {}

  bool Next(Chunk& chunk) override {
    chunk.bytes.clear();
    chunk.notes.clear();
    chunk.records = 0;
    std::string_view line;
    while (chunk.records < chunk_lines_ && lines_.Next(line)) {
      const std::uint64_t number = next_line_ + chunk.records++;
      // A cut line counts as a record but adds nothing to the bytes: three lines with the second
      // cut give records 3, two stored lines and one note.
      if (!lines_.cut()) {
        chunk.bytes.append(line);
        continue;
      }
      // What is left of the line cannot be sent: its error line stands in its place.
      LineRequest rejected;
      rejected.reason = kLineTooLong;
      rejected.detail = OverTheLineLimit(max_line_bytes_);
      chunk.notes.push_back({number, kLineTooLong, ErrorLine(number, rejected) + "\n"});
    }
    // Checked before the chunk is handed out, so lines gathered ahead of a read error are dropped
    // with it, though the message counts them.
    if (lines_.failed()) {
      error_ = "read error after line " + std::to_string(next_line_ - 1 + chunk.records);
      return false;
    }
    // Reached with no records only at the end of the input; a shorter last chunk still goes out.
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
  std::size_t max_line_bytes_;
  // Ids start at 0 and rise by one, as GroupInThreads needs to write chunks in order.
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
    auto note = chunk.notes.begin();
    for (std::uint64_t number = chunk.first_line; number <= chunk.last_line; ++number) {
      // The note's output already ends in a line feed, so this branch skips the one added below.
      if (note != chunk.notes.end() && note->record == number) {
        output += note->output;
        summary.AddRejected(note->reason);
        ++note;
        continue;
      }
      if (!lines.Next(raw)) break;  // cannot happen: the chunk holds a line for each number
      std::string_view line = raw;
      if (line.ends_with('\n')) line.remove_suffix(1);
      if (line.ends_with('\r')) line.remove_suffix(1);
      // Only the first line of the input can carry the mark, so later chunks never match.
      if (number == 1 && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);  // a UTF-8 byte order mark
      const LineRequest request = ReadLine(line, method_);
      if (!request.ok) {
        output += ErrorLine(number, request);
        summary.AddRejected(request.reason);
        output.push_back('\n');
        continue;
      }
      const host::CallStatus status = host_.Process(request.request.c_str(), response_);
      std::string why;
      switch (host::Judge(host_, status, request.well_formed && host::IsEmptyAnswer(response_), why)) {
        case host::Outcome::kAnswer:
          summary.AddResponse(response_, 1, false);
          output += response_;
          break;
        case host::Outcome::kTooLarge:
          summary.AddTooLarge(1, false);
          output += ErrorLine(number, LineRequest{false, {}, false, host::kResponseTooLarge,
                                                  why + " (--max-response-bytes)"});
          break;
        case host::Outcome::kFailed:
          summary.AddFailure(why, 1, false);
          output += ErrorLine(number, LineRequest{false, {}, false, host::kFailedInTheLibrary, why});
          break;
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

std::unique_ptr<ChunkSource> MakeJsonLinesSource(FdLineSource& lines, std::size_t chunk_lines) {
  return std::make_unique<JsonLinesSource>(lines, chunk_lines);
}

std::unique_ptr<ChunkGrouper> MakeJsonLinesGrouper(host::PluginHost& host, std::string method) {
  return std::make_unique<JsonLinesGrouper>(host, std::move(method));
}

}  // namespace velmar::cli
