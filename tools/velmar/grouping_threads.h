// The threads of `velmar group --jobs N` (the default way; --processes takes worker
// processes instead, worker_pool.h): N threads of velmar itself group the chunks with the
// one library, loaded and prepared once, while the calling thread reads and cuts the
// input. Whichever thread finishes the chunk that is next in input order writes it, and the
// chunks after it that are done; the others hand theirs over and take the next chunk.
// At most a fixed number of chunks per thread are read but not yet written, so memory stays
// flat however far one slow chunk holds up the output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "chunk.h"
#include "run_summary.h"

namespace velmar::cli {

// Chunks that may be read but not yet written, per grouping thread.
inline constexpr std::size_t kChunksPerThread = 4;

// Where the time of a run went, in seconds: the calling thread's reading and cutting of the
// input and its waits for room (every chunk it may hold read but unwritten); the grouping
// threads' grouping, their waits for a chunk, their writing and the rest of the handing over
// of what they grouped, added up over the threads.
struct ThreadTimes {
  double reading = 0;
  double waiting_for_room = 0;
  double grouping = 0;
  double grouping_cpu = 0;  // the CPU time of the grouping: less than its wall time when cores were short
  double waiting_for_chunks = 0;
  double writing = 0;       // in `write` and `progress`
  double handing_over = 0;  // a grouped chunk handed to the writing: waiting for the lock
};

// Groups every chunk of `source` with one thread per grouper of `groupers` (each used by its
// thread alone; what they share, the library among it, must take concurrent calls), handing
// `write` each chunk's output in input order and `progress` the records and input bytes
// done so far; both are called by one thread at a time. The counts of every thread are
// merged into `summary`. False with `error` set when the source fails (its error()), when
// `write` fails (error empty) or when a grouper throws; every thread has ended on return.
bool GroupInThreads(std::vector<std::unique_ptr<ChunkGrouper>>& groupers, ChunkSource& source,
                    const std::function<bool(const std::string&)>& write,
                    const std::function<void(std::uint64_t records, std::uint64_t bytes)>& progress,
                    RunSummary& summary, std::string& error, ThreadTimes* times = nullptr);

}  // namespace velmar::cli
