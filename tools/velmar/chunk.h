// Work handed out by `velmar group`: a run of whole input records (whole spells for CSV),
// read and cut by velmar, grouped by a ChunkGrouper (in a grouping thread, a worker process
// or velmar's one thread), and written back in input order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "run_summary.h"

namespace velmar::cli {

// A record of a chunk that the reader of the whole input answered itself, because only it
// could judge it (longer than the limit, malformed, a spell key that came back after other
// spells): the chunk's bytes leave it out and the grouper puts its answer in its place.
struct ChunkNote {
  std::uint64_t record = 0;  // its number: the CSV record number, the JSON Lines line number
  std::string reason;        // what the summary counts it by ("malformed record", ...)
  std::string output;        // its whole output row or line, line break included
};

struct Chunk {
  std::uint64_t id = 0;            // 0, 1, 2, ... in input order
  std::uint64_t first_line = 0;    // input line of the chunk's first record
  std::uint64_t last_line = 0;     // input line of its last byte
  std::uint64_t first_record = 0;  // number of its first record (CSV: the header is 1; JSON Lines: its line)
  std::uint64_t records = 0;       // records (output rows or lines) in it
  std::string bytes;               // the input text of its records, less those notes leave out
  std::vector<ChunkNote> notes;    // in record order
};

// Cuts the input into chunks. Implementations read the input themselves.
class ChunkSource {
 public:
  virtual ~ChunkSource() = default;
  // The next chunk, or false at the end of the input or when reading stopped; error() is
  // then set (a fatal input error: the run fails).
  virtual bool Next(Chunk& chunk) = 0;
  virtual const std::string& error() const = 0;
  virtual std::uint64_t bytes_read() const = 0;
};

// Groups the records of one chunk into their output text, counting them in `summary`. A
// grouper keeps buffers from chunk to chunk: one thread uses it; the threads of a run each
// have their own.
class ChunkGrouper {
 public:
  virtual ~ChunkGrouper() = default;
  virtual void Group(const Chunk& chunk, std::string& output, RunSummary& summary) = 0;
};

}  // namespace velmar::cli
