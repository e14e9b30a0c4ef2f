// The engine of `velmar compare`: one input grouped by two sets of worker processes, side A
// and side B, each with its own WorkerTask (its own reference folder: a library holds one
// prepared set per process). The caller's thread reads the input once, hands every chunk to
// both sides in input order and is given each chunk with its two outputs, in input order, as
// soon as both are in; each side is a WorkerPool driven from a thread of its own. Memory
// stays bounded: a side that runs ahead holds at most a few chunks more than the other.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "chunk.h"
#include "run_summary.h"
#include "worker_pool.h"

namespace velmar::cli {

class PairedGrouping {
 public:
  enum Side { kA = 0, kB = 1 };

  // `names` say which side an error comes from ("set A (build/reference/)").
  PairedGrouping(std::string name_a, std::string name_b);
  // Ends and reaps every worker still running.
  ~PairedGrouping();
  PairedGrouping(const PairedGrouping&) = delete;
  PairedGrouping& operator=(const PairedGrouping&) = delete;

  // Forks `jobs` workers per side, those of A running `a` and those of B `b`, then waits
  // until all have reported. False with `error` set (prefixed with the side's name) when a
  // worker cannot be started or cannot prepare. REQUIRES: jobs >= 1; called once, before
  // any other thread of the process exists that could be forked with it.
  bool Start(std::size_t jobs, const WorkerTask& a, const WorkerTask& b, std::string& error);

  // After Start: each side's schema document and what its preparation did without.
  const std::string& schema(Side side) const { return schema_[side]; }
  const std::string& prepare_report(Side side) const { return pools_[side].prepare_report(); }

  // Hands `setup` to every worker of both sides for its make_grouper (WorkerPool::Setup).
  // REQUIRES: Start succeeded; called once, before Run.
  void Setup(const std::string& setup) {
    for (WorkerPool& pool : pools_) pool.Setup(setup);
  }

  // Groups every chunk of `source` on both sides and calls `compare(chunk, output_a,
  // output_b)` for each chunk, in input order, from the calling thread; `compare` returns
  // false to stop the run (it says why itself). False with `error` set when the source
  // fails (its own error), a side fails (prefixed with the side's name) or `compare`
  // stopped (empty error). On success every worker has ended and each side's counts are in
  // summary(side).
  bool Run(ChunkSource& source,
           const std::function<bool(const Chunk& chunk, const std::string& a, const std::string& b)>& compare,
           std::string& error);
  const RunSummary& summary(Side side) const { return summaries_[side]; }

 private:
  std::string names_[2];
  WorkerPool pools_[2];
  std::string schema_[2];
  RunSummary summaries_[2];
};

}  // namespace velmar::cli
