// The worker processes of `velmar group --jobs N --processes`. Each worker is forked before the parent
// loads the library; it loads and prepares the library once, reports ready (with the schema
// document, or why it could not start) and then groups the chunks it is sent, one at a
// time, answering each with its output. The parent hands out chunks (at most two per worker
// at a time, so workers need not wait), writes the outputs in input order and keeps at most
// a fixed number of chunks in memory. A worker that dies fails the run: nothing it was
// given may silently go missing from the output.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "chunk.h"
#include "run_summary.h"

namespace velmar::cli {

// What a worker does once it is forked. `prepare` loads and prepares the library and gives
// the schema document (empty when the library has none), or false with the reason.
// `make_grouper` then gives the grouper for the chunks, from the schema and what the parent
// sent with Setup() (nullptr: the worker ends at once; the parent reports the reason itself).
// `prepare_report`, when set, gives after a successful `prepare` what the preparation did
// without (the library's report; empty when nothing).
struct WorkerTask {
  std::function<bool(std::string& schema, std::string& error)> prepare;
  std::function<std::unique_ptr<ChunkGrouper>(const std::string& schema, const std::string& setup)> make_grouper;
  std::function<std::string()> prepare_report;
};

class WorkerPool {
 public:
  WorkerPool() = default;
  // Ends and reaps every worker still running.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Forks `count` workers running `task`. False with `error` set when a process or pipe
  // cannot be made. REQUIRES: count >= 1; called once.
  bool Start(std::size_t count, const WorkerTask& task, std::string& error);

  // Waits until every worker has reported. False with the first worker's reason when one
  // could not start. `schema` is the first worker's schema document.
  bool AwaitReady(std::string& schema, std::string& error);

  // Queues `setup` for every worker's make_grouper: what the parent learnt once the workers
  // were ready (a CSV input's header, read only after the method was checked). It is sent
  // ahead of the first chunk. REQUIRES: AwaitReady succeeded; called once, before Run.
  void Setup(const std::string& setup);

  // Groups every chunk of `source`, handing `write` each chunk's output in input order and
  // `progress` the records and input bytes done so far. False with `error` set when the
  // source or `write` fails or a worker dies (naming the input lines of the chunk it held).
  // On success every worker has ended and its counts are merged into `summary`.
  bool Run(ChunkSource& source, const std::function<bool(const std::string&)>& write,
           const std::function<void(std::uint64_t records, std::uint64_t bytes)>& progress, RunSummary& summary,
           std::string& error);

  // The first worker's prepare_report, once AwaitReady has succeeded; the workers prepare
  // from the same folder, so one report stands for all.
  const std::string& prepare_report() const { return first_report_; }

  // The largest peak resident size of the workers that have ended, in KiB.
  long worker_peak_kib() const { return worker_peak_kib_; }

 private:
  struct Worker {
    std::size_t index = 0;
    pid_t pid = -1;
    int to = -1;    // the parent's end of the worker's input
    int from = -1;  // the parent's end of the worker's output
    std::string out;           // bytes still to send
    std::size_t out_sent = 0;
    std::string in;            // bytes received, not yet taken as messages
    std::deque<std::uint64_t> held;  // ids of the chunks sent and not yet answered
    bool ready = false;
    bool finished = false;  // sent its summary
  };
  struct Pending {
    Chunk chunk;  // bytes released once sent
    bool done = false;
    std::string output;
  };

  // Reads what `worker` has sent; false when it closed its output (it ended or died).
  bool Receive(Worker& worker);
  // Takes whole messages out of worker.in. False with `error` set on a message that makes
  // no sense.
  bool TakeMessages(Worker& worker, RunSummary* summary, std::string* schema, std::string& error);
  bool Flush(Worker& worker);
  // The report of a worker that ended without being asked to.
  std::string Death(Worker& worker);
  void StopAll();

  std::vector<Worker> workers_;
  std::map<std::uint64_t, Pending> pending_;
  std::string ready_error_;
  std::string first_schema_;
  bool have_schema_ = false;
  std::string first_report_;
  bool have_report_ = false;
  long worker_peak_kib_ = 0;
};

// Runs in the worker process: the task, then the chunks read from `in`, answered on `out`.
// Never returns.
[[noreturn]] void RunWorker(int in, int out, const WorkerTask& task);

}  // namespace velmar::cli
